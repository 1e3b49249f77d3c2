#!/usr/bin/env python3
"""Writes a simulator world with one large filer, for the benchmarks.

    gen_world.py --disks N [--volumes M] [--aggregates A] [--system-name NAME]
                 [--user U --password P] OUT

The filer carries N disks (nine in ten in RAID groups of up to 16 disks, the
rest spares), A aggregates (default N / 100) with one plex each, and M
flexible volumes (default N / 5) spread round robin over the aggregates, the
first of them the root volume. The system name defaults to "localhost": the
agent resolves the system's name on every storage-system request, and a name
the hosts file answers keeps the resolver's own latency out of the figures.
Everything is derived from the counts, so the
same arguments always give the same world; nothing random, nothing committed.
"""
import argparse
import json
import sys

GIB = 1 << 30
DISK_BYTES = 300 * GIB
DISK_USED = 288 * GIB          # right-sized
RAID_GROUP = 16


def uuid_for(kind: int, n: int) -> str:
    # Stable, distinct UUID-shaped texts: kind picks the first field.
    return "%08x-%04x-11de-9e7a-%012x" % (0x5a000000 + kind, n >> 16 & 0xFFFF, n)


def disk_name(i: int) -> str:
    # Adapter, shelf, bay: 4 adapters, 100 shelves each, 24 bays a shelf.
    adapter = "0" + "abcd"[i % 4]
    rest = i // 4
    return "%s.%d.%d" % (adapter, rest // 24 + 1, rest % 24)


def build(disks: int, volumes: int, aggregates: int, system_name: str, user: str,
          password: str) -> dict:
    if disks < 1 or aggregates < 1 or volumes < 1:
        raise SystemExit("gen_world: counts must be positive")
    spares = disks // 10
    members = disks - spares
    if members < aggregates * 3:
        raise SystemExit("gen_world: too few disks for %d aggregates" % aggregates)

    names = [disk_name(i) for i in range(disks)]
    disk_list = []
    aggr_list = []
    pos = 0
    for a in range(aggregates):
        share = members // aggregates + (1 if a < members % aggregates else 0)
        mine = names[pos:pos + share]
        pos += share
        groups = []
        for g in range(0, len(mine), RAID_GROUP):
            groups.append({"name": "/aggr%d/plex0/rg%d" % (a, g // RAID_GROUP),
                           "disks": mine[g:g + RAID_GROUP]})
            for k, d in enumerate(mine[g:g + RAID_GROUP]):
                role = "dparity" if k == 0 else "parity" if k == 1 else "data"
                disk_list.append({"name": d, "raid-type": role,
                                  "physical-space": DISK_BYTES, "used-space": DISK_USED,
                                  "rpm": 15000, "type": "SAS", "firmware-revision": "NA04",
                                  "vendor-id": "SEAGATE", "serial-number": "3KS%07d" % len(disk_list),
                                  "model": "X279_HVIPC288F15"})
        data_disks = sum(max(len(g["disks"]) - 2, 0) for g in groups)
        total = data_disks * DISK_USED
        aggr_list.append({"name": "aggr%d" % a, "uuid": uuid_for(1, a), "raid-type": "raid_qx",
                          "size-total": total, "size-used": total // 3,
                          "plexes": [{"name": "/aggr%d/plex0" % a, "raid-groups": groups}]})
    for d in names[pos:]:
        disk_list.append({"name": d, "raid-state": "spare", "physical-space": DISK_BYTES,
                          "used-space": DISK_USED, "rpm": 15000, "type": "SAS",
                          "firmware-revision": "NA04", "vendor-id": "SEAGATE",
                          "serial-number": "3KS%07d" % len(disk_list), "model": "X279_HVIPC288F15"})

    vol_list = []
    for v in range(volumes):
        a = v % aggregates
        size = (100 + v % 400) * GIB
        vol_list.append({"name": "vol0" if v == 0 else "vol%d" % v, "uuid": uuid_for(2, v),
                         "type": "flex", "aggregate": "aggr%d" % a, "is-root": v == 0,
                         "size-total": size, "size-used": size // 4})

    filer = {
        "id": "bench", "port": 0, "tls": False, "user": user, "password": password,
        "system": {
            "system-id": "0151700001", "system-name": system_name,
            "system-serial-number": "7001234", "system-model": "KX6080", "vendor-id": "KALIX",
            "system-machine-type": "KX6080", "system-revision": "C1",
            "cpu-processor-type": "x86_64", "number-of-processors": 16, "memory-size": 65536,
            "supports-raid-array": True,
        },
        "version": "KalixOS Release 7.3.3: Thu Mar 12 02:14:31 PDT 2009",
        "kalixi_version": {"major": 1, "minor": 7},
        "aggregates": aggr_list,
        "volumes": vol_list,
        "disks": disk_list,
        "licenses": ["iscsi", "fcp", "nfs", "cifs", "snapmirror"],
        "faults": {},
    }
    return {"filers": [filer]}


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--disks", type=int, required=True)
    p.add_argument("--volumes", type=int)
    p.add_argument("--aggregates", type=int)
    p.add_argument("--system-name", default="localhost")
    p.add_argument("--user", default="root")
    p.add_argument("--password", default="bench-pw")
    p.add_argument("out")
    a = p.parse_args()
    volumes = a.volumes if a.volumes is not None else max(a.disks // 5, 1)
    aggregates = a.aggregates if a.aggregates is not None else max(a.disks // 100, 1)
    world = build(a.disks, volumes, aggregates, a.system_name, a.user, a.password)
    with open(a.out, "w") as f:
        json.dump(world, f, separators=(",", ":"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
