#!/usr/bin/env bash
# Builds what it serves (the room service and the browser client) and starts the game: the room
# service serving the browser client. scripts/build.sh builds everything else too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${QUORLANI_JOBS:-$(nproc)}"
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs" --target quorlani
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
exec build/native-release/server/quorlani --static build/web/client "$@"
