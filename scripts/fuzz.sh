#!/usr/bin/env bash
# Fuzzes every target at once for a long run, 30 minutes each unless given another number of
# minutes, with fresh seeds; builds only what the fuzzers need. The test command's bounded run
# stays as it is. Findings are kept in build/asan/fuzz/<target>/findings/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${1:-30}"
export QUILLMOOR_FUZZ_SECONDS=$((minutes * 60))
source "$root/scripts/reliability.sh"

configure_address_tree
cmake --build "$root/build/asan" --parallel "$jobs" \
    --target quillmoor_fuzz_engine quillmoor_fuzz_state quillmoor_fuzz_callback
fuzz_stage
