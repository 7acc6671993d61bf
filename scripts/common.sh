# Shared settings of the build scripts. Sourced, not run.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# Each step of a run is timed: its wall time and its CPU time (user + system of everything it ran
# and waited for, from the kernel's account of this shell's children), printed as it ends and
# listed again by print_timings. CPU time shows what a step costs whatever else the machine runs.
timings=()
clock_ticks="$(getconf CLK_TCK 2>/dev/null || echo 100)"

children_cpu_ticks() {
    local stat fields
    if ! stat="$(cat "/proc/$$/stat" 2>/dev/null)"; then
        echo 0
        return
    fi
    read -r -a fields <<<"${stat##*) }"
    echo $((fields[13] + fields[14]))
}

timed() {
    local label="$1" start ticks line
    shift
    start=$SECONDS
    ticks="$(children_cpu_ticks)"
    "$@"
    ticks=$(($(children_cpu_ticks) - ticks))
    printf -v line '%-44s %6d s wall %8d s CPU' "$label" $((SECONDS - start)) $((ticks / clock_ticks))
    timings+=("$line")
    echo "time: $line"
}

print_timings() {
    echo "== timings"
    printf '%s\n' "${timings[@]}"
    printf '%-44s %6d s wall %8d s CPU\n' "whole run" "$SECONDS" $(($(children_cpu_ticks) / clock_ticks))
}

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
