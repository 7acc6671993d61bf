#!/usr/bin/env bash
# scripts/uninstall.sh after scripts/main.sh, in a scratch HOME that already holds another
# plug-in and other programs: afterwards the home is exactly as it was before. Then the same in
# an empty home, where nothing but the empty folders main.sh made may stay.
# Usage: check-uninstall.sh BUILD_TREE   (a configured Release tree that main.sh reuses)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"

fail() {
    echo "check-uninstall: $*" >&2
    exit 1
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Built here, with the real home: a build under the scratch one would fill it with a compiler
# cache (and JUCE's LV2 helper, which opens the editor, with a desktop settings cache).
source "$root/scripts/common.sh"
targets=(Quillmoor_VST3 Quillmoor_LV2 Quillmoor_Standalone quillmoor-render)
installed=(.vst3/Quillmoor.vst3 .lv2/Quillmoor.lv2/manifest.ttl .local/bin/Quillmoor .local/bin/quillmoor-render)
if builds_clap "$build"; then
    targets+=(Quillmoor_CLAP)
    installed+=(.clap/Quillmoor.clap)
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null

# Every path under a home, with each file's checksum and each link's target.
listing() {
    (cd "$1" && find . -mindepth 1 -printf '%y %p %l\n' | sort | while read -r kind path target; do
        if [ "$kind" = f ]; then
            echo "f $path $(sha256sum "$path" | cut -d' ' -f1)"
        else
            echo "$kind $path $target"
        fi
    done)
}

install_and_uninstall() {
    local home="$1"
    HOME="$home" QUILLMOOR_BUILD="$build" "$root/scripts/main.sh" >"$scratch/main.log" 2>&1 ||
        { cat "$scratch/main.log" >&2; fail "scripts/main.sh failed"; }
    for path in "${installed[@]}"; do
        [ -e "$home/$path" ] || fail "scripts/main.sh did not install ~/$path"
    done
    HOME="$home" "$root/scripts/uninstall.sh"
}

# A home with neighbours, and a leftover of an interrupted install.
home="$scratch/lived-in"
mkdir -p "$home/.vst3/Other.vst3/Contents" "$home/.lv2/Other.lv2" "$home/.clap" "$home/.local/bin" "$home/.config/other"
echo "another plug-in" >"$home/.vst3/Other.vst3/Contents/plugin.so"
echo "another bundle" >"$home/.lv2/Other.lv2/manifest.ttl"
echo "another CLAP" >"$home/.clap/Other.clap"
echo "another program" >"$home/.local/bin/other"
ln -s other "$home/.local/bin/other-link"
echo "settings" >"$home/.config/other/settings"
before="$(listing "$home")"
mkdir -p "$home/.lv2/Quillmoor.lv2.installing"
echo "half a CLAP" >"$home/.clap/Quillmoor.clap.installing"
install_and_uninstall "$home"
after="$(listing "$home")"
diff -u <(echo "$before") <(echo "$after") || fail "the home differs after uninstalling (- before, + after)"

# An empty home.
home="$scratch/empty"
mkdir -p "$home"
install_and_uninstall "$home"
left="$(cd "$home" && find . -mindepth 1 ! -type d)"
[ -z "$left" ] || fail "files left behind: $left"

# Nothing installed: it says so and succeeds.
again="$(HOME="$home" "$root/scripts/uninstall.sh")"
grep -q "Nothing of Quillmoor is installed" <<<"$again" ||
    fail "uninstalling twice does not say that nothing is installed: $again"

echo "check-uninstall: scripts/uninstall.sh removed everything scripts/main.sh installed, and nothing else"
