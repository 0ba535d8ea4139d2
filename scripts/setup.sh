#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quarna need, and any named on the
# command line (scripts/fuzz.sh adds clang). Idempotent: it asks apt only for what is missing,
# so on a prepared machine it returns at once.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxtst-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libopus-dev libopusfile-dev libmpg123-dev libexpat1-dev
    libopusenc-dev libmp3lame-dev   # encoders: the tests write their Opus and MP3 clips
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-inter locales
    "$@"
)

# Installing asks sudo when this is not run as root.
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so the tests can show that nothing we write depends on the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "Adding the locale de_DE.UTF-8"
    "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen \
        || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen >/dev/null || echo "Could not add de_DE.UTF-8: the locale tests will be skipped" >&2
fi
