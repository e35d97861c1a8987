#!/usr/bin/env bash
# Builds the native tree (server, tools, tests) and the browser client.
# Usage: scripts/build.sh [native-preset]   (default native-release)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-native-release}"
jobs="${QUORLANI_JOBS:-$(nproc)}"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
