#!/usr/bin/env bash
# Installs the dependencies, builds the framework, the application and the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite. (The
# benchmarks build in their own Release configuration: scripts/bench.sh, and CI.)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# ccache: paths relative to the checkout, so that a fresh clone in another folder (as CI
# makes) still hits the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
