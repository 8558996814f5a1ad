#!/usr/bin/env bash
# Makes the demo data set into BUILD_DIR/data with that build's crf-data; the game runs from there.
#   tools/demo_data.sh build/release
set -euo pipefail
build=${1:?usage: tools/demo_data.sh BUILD_DIR}
"$build/tools/crf-data" make "$build/data" -j "$(nproc)"
