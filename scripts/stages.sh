# The test command's stages beside the normal suite and the instrumented ones: the formatting
# check, the quick tier, the Debian package and the per-user uninstall (both from build/ci), and
# the suite on JUCE 8. Sourced by test.sh after common.sh.

# Fails naming every C++ file that clang-format, of the major version .clang-format is written
# for, would change.
format_stage() {
    echo "== formatting"
    local major format file changed=()
    major="$(sed -n 's/^# Written for clang-format \([0-9][0-9]*\).*/\1/p' "$root/.clang-format")"
    format="clang-format-$major"
    if ! command -v "$format" >/dev/null 2>&1; then
        echo "format: $format is missing (scripts/setup.sh installs it)" >&2
        return 1
    fi
    while IFS= read -r -d '' file; do
        "$format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1 || changed+=("${file#"$root"/}")
    done < <(find "$root/source" "$root/tools" "$root/tests" "$root/benchmarks" -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' -o -name '*.mm' \) -print0 | sort -z)
    if [ "${#changed[@]}" -gt 0 ]; then
        echo "format: $format would change these files (run $format -i on them):" >&2
        printf '  %s\n' "${changed[@]}" >&2
        return 1
    fi
    echo "format: every file is as $format formats it"
}

# The quick tier in the tree of the whole run (the same options, so that either reuses the
# other's build): only the tests labelled "quick" and what they need.
quick_stage() {
    local build="$1"
    echo "== quick tier: the suites that need no plug-in binary and no sanitizer"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_CHECKS=ON
    timed "build/ci: quick tier's build" cmake --build "$build" --parallel "$jobs" --target quillmoor_quick_tests
    timed "build/ci: quick tier" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900 -L quick
}

# The Debian package of the tree's build, checked unpacked; then the main job's per-user install
# and scripts/uninstall.sh in scratch homes, on the same tree.
package_stage() {
    local build="$1"
    echo "== Debian package and per-user uninstall"
    rm -rf "$build/package"
    (cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
    local deb
    deb="$(find "$build/package" -maxdepth 1 -name 'quillmoor_*.deb')"
    bash "$root/tests/package/check-package.sh" "$deb" "$build"
    bash "$root/tests/package/check-uninstall.sh" "$build"
}

# Where JUCE 8 comes from: QUILLMOOR_JUCE8_SOURCE (a source folder or a release tarball), or
# the shared tarball beside the repository (or beside its main checkout, for a worktree).
juce8_source() {
    if [ -n "${QUILLMOOR_JUCE8_SOURCE:-}" ]; then
        echo "$QUILLMOOR_JUCE8_SOURCE"
        return
    fi
    local name="shared/vendor/juce-8.0.12.tar.gz" common
    if [ -f "$root/../$name" ]; then
        echo "$root/../$name"
        return
    fi
    common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
    if [ -n "$common" ] && [ -f "$(dirname "$common")/../$name" ]; then
        echo "$(dirname "$common")/../$name"
    fi
}

# Builds and installs JUCE 8 once into build/juce8/install, then builds the project against it
# in build/juce8/ci and runs the normal suite there, without the soak.
juce8_stage() {
    echo "== suite on JUCE 8"
    local source dir="$root/build/juce8" stamp
    source="$(juce8_source)"
    if [ -z "$source" ]; then
        echo "JUCE 8 stage skipped: no JUCE 8 source (set QUILLMOOR_JUCE8_SOURCE, or put the shared vendor tarball beside the repository)"
        return 0
    fi
    if [ ! -e "$source" ]; then
        echo "JUCE 8 stage: QUILLMOOR_JUCE8_SOURCE names $source, which does not exist" >&2
        return 1
    fi
    source="$(realpath "$source")"

    if [ -d "$source" ]; then
        stamp="$source"
    else
        stamp="$(sha256sum "$source" | cut -d' ' -f1)"
    fi

    if [ "$(cat "$dir/install/.built-from" 2>/dev/null)" != "$stamp" ]; then
        timed "JUCE 8: its own build and install" juce8_install "$source" "$stamp" "$dir"
    fi
    echo "JUCE 8 from $source, installed in $dir/install"

    # JUCE 8's modules compile at -O1 here, the project's code at -O3 as everywhere: they are the
    # larger part of this tree's compile time, and this stage checks the project's code on JUCE 8.
    timed "build/juce8/ci: build" configure_and_build "$dir/ci" -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_CHECKS=ON \
        -DQUILLMOOR_BUILD_BENCHMARKS=OFF -DQUILLMOOR_JUCE_OPTIMISATION=-O1 -DCMAKE_PREFIX_PATH="$dir/install"
    timed "build/juce8/ci: suite" ctest --test-dir "$dir/ci" --output-on-failure --parallel "$jobs" --timeout 900 -LE soak
}

# Unpacks JUCE 8 (or takes its source folder), builds it and installs it into DIR/install.
juce8_install() {
    local source="$1" stamp="$2" dir="$3" tree
    rm -rf "$dir/source" "$dir/juce-build" "$dir/install"
    if [ -d "$source" ]; then
        tree="$source"
    else
        # The release tarball holds one folder, juce-VERSION.
        mkdir -p "$dir/source"
        tar xzf "$source" -C "$dir/source"
        tree="$(find "$dir/source" -mindepth 1 -maxdepth 1 -type d)"
    fi
    cmake -S "$tree" -B "$dir/juce-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$dir/install" >"$dir/juce-build.log" 2>&1 ||
        { cat "$dir/juce-build.log" >&2; return 1; }
    cmake --build "$dir/juce-build" --parallel "$jobs" --target install >>"$dir/juce-build.log" 2>&1 ||
        { cat "$dir/juce-build.log" >&2; return 1; }
    echo "$stamp" >"$dir/install/.built-from"
}
