#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, when it is missing.
# With the argument "bench" it adds what the benchmarks compare against, with "fuzz" the clang
# and libFuzzer of the fuzz programs.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev mesa-utils
    libopenal-dev libopenal1 libmpg123-dev libmp3lame0
    libsqlite3-dev libffi-dev libimgui-dev
    libfreetype-dev libfontconfig-dev fonts-liberation
)
# The benchmarks measure some work against other libraries as a reference.
if [ "${1:-}" = "bench" ]; then
    packages+=(libbullet-dev liblua5.4-dev imagemagick)
fi
# The fuzz programs are built with clang; their MP3 seeds are encoded with LAME (libmp3lame0).
if [ "${1:-}" = "fuzz" ]; then
    packages+=(clang-14 libfuzzer-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
