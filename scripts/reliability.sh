# The instrumented stages of the test run: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, bounded fuzzing, and the concurrency test under ThreadSanitizer.
# Sourced by test.sh after common.sh. Each stage has its own build tree next to build/ci and
# compiles JUCE once for itself.

fuzzers=(engine state callback)

# The test command's run is reproducible: a fixed seed and a fixed number of inputs per target
# (about a minute each on two cores), with a time cap as a guard, so that what CI fuzzes is
# exactly what was fuzzed before the change was submitted. QUILLMOOR_FUZZ_SECONDS asks for an
# open-ended run of that length with a fresh seed instead.
if [ -n "${QUILLMOOR_FUZZ_SECONDS:-}" ]; then
    fuzz_seconds="$QUILLMOOR_FUZZ_SECONDS"
    declare -A fuzz_bounds=([engine]="" [state]="" [callback]="")
else
    fuzz_seconds=180
    declare -A fuzz_bounds=([engine]="-seed=1 -runs=2000" [state]="-seed=1 -runs=4000" [callback]="-seed=1 -runs=250")
fi

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/reliability/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/reliability/tsan.supp"

# The tree of the suite under AddressSanitizer and UndefinedBehaviorSanitizer, which also holds
# the fuzz targets.
configure_address_tree() {
    cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUILLMOOR_CHECKS=ON -DQUILLMOOR_BUILD_BENCHMARKS=OFF \
        -DQUILLMOOR_SANITIZERS=address,undefined -DQUILLMOOR_FUZZING=ON
}

address_stage() {
    echo "== suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    local dir="$root/build/asan"
    timed "build/asan: build" configure_and_build_address_tree
    # The programs left out of this tree (cmake/sanitizers.cmake) run in the optimised tree, and
    # so does the soak, which lays down hours of material.
    timed "build/asan: suite" ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900 -LE soak -E '_NOT_BUILT$'
}

configure_and_build_address_tree() {
    configure_address_tree
    cmake --build "$root/build/asan" --parallel "$jobs" --target quillmoor_instrumented
}

# Runs every fuzz target for fuzz_seconds, all at once, on a scratch copy of its corpus so that
# the repository's seeds stay as they are. Stops the run on any finding.
fuzz_stage() {
    echo "== fuzzing, at most ${fuzz_seconds} s per target"
    local dir="$root/build/asan/fuzz"
    local pids=() name
    rm -rf "$dir"
    for name in "${fuzzers[@]}"; do
        mkdir -p "$dir/$name/corpus" "$dir/$name/findings"
        # shellcheck disable=SC2086
        "$root/build/asan/tests/fuzz/quillmoor_fuzz_$name" ${fuzz_bounds[$name]} \
            -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$dir/$name/findings/" \
            "$dir/$name/corpus" "$root/tests/fuzz/corpus/$name" >"$dir/$name/log" 2>&1 &
        pids+=($!)
    done
    local status=0 i
    for i in "${!fuzzers[@]}"; do
        name="${fuzzers[$i]}"
        if wait "${pids[$i]}"; then
            echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$dir/$name/log" | tail -1);" \
                "$(grep -E '^#[0-9]+.*(DONE|cov:)' "$dir/$name/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+')"
        else
            echo "fuzz $name: FAILED, log and reproducer in $dir/$name" >&2
            tail -n 40 "$dir/$name/log" >&2
            status=1
        fi
    done
    return "$status"
}

thread_stage() {
    echo "== concurrency test under ThreadSanitizer"
    local dir="$root/build/tsan"
    timed "build/tsan: build" configure_and_build_thread_tree "$dir"
    timed "build/tsan: suite" ctest --test-dir "$dir" --output-on-failure --timeout 900 -L concurrency
}

configure_and_build_thread_tree() {
    local dir="$1"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUILLMOOR_CHECKS=ON -DQUILLMOOR_BUILD_BENCHMARKS=OFF -DQUILLMOOR_SANITIZERS=thread
    # Only what the concurrency test needs: JUCE, the plug-in's code and the test itself.
    cmake --build "$dir" --parallel "$jobs" --target quillmoor_concurrency_tests
}
