# Shared settings of the build scripts. Sourced, not run.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$jobs"
}

# Where the main job installs Quillmoor for the user, and so what scripts/uninstall.sh removes.
user_vst3="$HOME/.vst3/Quillmoor.vst3"
user_lv2="$HOME/.lv2/Quillmoor.lv2"
user_clap="$HOME/.clap/Quillmoor.clap"
user_standalone="$HOME/.local/bin/Quillmoor"
user_render="$HOME/.local/bin/quillmoor-render"

# Whether a configured tree builds the CLAP (it does when it found the CLAP extensions for JUCE).
builds_clap() {
    grep -q '^QUILLMOOR_CLAP_BUILT:INTERNAL=1$' "$1/CMakeCache.txt" 2>/dev/null
}
