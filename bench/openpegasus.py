#!/usr/bin/env python3
"""The disk-extent enumeration under the real CIMOM: `wbemcli ei KALIX_DiskExtent` through
OpenPegasus against a process that makes the bare fetch, on the same simulated filer.

Brings OpenPegasus up as the OpenPegasus suite does (tests/openpegasus/suite.py: its own home
and repository, loopback on a free port, make install's libraries, the schema and the
registration), on a bench world (bench/gen_world.py), registers the filer from a MOF file of
its own (the password never on a command line), then times the two commands alternately, in
swapped order every other pair, and writes the times as JSON. Only one cimserver may run on
this machine: run it under `flock /work/notes/pegasus.lock` where others share it.

  bench/openpegasus.py BUILD_DIR WORLD OUT.json [--pairs N]
"""
import argparse
import importlib.util
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLASS = "KALIX_DiskExtent"


def load_suite():
    spec = importlib.util.spec_from_file_location("kalix_suite", os.path.join(ROOT, "tests", "openpegasus", "suite.py"))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def timed(argv, env):
    """(seconds, exit status, stdout) of one command."""
    t0 = time.monotonic()
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=900)
    return time.monotonic() - t0, r.returncode, r.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build_dir")
    ap.add_argument("world")
    ap.add_argument("out")
    ap.add_argument("--pairs", type=int, default=4)
    a = ap.parse_args()
    suite_mod = load_suite()
    args = argparse.Namespace(build_dir=a.build_dir, world=a.world, keep=False, jobs=1)
    s = suite_mod.Suite(args)
    result = {"class": CLASS, "ok": False}
    try:
        s.start()
        suite_mod.Checks(s).register_filers()
        filer = s.filers[0]
        bare_env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(s.build, "lib"),
                        KALIX_BENCH_PORT=str(s.sim_ports[filer["id"]]), KALIX_BENCH_USER=filer["user"],
                        KALIX_BENCH_PASSWORD=filer["password"], KALIX_DATA_DIR=s.data)
        agent_argv = ["wbemcli", "-noverify", "ei", s.url(CLASS)]
        bare_argv = [os.path.join(s.build, "bin", "kalix-bench"), "--memory", "bare", CLASS]
        # The first request loads the provider libraries into the CIMOM's agent; not timed.
        _, rc, out = timed(agent_argv, os.environ)
        objects = sum(1 for line in out.splitlines() if line.strip())
        _, brc, bout = timed(bare_argv, bare_env)
        bare_objects = json.loads(bout.strip().splitlines()[-1]).get("objects") if brc == 0 else None
        if rc != 0 or objects == 0 or objects != bare_objects:
            raise suite_mod.SuiteError("wbemcli gave %d instances (exit %d), the bare fetch %s (exit %d)"
                                       % (objects, rc, bare_objects, brc))
        agent, bare, ratios, loads = [], [], [], []
        for i in range(a.pairs):
            pair = {}
            for which in (("agent", "bare") if i % 2 == 0 else ("bare", "agent")):
                if which == "agent":
                    t, rc, out = timed(agent_argv, os.environ)
                    n = sum(1 for line in out.splitlines() if line.strip())
                else:
                    t, rc, out = timed(bare_argv, bare_env)
                    n = json.loads(out.strip().splitlines()[-1]).get("objects") if rc == 0 else None
                if rc != 0 or n != objects:
                    raise suite_mod.SuiteError("%s run %d: exit %d, %s objects" % (which, i, rc, n))
                pair[which] = t
            agent.append(pair["agent"])
            bare.append(pair["bare"])
            ratios.append(pair["agent"] / pair["bare"])
            loads.append(os.getloadavg()[0])
        result = {"class": CLASS, "ok": not s.failures, "objects": objects, "pairs": a.pairs,
                  "agent_s": statistics.median(agent), "bare_s": statistics.median(bare),
                  "ratio_min": min(ratios), "ratio_median": statistics.median(ratios),
                  "load_min": min(loads), "load_max": max(loads), "failures": s.failures}
    except (suite_mod.SuiteError, subprocess.TimeoutExpired, ValueError) as e:
        result["error"] = str(e)
        print("openpegasus figure: %s" % e, file=sys.stderr)
    finally:
        s.stop()
    with open(a.out, "w") as f:
        json.dump(result, f)
    return 0 if result.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main())
