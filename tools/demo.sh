#!/usr/bin/env bash
# The demo: the system against the built-in simulated filers.
set -euo pipefail
BUILD_DIR=${1:-build}
echo "== KALIX CIM providers demo =="
echo "The demo starts the filer simulator on the built-in demo world, registers its two"
echo "filers through KALIX_FilerData and shows the storage systems, pools, volumes and an"
echo "association walk. Those steps are added as the parts they need are built."
