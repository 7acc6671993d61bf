#!/usr/bin/env bash
# Sets everything up and builds the plug-in in every format for this platform.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_BUILD_TESTS=OFF

artefacts="$root/build/release/Quillmoor_artefacts/Release"
echo
echo "Built:"
echo "  VST3:       $artefacts/VST3/Quillmoor.vst3"
echo "  LV2:        $artefacts/LV2/Quillmoor.lv2"
echo "  Standalone: $artefacts/Standalone/Quillmoor"
