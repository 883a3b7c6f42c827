#!/usr/bin/env bash
# Installs the Debian packages the build, the game and its tests need.
# Quick and silent when everything is there already.
set -euo pipefail

packages=(
    # toolchain
    cmake g++ make pkg-config
    # Qt 6 and the OpenGL headers its CMake packages look for
    qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev
    # benchmarks
    libbenchmark-dev
    # metric-compatible substitutes for the fonts the window is laid out with
    fonts-liberation fonts-dejavu-core
    # the Debian package (`make package`) and the checks of its desktop files,
    # its manual page (the formatter) and the whole package (lintian)
    dpkg-dev file appstream desktop-file-utils groff-base lintian
    # tests that drop packets in a private network namespace of their own
    nftables
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
