#!/usr/bin/env bash
# Builds everything and starts the game: the room service serving the browser client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native-release
exec build/native-release/server/quorlani --static build/web/client "$@"
