#!/usr/bin/env bash
# Sets everything up, builds everything and runs the whole test suite.
#
# With "quick": the formatting check and the suites that need no plug-in binary and no sanitizer
# (the units', the processor's and the window's), built in build/ci as the whole run builds them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

case "${1:-}" in
    "") ;;
    quick)
        timed "setup" "$root/scripts/setup.sh"
        source "$root/scripts/stages.sh"
        timed "formatting" format_stage
        quick_stage "$root/build/ci"
        print_timings
        exit 0
        ;;
    *)
        echo "usage: $0 [quick]" >&2
        exit 2
        ;;
esac

timed "setup" "$root/scripts/setup.sh"
source "$root/scripts/stages.sh"
timed "formatting" format_stage

build="$root/build/ci"
timed "build/ci: build" configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_CHECKS=ON
timed "build/ci: suite" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900
timed "build/ci: package and uninstall" package_stage "$build"

# The instrumented stages, each in its own build tree.
source "$root/scripts/reliability.sh"
address_stage
timed "build/asan: fuzzing" fuzz_stage
thread_stage

# The normal suite again, built on JUCE 8.
juce8_stage
print_timings
