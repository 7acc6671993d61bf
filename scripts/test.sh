#!/usr/bin/env bash
# Sets everything up, builds everything and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"
source "$root/scripts/stages.sh"
format_stage

build="$root/build/ci"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_CHECKS=ON
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900
package_stage "$build"

# The instrumented stages, each in its own build tree.
source "$root/scripts/reliability.sh"
address_stage
fuzz_stage
thread_stage

# The normal suite again, built on JUCE 8.
juce8_stage
