#!/usr/bin/env bash
# Installs everything Quillmoor needs to build and test on Debian (bookworm or later).
# Runs as root, or through sudo for a normal user.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libjack-jackd2-dev fonts-inter libsamplerate0-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    zlib1g-dev
    lilv-utils liblilv-dev lv2-dev sordi xvfb xauth
    jackd2 xdotool x11-apps sox
    clang libclang-rt-14-dev lld
    clang-format-14 file dpkg-dev desktop-file-utils lintian
)

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: run as root, or install sudo" >&2
    exit 1
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
