#!/usr/bin/env bash
# Removes what scripts/main.sh installed for this user: the VST3 and LV2 bundles, the CLAP, the
# Standalone and the render tool (with what an interrupted install left beside them), and
# nothing else. A Debian
# package installed with apt is removed with `apt remove quillmoor` instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

removed=0
for path in "$user_vst3" "$user_lv2" "$user_clap" "$user_standalone" "$user_render"; do
    for candidate in "$path" "$path.installing"; do
        if [ -e "$candidate" ] || [ -L "$candidate" ]; then
            rm -rf -- "$candidate"
            echo "Removed $candidate"
            removed=1
        fi
    done
done

if [ "$removed" -eq 0 ]; then
    echo "Nothing of Quillmoor is installed in $HOME"
fi
