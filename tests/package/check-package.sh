#!/usr/bin/env bash
# Checks the Debian package without installing it: lintian finds no error in it; unpacked into a
# scratch root, its files are exactly those expected, the VST3 and the LV2 from that root play
# the demo identically through the packaged quillmoor-render, lilv finds the LV2 there, and its
# dependencies name the libraries that JUCE opens at run time, each once.
# With the build tree that made it, a tree that builds the CLAP: the CLAP is in the package as
# well and plays the demo as the VST3 does.
# Usage: check-package.sh PACKAGE.deb [BUILD_TREE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/common.sh"
deb="$1"
with_clap=0
if [ -n "${2:-}" ] && builds_clap "$2"; then
    with_clap=1
fi
uri="https://fenwater.example/plugins/quillmoor"

fail() {
    echo "check-package: $*" >&2
    exit 1
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Errors fail the stage; the warnings it prints are those docs/building.md lists.
lintian_ok=1
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || lintian_ok=0
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lintian_ok" -eq 1 ] || fail "lintian finds errors in $(basename "$deb")"
unpacked="$scratch/root"
dpkg-deb -x "$deb" "$unpacked"

# The name says what dpkg will call it.
fields="$(dpkg-deb -f "$deb" Package Version Architecture | awk '{print $2}' | paste -sd_)"
[ "$(basename "$deb")" = "${fields}.deb" ] || fail "$(basename "$deb") is not named ${fields}.deb"

arch="$(uname -m)"
expected="$scratch/expected"
{
    printf '%s\n' \
        usr/bin/Quillmoor \
        usr/bin/quillmoor-render \
        usr/lib/lv2/Quillmoor.lv2/dsp.ttl \
        usr/lib/lv2/Quillmoor.lv2/libQuillmoor.so \
        usr/lib/lv2/Quillmoor.lv2/manifest.ttl \
        usr/lib/lv2/Quillmoor.lv2/ui.ttl \
        "usr/lib/vst3/Quillmoor.vst3/Contents/$arch-linux/Quillmoor.so" \
        usr/share/applications/org.fenwater.quillmoor.desktop \
        usr/share/icons/hicolor/scalable/apps/org.fenwater.quillmoor.svg \
        usr/share/doc/quillmoor/LICENSE \
        usr/share/doc/quillmoor/README.md \
        usr/share/doc/quillmoor/changelog.gz \
        usr/share/doc/quillmoor/copyright \
        usr/share/doc/quillmoor/demo/performance.txt
    (cd "$root" && git ls-files docs 2>/dev/null || ls -1 docs/* ) | sed 's|^|usr/share/doc/quillmoor/|'
    if [ "$with_clap" -eq 1 ]; then
        echo usr/lib/clap/Quillmoor.clap
    fi
} | sort >"$expected"
(cd "$unpacked" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$scratch/actual"
if ! diff -u "$expected" "$scratch/actual"; then
    fail "the package's files differ from the expected list (- expected, + packaged)"
fi

for program in usr/bin/Quillmoor usr/bin/quillmoor-render; do
    [ -x "$unpacked/$program" ] || fail "$program is not executable"
done
desktop-file-validate "$unpacked/usr/share/applications/org.fenwater.quillmoor.desktop"

# The packaged tool plays the demo through each packaged format, in a home of its own so that
# no bundle installed for the user stands in for the packaged one.
mkdir -p "$scratch/home"
render() {
    HOME="$scratch/home" "$unpacked/usr/bin/quillmoor-render" "$root/demo/performance.txt" --quiet "$@"
}
render --plugin "$unpacked/usr/lib/vst3/Quillmoor.vst3" -o "$scratch/vst3.wav"
render --format lv2 --plugin "$unpacked/usr/lib/lv2/Quillmoor.lv2" -o "$scratch/lv2.wav"
cmp "$scratch/vst3.wav" "$scratch/lv2.wav" || fail "the packaged VST3 and LV2 play the demo differently"
if [ "$with_clap" -eq 1 ]; then
    render --plugin "$unpacked/usr/lib/clap/Quillmoor.clap" -o "$scratch/clap.wav"
    cmp "$scratch/vst3.wav" "$scratch/clap.wav" || fail "the packaged VST3 and CLAP play the demo differently"
fi

found="$(HOME="$scratch/home" LV2_PATH="$unpacked/usr/lib/lv2" lv2ls)"
grep -qx "$uri" <<<"$found" || fail "lv2ls finds no $uri under the package's lib/lv2: $found"

depends="$(dpkg-deb -I "$deb" | sed -n 's/^ Depends: //p')"
for library in libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libjack-jackd2-0 libasound2 libfreetype6 libc6; do
    count="$(grep -oE "(^|[ ,|])$library( |,|$)" <<<"$depends" | wc -l)"
    [ "$count" -eq 1 ] || fail "Depends names $library $count times: $depends"
done

# The installed README is about the package, not the repository's scripts.
! grep -q 'scripts/' "$unpacked/usr/share/doc/quillmoor/README.md" ||
    fail "the packaged README sends the reader to the repository's scripts"
zcat "$unpacked/usr/share/doc/quillmoor/changelog.gz" | head -1 | grep -q "^quillmoor ($(dpkg-deb -f "$deb" Version))" ||
    fail "the changelog's first entry is not this version"

formats="VST3 and LV2"
if [ "$with_clap" -eq 1 ]; then
    formats="VST3, LV2 and CLAP"
fi
echo "check-package: $(basename "$deb"): $(wc -l <"$expected") files as expected; $formats play the demo alike"
echo "Depends: $depends"
