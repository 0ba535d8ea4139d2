#!/usr/bin/env bash
# Builds Quarna, installs Quarna.vst3 to ~/.vst3 and renders a dry test clip through it in the
# headless VST3 host: build/render/quarna-demo.wav. Extra arguments go to the host, for example
#   bash scripts/run.sh --set decay=6 --set mix=40
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/under-sudo.sh

bash scripts/build.sh

bundle=build/Quarna_artefacts/Release/VST3/Quarna.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quarna.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quarna.vst3"

mkdir -p build/render
build/tools/quarna_host_artefacts/Release/quarna_host \
    --plugin "$HOME/.vst3/Quarna.vst3" --out build/render/quarna-demo.wav "$@"

# Under sudo, HOME is root's unless sudo kept the user's.
if under_sudo; then
    user_home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
    if [[ -n $user_home && $user_home != "$HOME" ]]; then
        echo "Quarna went to root's $HOME/.vst3, as sudo ran this as root; a DAW you run as ${SUDO_USER:-yourself}"
        echo "looks in $user_home/.vst3. To install it there, run 'bash scripts/run.sh' as yourself, without"
        echo "sudo (set-up asks for sudo only to install packages)."
    else
        # sudo kept the user's HOME: what went there is the user's.
        chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$HOME/.vst3/Quarna.vst3"
        [[ $(stat -c %u "$HOME/.vst3") != 0 ]] || chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$HOME/.vst3"
    fi
fi
