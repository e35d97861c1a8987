#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages and the npm registry.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libboost-dev nlohmann-json3-dev libsqlite3-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  emscripten nodejs
  chromium fonts-liberation fonts-noto-color-emoji
  espeak-ng sox libsox-fmt-base opus-tools lame brotli
  clang libclang-rt-14-dev
  iproute2 nftables
  redis-server libhiredis-dev
  liburing-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# A nodesource build of node counts as node.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
missing=($(printf '%s\n' "${missing[@]}" | sed '/^$/d'))

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser tests: playwright-core only (it never downloads a browser; Debian's chromium is used).
if [ -f tests/e2e/package.json ]; then
  if [ ! -d tests/e2e/node_modules/playwright-core ]; then
    (cd tests/e2e && npm install --no-audit --no-fund --loglevel=error)
  fi
fi
