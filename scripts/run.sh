#!/usr/bin/env bash
# Builds Quarna, installs Quarna.vst3 to ~/.vst3 and renders a dry test clip through it in the
# headless VST3 host: build/render/quarna-demo.wav. Extra arguments go to the host, for example
#   bash scripts/run.sh --set decay=6 --set mix=40
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

bundle=build/Quarna_artefacts/Release/VST3/Quarna.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quarna.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quarna.vst3"

mkdir -p build/render
build/tools/quarna_host_artefacts/Release/quarna_host \
    --plugin "$HOME/.vst3/Quarna.vst3" --out build/render/quarna-demo.wav "$@"
