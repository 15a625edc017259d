#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan or tsan.
# Usage: scripts/build.sh [release|asan|tsan] [extra cmake --build arguments]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
config="${1:-release}"
shift || true
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON -DVOSTREL_BENCH=OFF) ;;
  # ThreadSanitizer: optimised with debug information; the fuzz targets are
  # single-threaded and left to the other two configurations.
  tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTREL_TSAN=ON -DVOSTREL_BENCH=OFF -DVOSTREL_FUZZ=OFF) ;;
  *) echo "unknown configuration $config (release, asan or tsan)" >&2; exit 2 ;;
esac
build="$here/build/$config"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$build" --parallel "${VOSTREL_JOBS:-$(nproc)}" "$@"
