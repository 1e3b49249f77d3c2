#!/usr/bin/env bash
# Builds OpenPegasus from its source archive once, into a cache outside the clone, and prints
# the home it built (bin, lib, repository with the CIM schema in root/cimv2 and the interop
# classes in root/PG_InterOp, Schemas). A second call with the same archive only prints it.
#
#   tools/openpegasus.sh
#
# Settings (environment):
#   KALIX_PEGASUS_TARBALL  the source archive (default: the vendored one beside the clone)
#   KALIX_PEGASUS_CACHE    where builds are kept (default: $XDG_CACHE_HOME/kalix or ~/.cache/kalix);
#                          each build is keyed by the archive's sha256
#   KALIX_PEGASUS_JOBS     parallel jobs (default: nproc, at most 8)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

find_tarball() {
  local c
  if [ -n "${KALIX_PEGASUS_TARBALL:-}" ] && [ ! -f "$KALIX_PEGASUS_TARBALL" ]; then
    echo "openpegasus: KALIX_PEGASUS_TARBALL=$KALIX_PEGASUS_TARBALL does not exist" >&2
    return 1
  fi
  for c in "${KALIX_PEGASUS_TARBALL:-}" \
           "$ROOT/../shared/vendor/openpegasus-2.14.4.tar.gz" \
           "$ROOT/../../shared/vendor/openpegasus-2.14.4.tar.gz" \
           /work/shared/vendor/openpegasus-2.14.4.tar.gz; do
    if [ -n "$c" ] && [ -f "$c" ]; then
      (cd "$(dirname "$c")" && echo "$PWD/$(basename "$c")")
      return 0
    fi
  done
  echo "openpegasus: source archive not found; set KALIX_PEGASUS_TARBALL" >&2
  return 1
}

TARBALL=$(find_tarball)
SUM=$(sha256sum "$TARBALL" | cut -d' ' -f1)
CACHE=${KALIX_PEGASUS_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kalix}
DEST=$CACHE/openpegasus-$SUM
HOME_DIR=$DEST/home
JOBS=${KALIX_PEGASUS_JOBS:-$(nproc)}
if [ "$JOBS" -gt 8 ]; then JOBS=8; fi

if [ -f "$DEST/.built" ]; then
  echo "$HOME_DIR"
  exit 0
fi

mkdir -p "$CACHE"
# Two suites started at once must not build into the same tree.
exec 9>"$DEST.lock"
flock 9
if [ -f "$DEST/.built" ]; then
  echo "$HOME_DIR"
  exit 0
fi

rm -rf "$DEST"
mkdir -p "$DEST/src" "$HOME_DIR"
LOG=$DEST/build.log
echo "openpegasus: building $(basename "$TARBALL") into $DEST (-j $JOBS, log $LOG)" >&2
start=$(date +%s)
tar -xzf "$TARBALL" -C "$DEST/src" --strip-components=1

export PEGASUS_ROOT=$DEST/src/pegasus
export PEGASUS_HOME=$HOME_DIR
export PEGASUS_PLATFORM=LINUX_X86_64_GNU
export PEGASUS_ENABLE_CMPI_PROVIDER_MANAGER=true
export PEGASUS_ENABLE_INTEROP_PROVIDER=true
export PEGASUS_SKIP_MOST_TEST_DIRS=true
export PEGASUS_ENABLE_PROTOCOL_WSMAN=false
export PEGASUS_ENABLE_PROTOCOL_WEB=false
export PEGASUS_ENABLE_JMPI_PROVIDER_MANAGER=false
export PEGASUS_ENABLE_SLP=false
export PEGASUS_HAS_SSL=
unset PEGASUS_PAM_AUTHENTICATION PEGASUS_USE_RELEASE_DIRS
export PATH=$HOME_DIR/bin:$PATH

# Its makefiles recurse one directory after another; the steps must run in this order.
(
  cd "$PEGASUS_ROOT"
  make depend >>"$LOG" 2>&1
  make -j "$JOBS" all >>"$LOG" 2>&1
  make repository >>"$LOG" 2>&1
) || {
  echo "openpegasus: build failed; the last lines of $LOG:" >&2
  tail -n 30 "$LOG" >&2
  exit 1
}

# The suite and the install steps load the CIM schema into the provider namespace from these.
cp -a "$PEGASUS_ROOT/Schemas" "$HOME_DIR/Schemas"
rm -rf "$HOME_DIR/obj"
touch "$DEST/.built"
echo "openpegasus: built in $(( $(date +%s) - start )) s" >&2
echo "$HOME_DIR"
