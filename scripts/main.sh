#!/usr/bin/env bash
# Sets everything up, builds the plug-in, installs it for this user and renders the demo
# performance through the installed VST3.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

# QUILLMOOR_BUILD names a Release tree that is already configured (the test command's
# build/ci): only what is installed is built there.
if [ -n "${QUILLMOOR_BUILD:-}" ]; then
    build="$QUILLMOOR_BUILD"
    targets=(Quillmoor_VST3 Quillmoor_LV2 Quillmoor_Standalone quillmoor-render)
    if builds_clap "$build"; then
        targets+=(Quillmoor_CLAP)
    fi
    cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
else
    build="$root/build/release"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_BUILD_TESTS=OFF -DQUILLMOOR_BUILD_BENCHMARKS=OFF
fi

artefacts="$build/Quillmoor_artefacts/Release"
vst3="$user_vst3"
lv2="$user_lv2"
standalone="$user_standalone"

# Replace whole bundles (and the CLAP's one file): a file left over from an older build must not
# linger inside one.
install_bundle() {
    local from="$1" to="$2"
    mkdir -p "$(dirname "$to")"
    rm -rf "$to.installing"
    cp -R "$from" "$to.installing"
    rm -rf "$to"
    mv "$to.installing" "$to"
}

install_bundle "$artefacts/VST3/Quillmoor.vst3" "$vst3"
install_bundle "$artefacts/LV2/Quillmoor.lv2" "$lv2"
if builds_clap "$build"; then
    install_bundle "$artefacts/CLAP/Quillmoor.clap" "$user_clap"
    clap_line="  CLAP         $user_clap"
else
    clap_line="  CLAP         not built: the CLAP extensions for JUCE were not found (see docs/building.md)"
fi
mkdir -p "$(dirname "$standalone")"
install -m 755 "$artefacts/Standalone/Quillmoor" "$standalone"
install -m 755 "$build/tools/render/quillmoor-render" "$user_render"

mkdir -p "$root/output"
echo "Rendering the demo performance through $vst3"
"$user_render" "$root/demo/performance.txt" \
    --plugin "$vst3" -o "$root/output/demo.wav" --plot "$root/output/demo.png"

cat <<DONE

Installed:
  VST3         $vst3
  LV2          $lv2
$clap_line
  Standalone   $standalone
  render tool  $user_render

Demo (record a phrase, close the loop, overdub, multiply, undo, redo):
  audio       $root/output/demo.wav
  picture     $root/output/demo.png

Open the Standalone with:
  $standalone
(it plays through JACK or ALSA; choose the device under "Options > Audio/MIDI Settings...")
Render your own performance with:
  $user_render --help
Remove what was installed with:
  $root/scripts/uninstall.sh
DONE
