#!/usr/bin/env bash
# The whole-stack benchmark driver (make bench).
#
# For each world size it generates a world with bench/gen_world.py, starts the filer simulator on
# it, registers the filer through KALIX_FilerData, runs kalix-bench (agent and bare fetch side by
# side, in process) and, for the main world, the memory and command-line runs; then it stops the
# simulator and prints every figure with its ratio (bench/summary.py).
#
#   bench/run.sh BUILD_DIR                  all figures (main world 10,000 disks / 2,000 volumes,
#                                           scaling at 1,000 / 10,000 / 100,000 disks)
#   KALIX_BENCH_SIZES="1000 10000" bench/run.sh BUILD_DIR    scaling sizes
#   KALIX_BENCH_REPETITIONS=3                 repetitions of each benchmark (median reported)
#   KALIX_BENCH_KEEP=DIR                      keep the raw results in DIR
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(cd "${1:-$ROOT/build-bench}" && pwd)
BIN=$BUILD_DIR/bin
LIB=$BUILD_DIR/lib
MAIN_SIZE=10000
SIZES=${KALIX_BENCH_SIZES:-"1000 10000 100000"}
REPS=${KALIX_BENCH_REPETITIONS:-3}

for need in "$BIN/kalix-filersim" "$BIN/kalix-cimom" "$BIN/kalix-bench" "$BIN/kalix-dnsstub" "$LIB/libKALIX_FilerData.so"; do
  if [ ! -e "$need" ]; then
    echo "bench: $need is missing; build with -DKALIX_BUILD_BENCH=ON first" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kalix-bench.XXXXXX")
RESULTS=$WORK/results
mkdir -p "$RESULTS"
export LD_LIBRARY_PATH=$LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export KALIX_PROVIDER_DIR=$LIB
export KALIX_CIMOM_LOG_LEVEL=1
# The storage system's trap listener: loopback and a free port, never port 162 of every address.
export KALIX_TRAP_ADDRESS=127.0.0.1 KALIX_TRAP_PORT=0
SIM_PID=
DNS_PID=

stop_simulator() {
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  SIM_PID=
}

cleanup() {
  local rc=$?
  stop_simulator
  if [ -n "$DNS_PID" ]; then
    kill -TERM "$DNS_PID" 2>/dev/null || true
    wait "$DNS_PID" 2>/dev/null || true
  fi
  if [ -n "${KALIX_BENCH_KEEP:-}" ]; then
    mkdir -p "$KALIX_BENCH_KEEP"
    cp -r "$RESULTS"/. "$KALIX_BENCH_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$WORK"
  [ $rc -ne 0 ] && echo "bench: stopped after an error (exit status $rc)" >&2
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The storage system asks a PTR record of its system name on every request: a name server of
# our own on loopback answers it, so that no query leaves the machine and no outside server's
# latency lands in the figures.
"$BIN/kalix-dnsstub" --ptr localhost=localhost.bench.example >"$WORK/dns.out" 2>"$WORK/dns.err" &
DNS_PID=$!
for _ in $(seq 1 50); do
  grep -q '^ready ' "$WORK/dns.out" && break
  sleep 0.1
done
DNS_PORT=$(awk '$1 == "ready" { print $2 }' "$WORK/dns.out")
[ -n "$DNS_PORT" ] || { echo "bench: the name server did not start:" >&2; cat "$WORK/dns.err" >&2; exit 1; }
export KALIX_DNS_SERVER=127.0.0.1:$DNS_PORT

# Starts the simulator on a world of that many disks and registers its filer in a data directory
# of its own; sets PORT and KALIX_DATA_DIR.
start_world() {
  local size=$1 world=$WORK/world-$1.json
  python3 "$ROOT/bench/gen_world.py" --disks "$size" --password bench-pw "$world"
  "$BIN/kalix-filersim" --world "$world" >"$WORK/sim-$size.out" 2>"$WORK/sim-$size.err" &
  SIM_PID=$!
  PORT=
  for _ in $(seq 1 600); do
    PORT=$(awk '$1 == "ready" { print $3 }' "$WORK/sim-$size.out")
    [ -n "$PORT" ] && break
    if ! kill -0 "$SIM_PID" 2>/dev/null; then
      echo "bench: the simulator did not start:" >&2
      cat "$WORK/sim-$size.err" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -n "$PORT" ] || { echo "bench: the simulator did not get ready" >&2; exit 1; }
  export KALIX_DATA_DIR=$WORK/data-$size
  mkdir -p -m 700 "$KALIX_DATA_DIR"
  "$BIN/kalix-cimom" ci "KALIX_FilerData.hostName=\"127.0.0.1\",port=$PORT" \
    "userName=string:root" "password=string@-" "comMechanism=string:HTTP" \
    "corvexDevice=uint32:0" <<<"bench-pw" >/dev/null
  export KALIX_BENCH_PORT=$PORT KALIX_BENCH_USER=root KALIX_BENCH_PASSWORD=bench-pw KALIX_BENCH_SIZE=$size
}

run_bench() {
  local size=$1 figures=$2 reps=$REPS
  # The largest world takes a while per run; one repetition of a few iterations is enough there.
  [ "$size" -ge 50000 ] && reps=1
  echo "bench: $size disks: $figures" >&2
  KALIX_BENCH_FIGURES=$figures "$BIN/kalix-bench" \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=false \
    --benchmark_out="$RESULTS/bench-$size.json" --benchmark_out_format=json \
    >"$RESULTS/bench-$size.txt" 2>&1 || { cat "$RESULTS/bench-$size.txt" >&2; exit 1; }
}

# Peak resident memory of one large enumeration, agent and bare, each in a fresh process.
run_memory() {
  : >"$RESULTS/memory.jsonl"
  for cls in KALIX_DiskExtent KALIX_QuorvelExtent; do
    for mode in bare agent; do
      "$BIN/kalix-bench" --memory "$mode" "$cls" >>"$RESULTS/memory.jsonl" 2>/dev/null || true
    done
  done
}

# The same enumeration as a command, process start and printing included: kalix-cimom against a
# process that makes the bare fetch, alternately.
run_command() {
  python3 - "$BIN" "$RESULTS/command.json" <<'EOF'
import json, subprocess, sys, time
bin_dir, out = sys.argv[1], sys.argv[2]
def timed(cmd):
    t0 = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0, r.returncode
agent, bare, ok = [], [], True
for i in range(3):
    for which in ((0, 1) if i % 2 == 0 else (1, 0)):
        if which == 0:
            t, rc = timed([bin_dir + "/kalix-cimom", "ei", "KALIX_DiskExtent"]); agent.append(t)
        else:
            t, rc = timed([bin_dir + "/kalix-bench", "--memory", "bare", "KALIX_DiskExtent"]); bare.append(t)
        ok = ok and rc == 0
json.dump({"agent_s": sorted(agent)[1], "bare_s": sorted(bare)[1], "ok": ok}, open(out, "w"))
EOF
}

# The same enumeration through OpenPegasus and wbemcli, on a world of its own; only one cimserver
# may run on this machine, so it waits for the machine's lock where there is one.
run_openpegasus() {
  local world=$WORK/world-openpegasus.json lock=${KALIX_PEGASUS_LOCK:-/work/notes/pegasus.lock}
  if ! command -v wbemcli >/dev/null; then
    echo '{"ok": false, "error": "wbemcli is not installed"}' >"$RESULTS/openpegasus.json"
    return
  fi
  python3 "$ROOT/bench/gen_world.py" --disks "$MAIN_SIZE" --password bench-pw "$world"
  echo "bench: $MAIN_SIZE disks under OpenPegasus" >&2
  local run=(python3 "$ROOT/bench/openpegasus.py" "$BUILD_DIR" "$world" "$RESULTS/openpegasus.json")
  if [ -e "$(dirname "$lock")" ]; then
    flock "$lock" "${run[@]}" >"$WORK/openpegasus.out" 2>&1 || cat "$WORK/openpegasus.out" >&2
  else
    "${run[@]}" >"$WORK/openpegasus.out" 2>&1 || cat "$WORK/openpegasus.out" >&2
  fi
}

done_sizes=
for size in $MAIN_SIZE $SIZES; do
  case " $done_sizes " in *" $size "*) continue ;; esac
  done_sizes="$done_sizes $size"
  start_world "$size"
  if [ "$size" = "$MAIN_SIZE" ]; then
    run_bench "$size" "objects,enum,gi,walk,concurrency"
    run_memory
    run_command
  elif [ "$size" = 1000 ]; then
    run_bench "$size" "enum,concurrency_disks"
  else
    run_bench "$size" "enum"
  fi
  stop_simulator
done
[ "${KALIX_BENCH_OPENPEGASUS:-1}" = 0 ] || run_openpegasus

python3 "$ROOT/bench/summary.py" "$RESULTS" --main "$MAIN_SIZE" --sizes "$SIZES"
