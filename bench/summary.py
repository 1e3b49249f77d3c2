#!/usr/bin/env python3
"""Prints every benchmark figure with its ratio and target, from the raw results of bench/run.sh.

    summary.py RESULTS_DIR --main 10000 --sizes "1000 10000 100000"

Each figure was measured side by side in one run (agent and bare fetch alternating); the ratio is
what this prints first, the times only beside it.
"""
import argparse
import glob
import json
import os
import sys

ENUM_TARGET = 1.25
GI_TARGET_MS = 1.0
CONCURRENCY_TARGET = 8.0
FLAT_STEP = 1.5   # growth of the cost per object over a tenfold step; quadratic would be 10
PER_DISK_US = 5.0 # the disk extent's cost beyond the fetch, per disk, at every size
OBJECT_TARGET_US = 2.0
REPS = {}         # run name -> its single repetitions


def load(results):
    """run name -> the median record (or the single run), errors kept as such."""
    runs = {}
    for path in glob.glob(os.path.join(results, "bench-*.json")):
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            name = b.get("run_name", b["name"]).replace("/manual_time", "")
            name = name.split("/iterations:")[0]
            agg = b.get("aggregate_name")
            if b.get("error_occurred"):
                runs.setdefault(name, {"error": b.get("error_message", "failed")})
                continue
            if agg is None:
                REPS.setdefault(name, []).append(b)
            if agg in (None, "median"):
                if agg == "median" or name not in runs or "error" in runs[name]:
                    runs[name] = b
    return runs


def spread(name):
    """The spread of a figure over every pair of every repetition, and the load it ran under."""
    reps = [r for r in REPS.get(name, []) if "ratio_min" in r]
    if not reps:
        return ""
    mins = min(r["ratio_min"] for r in reps)
    medians = sorted(r["ratio_median"] for r in reps)
    pairs = sum(int(r.get("pairs", 0)) for r in reps)
    loads = [r["load1"] for r in reps if r.get("load1", -1) >= 0]
    text = "\n      spread: min %.2f, median %.2f over %d pairs" % (mins, medians[len(medians) // 2], pairs)
    if loads:
        text += "; load average %.1f to %.1f" % (min(loads), max(loads))
    return text


def load_of(r):
    return "; load average %.1f" % r["load1"] if r.get("load1", -1) >= 0 else ""


def verdict(ok):
    return "met" if ok else "MISSED"


def fmt_ms(v):
    return "%.3f ms" % v if v < 10 else "%.1f ms" % v


def main():
    p = argparse.ArgumentParser()
    p.add_argument("results")
    p.add_argument("--main", default="10000")
    p.add_argument("--sizes", default="1000 10000 100000")
    a = p.parse_args()
    runs = load(a.results)
    main_size = a.main
    sizes = [s for s in a.sizes.split() if s]
    missed = []        # the targets
    guides = []        # figures beside them, judged against a guide only
    lines = []

    def out(text=""):
        lines.append(text)

    def get(name):
        return runs.get(name, {"error": "not run"})

    def single(name, label, sink=missed):
        """The record of a figure of one line, or None after printing and noting its error in sink."""
        r = get(name)
        if "error" in r:
            out("  %s" % r["error"])
            sink.append("%s: %s" % (label, r["error"]))
            return None
        return r

    out("== Object layer: one instance of 4 keys and 17 properties built and delivered <= %.1f us =="
        % OBJECT_TARGET_US)
    r = single("objects/%s" % main_size, "object layer")
    if r:
        ok = r["us_per_instance"] <= OBJECT_TARGET_US
        out("  %.2f us per instance (batches of %d)%s  target %s"
            % (r["us_per_instance"], r["instances"], load_of(r), verdict(ok)))
        if not ok:
            missed.append("object layer %.2f us per instance" % r["us_per_instance"])

    out()
    out("== Enumeration overhead (%s disks, %s volumes, one filer): agent / bare <= %.2f =="
        % (main_size, int(main_size) // 5, ENUM_TARGET))
    for name, what in (("enum_disks", "ei KALIX_DiskExtent"), ("enum_quorvels", "ei KALIX_QuorvelExtent")):
        r = get("%s/%s" % (name, main_size))
        if "error" in r:
            out("  %-24s %s" % (what, r["error"]))
            missed.append("%s: %s" % (what, r["error"]))
            continue
        ok = r["ratio"] <= ENUM_TARGET
        out("  %-24s ratio %.2f  (agent %s, bare %s, %d objects)  target %s%s"
            % (what, r["ratio"], fmt_ms(r["agent_ms"]), fmt_ms(r["bare_ms"]), r["objects"], verdict(ok),
               spread("%s/%s" % (name, main_size))))
        if not ok:
            missed.append("%s overhead ratio %.2f" % (what, r["ratio"]))

    out()
    out("== Scaling: cost per object at %s disks (volumes = disks / 5) ==" % ", ".join(sizes))
    out("   disk extents: beyond the fetch = the request's wall time outside the disk fetch it makes, timed")
    out("   inside the request (median of the iterations), per disk; it costs at most %.0f us per disk at every"
        % PER_DISK_US)
    out("   size and is flat: it grows at most %.1fx per tenfold step (a quadratic step would grow it 10x)."
        % FLAT_STEP)
    out("   paired = the median over the pairs of (agent - bare fetch), per object, the two orders averaged,")
    out("   in the requesting thread's processor time and in wall time: the same cost seen from outside,")
    out("   with the filer's noise (its fetch is ten times the agent's cost); the volumes' guide uses the")
    out("   processor figure. The totals beside them are wall means.")
    for name, what in (("enum_disks", "ei KALIX_DiskExtent"), ("enum_quorvels", "ei KALIX_QuorvelExtent")):
        prev = None
        # The disk extents' scaling is a target; the volumes' (a fifth as many objects, each
        # costing the filer six times a disk's) is a guide: its difference is within the fetch's noise.
        sink = missed if name == "enum_disks" else guides
        out("  %s%s" % (what, "" if name == "enum_disks" else "  (guide)"))
        for s in sizes:
            r = get("%s/%s" % (name, s))
            if "error" in r:
                out("    %7s: %s" % (s, r["error"]))
                if not r["error"].startswith("not available"):
                    sink.append("scaling %s at %s: %s" % (what, s, r["error"]))
                prev = None
                continue
            per = r["agent_us_per_object"]
            bare = r["bare_us_per_object"]
            cpu = r["cpu_diff_median_us_per_object"]
            wall = r["diff_median_us_per_object"]
            if name == "enum_disks":
                if "own_us_per_object" not in r:
                    out("    %7s: the fetch inside the request was not timed" % s)
                    sink.append("scaling %s at %s: the fetch inside the request was not timed" % (what, s))
                    prev = None
                    continue
                over = r["own_us_per_object"]
                figure = "beyond the fetch %.2f us/object; paired: processor %.2f, wall %.2f" % (over, cpu, wall)
            else:
                over = cpu
                figure = "beyond the fetch, paired: processor %.2f us/object, wall %.2f" % (cpu, wall)
            step = ""
            if prev is not None:
                growth = over / prev if prev > 0 else float("inf")
                ok = growth <= FLAT_STEP
                step = "  step x%.2f %s" % (growth, verdict(ok))
                if not ok:
                    sink.append("scaling %s: cost beyond the fetch per object grew x%.2f up to %s"
                                % (what, growth, s))
            if name == "enum_disks":
                ok = over <= PER_DISK_US
                step += "  <= %.0f us %s" % (PER_DISK_US, verdict(ok))
                if not ok:
                    missed.append("scaling %s at %s: %.2f us per disk beyond the fetch" % (what, s, over))
            out("    %7s: %s%s  (agent %.2f, bare %.2f us/object, agent/bare %.2f)"
                % (s, figure, step, per, bare, r["ratio"]))
            prev = over

    out()
    out("== Fixed cost per request: gi KALIX_StorageSystem against one bare system-get-info; difference < %.0f ms =="
        % GI_TARGET_MS)
    out("   difference = the median over the pairs of (agent - bare round trip), the two orders averaged")
    r = single("gi_system/%s" % main_size, "gi")
    if r:
        diff = r["diff_median_ms"]
        ok = diff < GI_TARGET_MS
        out("  ratio %.2f  difference %.3f ms  (agent %s, bare %s, means; difference of the means %.3f ms)  target %s%s"
            % (r["ratio"], diff, fmt_ms(r["agent_ms"]), fmt_ms(r["bare_ms"]), r["diff_ms"], verdict(ok),
               spread("gi_system/%s" % main_size)))
        if not ok:
            missed.append("gi fixed cost %.3f ms over the bare round trip" % diff)

    out()
    out("== Association walk: storage system -> pools -> extents, against the sum of the bare fetches ==")
    r = single("walk_system_pools_extents/%s" % main_size, "walk", guides)
    if r:
        ok = r["ratio"] <= ENUM_TARGET
        out("  ratio %.2f  (agent %s, bare sum %s, %d objects)  guide <= %.2f %s%s"
            % (r["ratio"], fmt_ms(r["agent_ms"]), fmt_ms(r["bare_ms"]), r["objects"], ENUM_TARGET, verdict(ok),
               spread("walk_system_pools_extents/%s" % main_size)))
        if not ok:
            guides.append("association walk ratio %.2f" % r["ratio"])

    out()
    out("== Concurrency: 16 client threads against one thread; >= %.0fx the throughput =="
        % CONCURRENCY_TARGET)
    disks_size = "1000" if "1000" in sizes else main_size
    for name, what, size in (("concurrency_pools", "ei KALIX_ConcretePool", main_size),
                             ("concurrency_disks", "ei KALIX_DiskExtent", disks_size)):
        what = "%s (%s disks)" % (what, size)
        name = "%s/%s" % (name, size)
        r = get(name)
        if "error" in r:
            out("  %-22s %s" % (what, r["error"]))
            missed.append("concurrency %s: %s" % (what, r["error"]))
            continue
        ok = r["ratio"] >= CONCURRENCY_TARGET
        out("  %-34s ratio %.2f  (agent %.1f/s with one thread, %.1f/s with 16)  target %s%s"
            % (what, r["ratio"], r["agent_ops_1"], r["agent_ops_n"], verdict(ok), spread(name)))
        out("  %-34s the bare fetch alike: ratio %.2f  (%.1f/s, %.1f/s)"
            % ("", r["bare_ratio"], r["bare_ops_1"], r["bare_ops_n"]))
        if not ok:
            missed.append("concurrency %s ratio %.2f" % (what, r["ratio"]))

    out()
    out("== Memory: peak resident memory added by the large enumeration, per object ==")
    mem = {}
    path = os.path.join(a.results, "memory.jsonl")
    if os.path.exists(path):
        for line in open(path):
            line = line.strip()
            if line:
                m = json.loads(line)
                mem[(m["class"], m["mode"])] = m
    for cls in ("KALIX_DiskExtent", "KALIX_QuorvelExtent"):
        ag, ba = mem.get((cls, "agent")), mem.get((cls, "bare"))
        if not ag or "error" in ag or not ba or "error" in ba:
            why = (ag or {}).get("error") or (ba or {}).get("error") or "not run"
            model = {"KALIX_DiskExtent": "libdiskextentmodel.so",
                     "KALIX_QuorvelExtent": "libquorvelextentmodel.so"}[cls]
            if not os.path.exists(os.path.join(os.environ.get("KALIX_PROVIDER_DIR", ""), model)):
                why = "not available: %s not built" % model
            out("  %-20s %s" % (cls, why))
            continue
        pa = (ag["peak_kib"] - ag["rss_before_kib"]) / max(ag["objects"], 1)
        pb = (ba["peak_kib"] - ba["rss_before_kib"]) / max(ba["objects"], 1)
        out("  %-20s ratio %.2f  (agent %.2f KiB/object, bare %.2f KiB/object, %d objects; agent peak %.1f MiB)"
            % (cls, pa / pb if pb > 0 else 0, pa, pb, ag["objects"], ag["peak_kib"] / 1024))

    def command_figure(file, heading):
        """The record of a figure of whole commands, under its heading; None when it was not run."""
        path = os.path.join(a.results, file)
        if not os.path.exists(path):
            return None
        out()
        out(heading)
        return json.load(open(path))

    c = command_figure("command.json",
                       "== Whole command: kalix-cimom ei KALIX_DiskExtent against a process making the bare fetch ==")
    if c is not None and c.get("ok"):
        out("  ratio %.2f  (kalix-cimom %.2f s, bare process %.2f s; process start and printing included)"
            % (c["agent_s"] / c["bare_s"], c["agent_s"], c["bare_s"]))
    elif c is not None:
        out("  a run failed")

    c = command_figure("openpegasus.json",
                       "== Under OpenPegasus: wbemcli ei KALIX_DiskExtent against a process making the bare fetch ==")
    if c is not None and c.get("ok"):
        out("  ratio %.2f  (wbemcli through OpenPegasus %.2f s, bare process %.2f s, %d objects; "
            "process start, CIM-XML and printing included)"
            % (c["agent_s"] / c["bare_s"], c["agent_s"], c["bare_s"], c["objects"]))
        out("      spread: min %.2f, median %.2f over %d pairs; load average %.1f to %.1f"
            % (c["ratio_min"], c["ratio_median"], c["pairs"], c["load_min"], c["load_max"]))
    elif c is not None:
        why = c.get("error") or "; ".join(c.get("failures", [])) or "a run failed"
        out("  not measured: %s" % why)
        missed.append("OpenPegasus figure: %s" % why)

    out()
    if missed:
        out("Targets missed or figures unavailable (%d):" % len(missed))
        for m in missed:
            out("  - " + m)
    else:
        out("Every target met.")
    if guides:
        out("Guides missed or unavailable (%d), beside the targets:" % len(guides))
        for m in guides:
            out("  - " + m)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
