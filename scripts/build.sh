#!/usr/bin/env bash
# Installs the dependencies, builds the release configuration and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default -j "$(nproc)"

if [ -x build/default/app/Vistrel ]; then
  exec build/default/app/Vistrel "$@"
else
  echo "The Vistrel application is not built yet: the framework libLumora.so is in build/default/framework/."
fi
