#!/usr/bin/env bash
# The demo: the system against the built-in simulated filers.
#
# Starts the filer simulator on the demo world, registers its filers through
# KALIX_FilerData with kalix-cimom, lists them, and shows what the provider
# libraries built so far serve. Everything it writes lives in one temporary
# directory, removed at the end; the simulator is stopped on every exit.
#
#   tools/demo.sh [BUILD_DIR] [WORLD_FILE]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(cd "${1:-$ROOT/build}" && pwd)
WORLD=${2:-$ROOT/platform/filersim/worlds/demo.json}
BIN=$BUILD_DIR/bin
LIB=$BUILD_DIR/lib

for need in "$BIN/kalix-filersim" "$BIN/kalix-cimom" "$BIN/kalix-dnsstub" "$LIB/libKALIX_FilerData.so"; do
  if [ ! -e "$need" ]; then
    echo "demo: $need is missing; run 'make build' first" >&2
    exit 1
  fi
done

if [ ! -f "$WORLD" ]; then
  echo "demo: world file $WORLD not found" >&2
  exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kalix-demo.XXXXXX")
export KALIX_DATA_DIR=$WORK
export KALIX_TLS_CA_FILE=$WORK/simulator-ca.pem
# The demo talks to this machine only: traps on a free loopback port, name queries to a
# name server of its own.
export KALIX_TRAP_ADDRESS=127.0.0.1 KALIX_TRAP_PORT=0
# A sanitized build dlopens by bare name through libasan, whose search path is not ours.
export LD_LIBRARY_PATH=$LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
SIM_PID=
DNS_PID=

cleanup() {
  local rc=$?
  for pid in "$SIM_PID" "$DNS_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$WORK"
  if [ $rc -ne 0 ]; then
    echo
    echo "demo: stopped after an error (exit status $rc)" >&2
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

heading() {
  echo
  echo "== $* =="
}

cimom() {
  "$BIN/kalix-cimom" --log-level 0 "$@"
}

# ---------------------------------------------------------------------------
heading "Starting the simulated storage systems"
"$BIN/kalix-filersim" --world "$WORLD" --ca-out "$KALIX_TLS_CA_FILE" \
  >"$WORK/simulator.out" 2>"$WORK/simulator.err" &
SIM_PID=$!

# The filers' management addresses, user names, passwords and transports, as the world gives them.
python3 - "$WORLD" >"$WORK/filers.tsv" <<'EOF'
import json, sys
with open(sys.argv[1]) as f:
    world = json.load(f)
for filer in world["filers"]:
    name = filer.get("system", {}).get("system-name", filer["id"])
    transport = "HTTPS" if filer.get("tls") else "HTTP"
    print("\t".join([filer["id"], name, filer["user"], filer["password"], transport]))
EOF
expected=$(wc -l <"$WORK/filers.tsv")

for _ in $(seq 1 100); do
  ready=$(grep -c '^ready ' "$WORK/simulator.out" || true)
  [ "$ready" -ge "$expected" ] && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "demo: the simulator did not start:" >&2
    cat "$WORK/simulator.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ "$ready" -lt "$expected" ]; then
  echo "demo: the simulator did not get ready in time" >&2
  exit 1
fi
while IFS=$'\t' read -r id name user _ transport; do
  port=$(awk -v id="$id" '$1 == "ready" && $2 == id { print $3 }' "$WORK/simulator.out")
  printf '  %-12s answers on 127.0.0.1 port %-5s (%s, user %s)\n' "$name" "$port" "$transport" "$user"
done <"$WORK/filers.tsv"

# The name server of the demo: each system name has a PTR record with its full name.
ptrs=()
while IFS=$'\t' read -r _ name _ _ _; do
  ptrs+=(--ptr "$name=$name.storage.example")
done <"$WORK/filers.tsv"
"$BIN/kalix-dnsstub" "${ptrs[@]}" >"$WORK/dns.out" 2>"$WORK/dns.err" &
DNS_PID=$!
for _ in $(seq 1 50); do
  grep -q '^ready ' "$WORK/dns.out" && break
  sleep 0.1
done
dns_port=$(awk '$1 == "ready" { print $2 }' "$WORK/dns.out")
if [ -z "$dns_port" ]; then
  echo "demo: the name server did not start:" >&2
  cat "$WORK/dns.err" >&2
  exit 1
fi
export KALIX_DNS_SERVER=127.0.0.1:$dns_port
echo "  names resolve through the demo's name server on 127.0.0.1 port $dns_port"

# ---------------------------------------------------------------------------
heading "Registering the storage systems (KALIX_FilerData, create instance)"
echo "Each registration logs in to the storage system and learns its system ID."
while IFS=$'\t' read -r id name user password transport; do
  port=$(awk -v id="$id" '$1 == "ready" && $2 == id { print $3 }' "$WORK/simulator.out")
  printf '  %-12s ' "$name"
  # The password goes in on standard input: an argument would show in the process list.
  printf '%s\n' "$password" | cimom ci "KALIX_FilerData.hostName=\"127.0.0.1\",port=$port" \
    "userName=string:$user" "password=string@-" \
    "comMechanism=string:$transport" "corvexDevice=uint32:0" >"$WORK/created.out"
  echo "registered as $(cat "$WORK/created.out")"
done <"$WORK/filers.tsv"

# ---------------------------------------------------------------------------
heading "Managed storage systems (KALIX_FilerData, enumerate instances)"
cimom ei KALIX_FilerData | tee "$WORK/filers.mof"

heading "Passwords stay hidden"
leaked=0
while IFS=$'\t' read -r _ name _ password _; do
  if grep -qF -- "$password" "$WORK/filers.mof" "$KALIX_DATA_DIR"/filers.dat*; then
    echo "  $name: its password was shown or stored in the clear!" >&2
    leaked=1
  fi
done <"$WORK/filers.tsv"
if [ $leaked -ne 0 ]; then
  exit 1
fi
echo "  No password appears in the listing above, and the filer file holds the"
echo "  registrations sealed (mode $(stat -c %a "$KALIX_DATA_DIR/filers.dat"))."

# ---------------------------------------------------------------------------
# What the providers built so far serve: a class is shown once its provider library and
# its model library (lib<class>model.so) exist.
# The model library of a class: lib<class>model.so, but for the classes whose model is
# named apart.
model_of() {
  case $1 in
    KALIX_LocalFS) echo liblocalfilesystemmodel.so ;;
    KALIX_FSSetting) echo libfilesystemsettingmodel.so ;;
    *) local base=${1#KALIX_}; echo "lib${base,,}model.so" ;;
  esac
}

show_class() {
  local class=$1 title=$2
  shift 2
  local model
  model=$(model_of "$class")
  if [ -e "$LIB/lib$class.so" ] && [ -e "$LIB/$model" ]; then
    heading "$title ($class)"
    cimom ei "$class" "$@"
  fi
}

show_class KALIX_StorageSystem "Storage systems"
show_class KALIX_DiskExtent "Disks of the storage systems"
show_class KALIX_ConcretePool "Storage pools"
show_class KALIX_QuorvelExtent "Flexible volumes"
show_class KALIX_StorageVolume "Volumes (LUNs)"
show_class KALIX_LocalFS "Local file systems" --property-list Name,Root,FileSystemSize,AvailableSpace,ReadOnly
show_class KALIX_Qtree "Qtrees of the file systems"
show_class KALIX_FileShare "CIFS shares and NFS exports" --property-list InstanceID,ElementName,Path,ProtocolType

# Association walks: shown once the association provider exists.
show_association() {
  local assoc=$1 title=$2 source=$3 target=$4
  if [ -e "$LIB/lib$assoc.so" ] && [ -e "$LIB/lib$source.so" ] && [ -e "$LIB/$(model_of "$target")" ]; then
    heading "$title ($assoc)"
    cimom ein "$source" | while read -r path; do
      [ -n "$path" ] || continue
      echo "-- from $path"
      cimom ain "$path" --assoc-class "$assoc"
    done
  fi
}

show_association KALIX_HostedConcretePool "Pools of each storage system" KALIX_StorageSystem KALIX_ConcretePool
show_association KALIX_StorageSystemQuorvelExtent "Flexible volumes of each storage system" KALIX_StorageSystem KALIX_QuorvelExtent

# The block structure, walked from each pool and from one storage system.
have() {
  local lib
  for lib in "$@"; do
    [ -e "$LIB/lib$lib.so" ] || return 1
  done
}

# Prints "  <label>" per object of a kalix-cimom --json answer: the property or key named.
objects() {
  python3 -c '
import json, sys
field, label = sys.argv[1], sys.argv[2]
answer = json.load(sys.stdin)
for o in answer["objects"]:
    values = o.get("properties") or o.get("keys") or {}
    value = (values.get(field) or {}).get("value")
    print("  " + label.format(value=value, **{k: (v or {}).get("value") for k, v in values.items()}))
if not answer["objects"]:
    print("  (none)")
' "$@"
}

if have KALIX_ConcretePool KALIX_ConcreteQuorvelComponent KALIX_VolumeAllocatedFromPool concretepoolmodel \
     quorvelextentmodel storagevolumemodel; then
  heading "Each pool's flexible volumes and the LUNs that take space from it"
  echo "(KALIX_ConcreteQuorvelComponent and KALIX_VolumeAllocatedFromPool, from each KALIX_ConcretePool)"
  cimom ein KALIX_ConcretePool | while read -r pool; do
    [ -n "$pool" ] || continue
    echo "-- pool $pool"
    echo " flexible volumes:"
    cimom ai "$pool" --assoc-class KALIX_ConcreteQuorvelComponent --json | objects Name "{value} ({DeviceID})"
    echo " LUNs allocated from it, with the bytes each takes from the pool:"
    cimom ai "$pool" --assoc-class KALIX_VolumeAllocatedFromPool --json >"$WORK/luns.json"
    cimom ri "$pool" --result-class KALIX_VolumeAllocatedFromPool --json >"$WORK/space.json"
    python3 - "$WORK/luns.json" "$WORK/space.json" <<'PY'
import json, re, sys
luns = json.load(open(sys.argv[1]))["objects"]
space = {}
for ref in json.load(open(sys.argv[2]))["objects"]:
    props = ref["properties"]
    serial = re.search(r'DeviceID="([^"]*)"', props["Dependent"]["value"])
    if serial:
        space[serial.group(1)] = props.get("SpaceConsumed", {}).get("value")
for lun in luns:
    p = lun["properties"]
    serial = p["DeviceID"]["value"]
    print("  %-28s %-14s %14s bytes" % (p["ElementName"]["value"], serial, space.get(serial)))
if not luns:
    print("  (none)")
PY
  done
fi

if have KALIX_StorageSystem KALIX_StorageSystemPlexExtent KALIX_StorageSystemQuorvelExtent \
     KALIX_SnapshotBasedOnQuorvel storagesystemmodel plexextentmodel snapshotmodel; then
  system=$(cimom ein KALIX_StorageSystem | head -n 1)
  heading "Plexes of one storage system (KALIX_StorageSystemPlexExtent)"
  echo "-- from $system"
  cimom ai "$system" --assoc-class KALIX_StorageSystemPlexExtent --json |
    objects Name "{value}: {ExtentStripeLength} RAID group(s), package redundancy {PackageRedundancy}, health {HealthState}"
  heading "Snapshots of its flexible volumes (KALIX_StorageSystemQuorvelExtent, KALIX_SnapshotBasedOnQuorvel)"
  cimom ain "$system" --assoc-class KALIX_StorageSystemQuorvelExtent | while read -r volume; do
    [ -n "$volume" ] || continue
    echo "-- from $volume"
    cimom ai "$volume" --assoc-class KALIX_SnapshotBasedOnQuorvel --json |
      objects Name "{value} of {Volume}: {BlockSize} bytes of its own, accessed at {AccessTime}"
  done
fi
show_association KALIX_HostedFS "File systems of each storage system" KALIX_StorageSystem KALIX_LocalFS

# The setting a new file system would get: CreateGoalSettings without a template answers the
# filer's default file system setting.
if have KALIX_FSCapabilities fscapabilitiesmodel filesystemsettingmodel; then
  caps=$(cimom ein KALIX_FSCapabilities | head -n 1)
  heading "The goal setting of a new file system (KALIX_FSCapabilities.CreateGoalSettings)"
  echo "-- on $caps, without a template"
  cimom cm "$caps" CreateGoalSettings --json | python3 -c '
import json, sys
a = json.load(sys.stdin)
print("  returned %s, status %s" % ((a.get("returnValue") or {}).get("value"), a["rc"]))
goals = (a.get("outArgs", {}).get("SupportedGoalSettings") or {}).get("value") or []
for g in goals:
    p = g["properties"]
    print("  %s: %s, file system type %s, copy target %s" % tuple(
        (p.get(n) or {}).get("value") for n in ("InstanceID", "ElementName", "ActualFileSystemType", "CopyTarget")))
sys.exit(0 if a["rc"] == 0 and goals else 1)
'
fi

# Quotas as a client walks them: from each file system to its quota entries and their limits,
# and from each entry to the views of the volume it applies to.
if have KALIX_LocalFS KALIX_FSQuotaAppliesToElement localfilesystemmodel fsqconfigentrymodel; then
  heading "Quota entries of each file system and the elements they apply to (KALIX_FSQuotaAppliesToElement)"
  cimom ein KALIX_LocalFS | while read -r fs; do
    [ -n "$fs" ] || continue
    echo "-- file system $fs"
    cimom ai "$fs" --assoc-class KALIX_FSQuotaAppliesToElement --json | python3 -c '
import json, sys
kinds = {2: "user", 3: "group", 4: "tree", 5: "user in qtree", 6: "group in qtree"}
def limits(v):
    return "/".join("-" if x is None else str(x) for x in (v or [None, None]))
entries = json.load(sys.stdin)["objects"]
for e in entries:
    p = {k: (v or {}).get("value") for k, v in e["properties"].items()}
    print("  %s: %s%s%s, hard disk/files %s, soft %s" % (
        p.get("InstanceID"), kinds.get(p.get("QuotaType"), p.get("QuotaType")),
        " " + p["PrincipalID"] if p.get("PrincipalID") else "", " on " + p["TreeName"] if p.get("TreeName") else "",
        limits(p.get("HardLimit")), limits(p.get("SoftLimit"))))
if not entries:
    print("  (none)")
'
    cimom ain "$fs" --assoc-class KALIX_FSQuotaAppliesToElement | while read -r entry; do
      [ -n "$entry" ] || continue
      echo "   $entry applies to:"
      cimom ain "$entry" --assoc-class KALIX_FSQuotaAppliesToElement | sed 's/^/     /'
    done
  done
fi

# Capacity as a client reads it: the storage system's record and each of its pools' records,
# walked from the elements, with what the parts leave of the raw bytes: the demo world's
# aggregates hold space outside their volumes, right-sizing losses and a broken disk.
if have KALIX_SystemCapacityUtilization KALIX_CPCapacityUtilizationDrilldown capacityutilizationmodel \
     storagesystemmodel concretepoolmodel; then
  system=$(cimom ein KALIX_StorageSystem | head -n 1)
  heading "Capacity of one storage system and its pools (KALIX_SystemCapacityUtilization, KALIX_CPCapacityUtilizationDrilldown)"
  echo "-- from $system"
  filer=$(sed -n 's/.*Name="KALIX:\([^"]*\)".*/\1/p' <<<"$system")
  cimom ai "$system" --assoc-class KALIX_SystemCapacityUtilization --json >"$WORK/capacity.0.json"
  n=0
  while read -r pool; do
    case "$pool" in *"KALIX:$filer:"*) ;; *) continue ;; esac
    n=$((n + 1))
    cimom ai "$pool" --assoc-class KALIX_CPCapacityUtilizationDrilldown --json >"$WORK/capacity.$n.json"
  done < <(cimom ein KALIX_ConcretePool)
  # The parts never claim more than the disks give.
  python3 - "$WORK"/capacity.*.json <<'PY' || exit 1
import json, sys
parts = ["SpareBytes", "RAIDOverheadBytes", "SnapshotAreaBytes", "LUNBytes", "FilesBytes", "FreeBytes"]
bad = 0
for name in sys.argv[1:]:
    for o in json.load(open(name))["objects"]:
        p = {k: int(v["value"]) for k, v in o["properties"].items() if k.endswith(("Bytes", "Disks"))}
        ident = o["properties"]["InstanceID"]["value"]
        print("  %s" % ident)
        print("    raw %d; spare %d (%d disks) + RAID overhead %d + snapshot reserve %d"
              % (p["RawBytes"], p["SpareBytes"], p["SpareDisks"], p["RAIDOverheadBytes"],
                 p["SnapshotAreaBytes"]))
        print("        + LUN %d (%d occupied) + files %d + free %d"
              % (p["LUNBytes"], p["LUNOccupiedBytes"], p["FilesBytes"], p["FreeBytes"]))
        total = sum(p[k] for k in parts)
        print("        = %d; raw %s %d" % (total, "less them" if total <= p["RawBytes"] else "exceeded by",
                                             abs(p["RawBytes"] - total)))
        if total > p["RawBytes"]:
            bad = 1
sys.exit(bad)
PY
fi

# The network side: ports, addresses and the endpoints of the file and block services.
if have KALIX_EthernetPort KALIX_IPProtocolEndPoint KALIX_TCPProtocolEndpoint ethernetportmodel \
     ipprotocolendpointmodel tcpprotocolendpointmodel; then
  heading "Network ports of each storage system (KALIX_EthernetPort)"
  cimom ei KALIX_EthernetPort --json |
    objects DeviceID "{SystemName} {value}: MAC {PermanentAddress}, port type {PortType}, status {OperationalStatus}"
  heading "Their addresses (KALIX_IPProtocolEndPoint)"
  cimom ei KALIX_IPProtocolEndPoint --json | objects Name "{SystemName} {value}, mask {SubnetMask}"
  heading "TCP endpoints: NFS, CIFS and one per iSCSI portal (KALIX_TCPProtocolEndpoint)"
  cimom ei KALIX_TCPProtocolEndpoint --json | objects Name "{SystemName} {value}"
fi
show_class KALIX_CIFSProtocolEndpoint "CIFS service endpoints"
show_class KALIX_NFSProtocolEndpoint "NFS service endpoints"
if have KALIX_iSCSINode KALIX_iSCSIProtocolEndpoint KALIX_iSCSICapabilities iscsinodemodel \
     iscsiprotocolendpointmodel iscsicapabilitiesmodel; then
  heading "iSCSI target node of each storage system (KALIX_iSCSINode)"
  cimom ei KALIX_iSCSINode --json | objects DeviceID "{SystemName} {value}, health {HealthState}"
  heading "iSCSI endpoints, one per portal group tag (KALIX_iSCSIProtocolEndpoint)"
  cimom ei KALIX_iSCSIProtocolEndpoint --json | objects Name "{SystemName} {value}, identifier {Identifier}"
  heading "iSCSI versions supported (KALIX_iSCSICapabilities)"
  cimom ei KALIX_iSCSICapabilities --json |
    objects InstanceID "{value}: {ElementName}, versions {MinimumSpecificationVersionSupported} to {MaximumSpecificationVersionSupported}"
fi
for proto in CIFS NFS iSCSI; do
  show_association "KALIX_EthernetPort${proto}Implementation" "$proto endpoints of each port" \
    KALIX_EthernetPort "KALIX_${proto}ProtocolEndpoint"
done

# Open iSCSI sessions with their connections, statistics and the negotiable settings, and
# the walk endpoint -> session -> connection.
if have KALIX_iSCSISession KALIX_iSCSIConnection KALIX_iSCSISessionStatistics KALIX_iSCSISessionSettings \
     KALIX_iSCSIConnectionSettings KALIX_iSCSIEndpointSession iscsisessionmodel iscsiconnectionmodel \
     iscsisessionstatisticsmodel iscsisessionsettingsmodel iscsiconnectionsettingsmodel; then
  heading "Open iSCSI sessions (KALIX_iSCSISession)"
  cimom ei KALIX_iSCSISession --json | objects InstanceID "{value}: initiator {ElementName}, TSIH {TSIH}, {CurrentConnections} connection(s)"
  heading "Their connections (KALIX_iSCSIConnection)"
  cimom ei KALIX_iSCSIConnection --json |
    objects InstanceID "{value}: CID {ConnectionID}, header digest {HeaderDigestMethod}, data digest {DataDigestMethod}"
  heading "Session statistics (KALIX_iSCSISessionStatistics)"
  cimom ei KALIX_iSCSISessionStatistics --json |
    objects InstanceID "{ElementName}: {CommandPDUsTransferred} command PDUs, {BytesTransmitted} bytes sent, {BytesReceived} received"
  heading "Session settings of each node (KALIX_iSCSISessionSettings)"
  cimom ei KALIX_iSCSISessionSettings --json |
    objects ElementName "{value}: {MaxConnectionsPerSession} connection(s) per session, first burst {MaxUnsolicitedFirstDataBurstLength}"
  heading "Connection settings of each portal (KALIX_iSCSIConnectionSettings)"
  cimom ei KALIX_iSCSIConnectionSettings --json |
    objects ElementName "{value}: authentication {PrimaryAuthenticationMethod}, receive segment {MaxReceiveDataSegmentLength}"
  heading "Walk: iSCSI endpoint -> session -> connection (KALIX_iSCSIEndpointSession)"
  connections=$(cimom ein KALIX_iSCSIConnection)
  cimom ein KALIX_iSCSIProtocolEndpoint | while read -r endpoint; do
    [ -n "$endpoint" ] || continue
    echo "-- endpoint $endpoint"
    cimom ain "$endpoint" --assoc-class KALIX_iSCSIEndpointSession | while read -r session; do
      [ -n "$session" ] || continue
      echo "   session $session"
      # A connection's ID holds its session's TSIH and index: <cid>:<tsih>:<index>:<n>.
      local_name=${session#*InstanceID=\"}; local_name=${local_name%\"*}
      filer=$(printf '%s' "$local_name" | cut -d: -f1-2); rest=${local_name#"$filer:"}
      tsih=${rest%%+*}; index=${rest##*+}
      printf '%s\n' "$connections" | grep -F "\"$filer:" | grep -E ":${tsih}:${index}:[0-9]+\"\$" |
        sed 's/^/      connection /' || true
    done
  done
fi

# Disks: each drive with the package that realizes it and the firmware it runs; the
# primordial pools of spare, present and other disks, and the pools allocated from them.
if have KALIX_DiskDrive KALIX_DiskRealizes KALIX_DiskSoftwareIdentity KALIX_DiskPrimordialPool \
     KALIX_PoolAllocatedFromDiskPool diskdrivemodel diskphysicalpackagemodel disksoftwaremodel \
     diskprimordialpoolmodel concretepoolmodel; then
  heading "Disk drives with their packages and firmware (KALIX_DiskRealizes, KALIX_DiskSoftwareIdentity)"
  cimom ein KALIX_DiskDrive | while read -r drive; do
    [ -n "$drive" ] || continue
    cimom gi "$drive" --json >"$WORK/drive.json"
    cimom ai "$drive" --assoc-class KALIX_DiskRealizes --json >"$WORK/package.json"
    cimom ai "$drive" --assoc-class KALIX_DiskSoftwareIdentity --json >"$WORK/firmware.json"
    python3 - "$WORK/drive.json" "$WORK/package.json" "$WORK/firmware.json" <<'PY'
import json, sys
def first(name):
    objects = json.load(open(name))["objects"]
    return {k: (v or {}).get("value") for k, v in objects[0]["properties"].items()} if objects else {}
d, p, f = (first(n) for n in sys.argv[1:4])
print("  %-8s %-16s type %s/%s %6s rpm health %-3s  %s %s (serial %s)  firmware %s" % (
    d.get("Name"), d.get("SystemName"), d.get("DiskType"), d.get("InterconnectType"), d.get("RPM"),
    d.get("HealthState"), p.get("Manufacturer"), p.get("Model"), p.get("SerialNumber"),
    f.get("VersionString")))
PY
  done
  heading "Primordial pools and the pools allocated from them (KALIX_PoolAllocatedFromDiskPool)"
  cimom ei KALIX_DiskPrimordialPool --json | python3 -c '
import json, sys
for o in json.load(sys.stdin)["objects"]:
    p = o["properties"]
    print(p["InstanceID"]["value"] + "\t" + p["ElementName"]["value"] + "\t" + str(p["TotalManagedSpace"]["value"]))
' | while IFS=$'\t' read -r id name total; do
    echo "-- $id: $name, $total bytes"
    cimom ri "KALIX_DiskPrimordialPool.InstanceID=\"$id\"" --result-class KALIX_PoolAllocatedFromDiskPool \
      --json | python3 -c '
import json, re, sys
objects = json.load(sys.stdin)["objects"]
for o in objects:
    p = o["properties"]
    pool = re.search(r"InstanceID=\"([^\"]*)\"", p["Dependent"]["value"]).group(1)
    print("   pool %-24s takes %s bytes of its disks" % (pool, p.get("SpaceConsumed", {}).get("value")))
if not objects:
    print("   (no pools allocated from it)")
'
  done
fi

# Fibre Channel: each filer's target ports and the SCSI endpoints of its initiator and target ports.
if have KALIX_FCTargetPort KALIX_SCSIFCProtocolEndpoint fctargetportmodel scsifcprotocolendpointmodel; then
  heading "FC target ports of each storage system (KALIX_FCTargetPort)"
  cimom ei KALIX_FCTargetPort --json |
    objects DeviceID "{SystemName} {value}: WWPN {PermanentAddress}, {Speed} bit/s, status {OperationalStatus}"
  heading "SCSI FC endpoints of the initiator and target ports (KALIX_SCSIFCProtocolEndpoint)"
  cimom ei KALIX_SCSIFCProtocolEndpoint --json | objects Name "{SystemName} {value}, role {Role}"
fi
show_association KALIX_FCTargetPortImplementation "The endpoint of each FC target port" \
  KALIX_FCTargetPort KALIX_SCSIFCProtocolEndpoint
show_association KALIX_FCInitiatorPortImplementation "The endpoint of each FC initiator port" \
  KALIX_FCInitiatorPort KALIX_SCSIFCProtocolEndpoint
show_association KALIX_StorageSystemSCSIFCController "The FC controller of each storage system" \
  KALIX_StorageSystem KALIX_SCSIFCProtocolController
show_association KALIX_SCSIFCControllerForFCTargetPort "The target ports behind each FC controller" \
  KALIX_SCSIFCProtocolController KALIX_FCTargetPort

# Front-end statistics: the block traffic each node serves, read twice a few seconds apart.
if have KALIX_FrontEndSystemStats frontendsystemstatsmodel nodemodel; then
  heading "Front-end statistics of each node, twice, 3 s apart (KALIX_FrontEndSystemStats)"
  stats() {
    cimom ei KALIX_FrontEndSystemStats --json |
      objects InstanceID "{value}: {KBytesRead} KB read, {KBytesWritten} KB written, {ReadIOs} read bytes, {WriteIOs} written bytes, {TotalIOs} operations"
  }
  stats | tee "$WORK/stats.before"
  sleep 3
  echo "-- 3 s later"
  stats | tee "$WORK/stats.after"
  if cmp -s "$WORK/stats.before" "$WORK/stats.after"; then
    echo "demo: the front-end counters did not grow" >&2
    exit 1
  fi
  show_class KALIX_BackEndSystemStats "Back-end (disk) statistics of each node"
fi

# Block statistics: each filer's statistics collection, one element type at a time and all at
# once, then one LUN's statistics reached from its storage volume.
if have KALIX_BlockStatisticsService blockstatisticsservicemodel; then
  heading "Statistics collections (KALIX_BlockStatisticsService.GetStatisticsCollection)"
  echo "Each line: InstanceID;element type;StatisticTime;the counters the type's manifest includes."
  # One call: its lines and return value, or its failure (a failing statistics model fails the
  # whole call). Arguments after the title are the call's.
  collection() {
    local title=$1
    shift
    echo "-- $title"
    if ! cimom cm "$service" GetStatisticsCollection "$@" --json </dev/null >"$WORK/collection.json" \
         2>"$WORK/collection.err"; then
      echo "   failed: $(cat "$WORK/collection.err")"
      return 1
    fi
    python3 - "$WORK/collection.json" <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))
lines = ((a.get("outArgs") or {}).get("Statistics") or {}).get("value") or []
for line in lines:
    print("   " + line.rstrip("\n"))
print("   %d lines, returned %s" % (len(lines), (a.get("returnValue") or {}).get("value")))
PY
  }
  answered=0
  cimom ein KALIX_BlockStatisticsService >"$WORK/statservices.txt"
  while read -r service; do
    [ -n "$service" ] || continue
    echo "-- on $service"
    for type in "3 front-end systems" "5 back-end systems" "6 front-end ports" "8 volumes" "9 extents" \
                "10 disk drives"; do
      collection "element type ${type%% *}: ${type#* }" "ElementTypes=uint16[]:${type%% *}" && answered=$((answered + 1))
    done
    collection "every element type" "ElementTypes=uint16[]:3,5,6,8,9,10" && answered=$((answered + 1))
  done <"$WORK/statservices.txt"
  if [ "$answered" -eq 0 ]; then
    echo "demo: no statistics collection could be read" >&2
    exit 1
  fi
fi
if have KALIX_StorageVolumeStatisticalData KALIX_StorageVolume storagevolumemodel storagevolumestatsmodel; then
  heading "A LUN's statistics (KALIX_StorageVolumeStatisticalData from KALIX_StorageVolume)"
  volume=$(cimom ein KALIX_StorageVolume | head -n 1)
  echo "-- from $volume"
  cimom ai "$volume" --assoc-class KALIX_StorageVolumeStatisticalData --json |
    objects InstanceID "{value}: {TotalIOs} operations ({ReadIOs} reads, {WriteIOs} writes), {KBytesRead} KB read, {KBytesWritten} KB written, at {StatisticTime}"
fi
if have KALIX_BlockStatisticsManifest KALIX_BlockStatisticsCapabilities blockstatisticsmanifestmodel \
     blockstatisticscapabilitiesmodel; then
  heading "What the collections carry (KALIX_BlockStatisticsManifest, KALIX_BlockStatisticsCapabilities)"
  cimom ei KALIX_BlockStatisticsManifest --json |
    objects InstanceID "{value}: element type {ElementType}, total I/Os {IncludeTotalIOs}, KB read {IncludeKBytesRead}, read hits {IncludeReadHitIOs}, idle time {IncludeIdleTimeCounter}"
  cimom ei KALIX_BlockStatisticsCapabilities --json |
    objects InstanceID "{value}: element types {ElementTypesSupported}, synchronous methods {SynchronousMethodsSupported}"
fi
# Each other kind of element reaches its own statistics object the same way.
for walk in "KALIX_QuorvelExtentStatisticalData KALIX_QuorvelExtent quorvelextentmodel quorvelextentstatsmodel" \
            "KALIX_DiskExtentStatisticalData KALIX_DiskExtent diskextentmodel diskextentstatsmodel" \
            "KALIX_iSCSISessionStatisticalData KALIX_iSCSISession iscsisessionmodel iscsisessionstatisticsmodel"; do
  read -r assoc class _ <<<"$walk"
  # shellcheck disable=SC2086
  have $walk || continue
  heading "An element's statistics ($assoc from $class)"
  element=$(cimom ein "$class" | head -n 1)
  if [ -z "$element" ]; then
    echo "-- no $class on the demo filers"
    continue
  fi
  echo "-- from $element"
  cimom ai "$element" --assoc-class "$assoc" --json | objects InstanceID "{value}"
done

# Masking and mapping: a new host gets a LUN, and gives it back.
if have KALIX_ControllerConfigurationService KALIX_ProtocolController KALIX_AuthorizedPrivilege \
     controllerconfigservicemodel protocolcontrollermodel authorizedprivilegemodel storagevolumemodel; then
  service=$(cimom ein KALIX_ControllerConfigurationService | head -n 1)
  filer=$(sed -n 's/.*SystemName="KALIX:\([^"]*\)".*/\1/p' <<<"$service")
  # The filer's views and privileges as a client sees them, sorted.
  snapshot() {
    { cimom ein KALIX_ProtocolController; cimom ein KALIX_AuthorizedPrivilege; } |
      grep -F "KALIX:$filer" | sort
  }
  snapshot >"$WORK/masking.before"
  lun=$(cimom ei KALIX_StorageVolume --json | python3 -c '
import json, sys
filer = sys.argv[1]
for o in json.load(sys.stdin)["objects"]:
    p = o["properties"]
    if p["SystemName"]["value"] == "KALIX:" + filer:
        print(p["Name"]["value"] + "\t" + p["ElementName"]["value"])
        break
' "$filer")
  lun_name=${lun%%$'\t'*}
  host=iqn.2026-12.com.example:newhost
  heading "Giving a new host access to a LUN (KALIX_ControllerConfigurationService.ExposePaths)"
  echo "-- on $service"
  echo "   LUN ${lun#*$'\t'} to the host initiator $host, in a new view"
  cimom cm "$service" ExposePaths "LUNames=string[]:$lun_name" "InitiatorPortIDs=string[]:$host" \
    --json >"$WORK/expose.json"
  controller=$(python3 - "$WORK/expose.json" <<'PY'
import json, sys
answer = json.load(open(sys.argv[1]))
print("  returned %s, status %s" % (answer["returnValue"]["value"], answer["rc"]), file=sys.stderr)
print(answer["outArgs"]["ProtocolControllers"]["value"][0])
PY
)
  heading "The new protocol controller (KALIX_ProtocolController, get instance)"
  cimom gi "$controller"
  igroup=$(sed -n 's/.*DeviceID="SPC:\([^"]*\)".*/\1/p' <<<"$controller")
  heading "Its privilege (KALIX_AuthorizedPrivilege)"
  cimom gi "KALIX_AuthorizedPrivilege.InstanceID=\"KALIX:$filer:$igroup|$host\""
  heading "Taking the path away again (KALIX_ControllerConfigurationService.HidePaths)"
  cimom cm "$service" HidePaths "ProtocolControllers=ref[]:${controller//,/\\,}" --json |
    python3 -c 'import json, sys; a = json.load(sys.stdin); print("  returned %s, status %s" % (a["returnValue"]["value"], a["rc"]))'
  heading "The storage system is back as it was"
  snapshot >"$WORK/masking.after"
  if diff -u "$WORK/masking.before" "$WORK/masking.after"; then
    echo "  $(wc -l <"$WORK/masking.after") protocol controllers and privileges of $filer, the same as before ExposePaths."
  else
    echo "demo: the storage system's views differ from before" >&2
    exit 1
  fi
fi

# Shares: a CIFS share and an NFS export made on a file system, shown, changed and released.
if have KALIX_FileExportService KALIX_FileShare KALIX_LocalFS fileexportservicemodel filesharemodel \
     localfilesystemmodel; then
  # The file system of the volume "homes" of the first filer, and that filer's service.
  root=$(cimom ein KALIX_LocalFS | grep -F '8d2e5c41-0c4d-11de-9e7a-00a0980d4e12' | head -n 1)
  system=$(sed -n 's/.*CSName="\([^"]*\)".*/\1/p' <<<"$root")
  service=$(cimom ein KALIX_FileExportService | grep -F "SystemName=\"$system\"" | head -n 1)
  shares() { cimom ein KALIX_FileShare | { grep -F "$system:" || true; } | sort; }
  shares >"$WORK/shares.before"
  show_association KALIX_HostedShare "Shares of each storage system" KALIX_StorageSystem KALIX_FileShare
  # Prints the method's return value and status; the share handed back goes to the file named.
  answer() {
    python3 -c '
import json, sys
a = json.load(sys.stdin)
print("  returned %s, status %s %s" % ((a.get("returnValue") or {}).get("value"), a["rc"], a.get("status") or ""))
share = (a.get("outArgs") or {}).get("TheShare")
open(sys.argv[1], "w").write(share["value"] + "\n" if share else "")
if share:
    print("  TheShare: " + share["value"])
    print("  SharedElementPath: " + a["outArgs"]["SharedElementPath"]["value"])
' "$1"
  }
  heading "A CIFS share and an NFS export on a file system (KALIX_FileExportService.CreateExportedShare)"
  echo "-- on $service"
  echo "-- the file system $root"
  echo "CIFS share 'projects' of the qtree 'shared':"
  cimom cm "$service" CreateExportedShare "Root=ref:$root" "SharedElementPath=string:shared" \
    "ElementName=string:projects" "Comment=string:Project files" \
    "Goal=instance:KALIX_ExportedFileShareSetting;FileSharingProtocol=uint16:3" --json | answer "$WORK/cifs.share"
  echo "NFS export of the qtree 'users' (the default protocol), root access for admin1 only:"
  cimom cm "$service" CreateExportedShare "Root=ref:$root" "SharedElementPath=string:users" \
    "RootAccessHosts=string[]:admin1" --json | answer "$WORK/nfs.share"
  heading "The new shares (KALIX_FileShare, get instance)"
  cimom gi "$(cat "$WORK/cifs.share")" --property-list InstanceID,ElementName,Path,ProtocolType
  cimom gi "$(cat "$WORK/nfs.share")" --property-list InstanceID,ElementName,Path,ProtocolType
  heading "A new comment for the CIFS share (KALIX_FileExportService.ModifyExportedShare)"
  cimom cm "$service" ModifyExportedShare "TheShare=ref:$(cat "$WORK/cifs.share")" \
    "Comment=string:Project files, read by all" --json | answer "$WORK/cifs.changed"
  heading "Releasing both (KALIX_FileExportService.ReleaseExportedShare)"
  for share in "$WORK/cifs.share" "$WORK/nfs.share"; do
    cimom cm "$service" ReleaseExportedShare "TheShare=ref:$(cat "$share")" --json | answer /dev/null
  done
  heading "The filer's shares are back as they were"
  shares >"$WORK/shares.after"
  if diff -u "$WORK/shares.before" "$WORK/shares.after"; then
    echo "  $(wc -l <"$WORK/shares.after") shares and exports of $system, the same as before CreateExportedShare."
  else
    echo "demo: the filer's shares differ from before" >&2
    exit 1
  fi
fi

if have KALIX_RedundancySet KALIX_Battery KALIX_SoftwareIdentity KALIX_SMIAgentSoftware \
     KALIX_ProfileSoftwareIdentity redundancysetmodel batterymodel softwareidentitymodel; then
  heading "Each filer's controller redundancy, batteries and licensed software"
  echo "(KALIX_RedundancySet, KALIX_Battery, KALIX_SoftwareIdentity)"
  cimom ei KALIX_RedundancySet --json |
    objects ElementName "{value}: type of set {TypeOfSet}, at least {MinNumberNeeded} controller(s), status {RedundancyStatus}"
  cimom ei KALIX_Battery --json | objects ElementName "{SystemName}: {value} ({Description}), status {BatteryStatus}"
  cimom ei KALIX_SoftwareIdentity --json | objects InstanceID "{value}: {VersionString}, management API {MajorVersion}.{MinorVersion}"
  heading "What the agent implements (KALIX_ProfileSoftwareIdentity from KALIX_SMIAgentSoftware)"
  agent=$(cimom ein KALIX_SMIAgentSoftware | head -1)
  echo "-- $agent"
  cimom ain "$agent" --assoc-class KALIX_ProfileSoftwareIdentity --result-class KALIX_RegisteredProfile |
    sed 's/^/  profile /'
  echo "  and $(cimom ain "$agent" --assoc-class KALIX_ProfileSoftwareIdentity \
    --result-class KALIX_RegisteredSubProfile | grep -c .) subprofiles"
fi

# Listens for one indication of a trap class on a free loopback trap port while the traps
# given as snmptrap argument lists are sent, each from its own source address.
#   trap_demo QUERY SOURCE 'ARGS' [SOURCE 'ARGS' ...]
trap_demo() {
  local query=$1 port
  shift
  port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  KALIX_TRAP_PORT=$port cimom listen "$query" --count 1 --timeout 20 >"$WORK/listen.out" 2>&1 &
  local listener=$!
  # The listener has subscribed once its port is taken.
  for _ in $(seq 1 100); do
    python3 -c 'import socket, sys; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", int(sys.argv[1])))' \
      "$port" 2>/dev/null || break
    sleep 0.1
  done
  while [ $# -ge 2 ]; do
    echo "  snmptrap from $1: $2"
    eval "snmptrap -v 2c -c public --clientaddr=$1 127.0.0.1:$port '' $2"
    shift 2
  done
  wait "$listener" || { cat "$WORK/listen.out" >&2; return 1; }
  sed 's/^/  /' "$WORK/listen.out"
}

if have KALIX_AlertIndication && command -v snmptrap >/dev/null; then
  heading "An alert from a real trap (kalix-cimom listen 'SELECT * FROM KALIX_AlertIndication')"
  echo "A forged trap from 127.0.0.2, which is no filer's address, is dropped; the trap of"
  echo "kalix-east (its management address 127.0.0.21) gives the one alert:"
  trap_demo "SELECT * FROM KALIX_AlertIndication" \
    127.0.0.2 ".1.3.6.1.4.1.789.0.87 .1.3.6.1.4.1.789.1.2.0 s 'forged fan failure'" \
    127.0.0.21 ".1.3.6.1.4.1.789.0.87 .1.3.6.1.4.1.789.1.2.0 s 'Fan 2 on shelf 1 failed'"
fi

if have KALIX_FSQuotaIndication && command -v snmptrap >/dev/null; then
  heading "A quota indication from a real quota trap (kalix-cimom listen 'SELECT * FROM KALIX_FSQuotaIndication')"
  echo "kalix-east reports that jdoe went over a hard disk limit of 50 MB in the qtree users of homes:"
  trap_demo "SELECT * FROM KALIX_FSQuotaIndication" \
    127.0.0.21 ".1.3.6.1.4.1.789.0.176 .1.3.6.1.4.1.789.1.2.0 s 'status=exceeded, type=hard, user=jdoe, volume=homes, limit_item=disk, limit_value=51200, treeid=1'"
fi

# Copy services: every LUN clone with the LUN it came from, and each pool's default setting.
if have KALIX_SynchronizationAspect KALIX_SettingsDefineState synchronizationaspectmodel \
     storagevolumemodel; then
  heading "LUN clones and the LUNs they came from (KALIX_SynchronizationAspect)"
  echo "(each clone's storage volume through KALIX_SettingsDefineState, its parent from SourceElement)"
  cimom ei KALIX_SynchronizationAspect --json >"$WORK/aspects.json"
  python3 - "$WORK/aspects.json" <<'PY' | while IFS=$'\t' read -r aspect clone parent state when; do
import json, sys
states = {2: "not split from its parent", 3: "splitting from its parent", 4: "split from its parent"}
for o in json.load(open(sys.argv[1]))["objects"]:
    p = o["properties"]
    print("\t".join([o["path"], p["ElementName"]["value"], p["SourceElement"]["value"],
                     states.get(p["CopyStatus"]["value"], "copy status %s" % p["CopyStatus"]["value"]),
                     "not reported by this release" if p["WhenPointInTime"]["value"].startswith("19700101000000")
                     else p["WhenPointInTime"]["value"]]))
PY
    volume=$(cimom ain "$aspect" --assoc-class KALIX_SettingsDefineState | head -n 1)
    parent_lun=$(cimom gi "$parent" --json | python3 -c '
import json, sys
print(json.load(sys.stdin)["objects"][0]["properties"]["ElementName"]["value"])')
    echo "-- clone $clone"
    echo "   its volume: ${volume#*:}"
    echo "   cloned from $parent_lun, $state (snapshot time $when)"
  done
  if ! python3 -c 'import json, sys; sys.exit(0 if json.load(open(sys.argv[1]))["objects"] else 1)' \
       "$WORK/aspects.json"; then
    echo "  (no LUN clones)"
  fi
fi

if have KALIX_ConcretePoolSATC concretepoolstoragecapabilitiesmodel concretepoolsettingmodel; then
  heading "Each pool's setting, and whether it is the default (KALIX_ConcretePoolSATC)"
  cimom ei KALIX_ConcretePoolSATC --json | python3 -c '
import json, re, sys
for o in json.load(sys.stdin)["objects"]:
    p = o["properties"]
    pool = re.search(r"InstanceID=\"([^\"]*)\"", p["Antecedent"]["value"]).group(1)
    setting = re.search(r"InstanceID=\"([^\"]*)\"", p["Dependent"]["value"]).group(1)
    default = "the default setting" if p.get("DefaultSetting", {}).get("value") else "not the default"
    print("  pool capabilities %-28s setting %-28s %s" % (pool, setting, default))
'
fi

# ---------------------------------------------------------------------------
# Quotas: a job that follows the quota start-up of one file system, then the quota report in pages.
# A job lives in the process that runs it, so these requests share one kalix-cimom session.
if have fsqmanagementservicemodel concretejobmodel fsqreportrecordmodel localfilesystemmodel \
     KALIX_FSQuotaManagementService KALIX_ConcreteJob; then
  coproc SESSION { "$BIN/kalix-cimom" --log-level 0 session --json; }
  # One request of the session, its JSON answer into $WORK/answer.json (the session's
  # descriptors are not there in a subshell, so this runs in the demo's own shell).
  ask() {
    printf '%s\n' "$1" >&"${SESSION[1]}"
    local line
    : >"$WORK/answer.json"
    while IFS= read -r line <&"${SESSION[0]}"; do
      [[ $line == "// end rc="* ]] && return 0
      printf '%s\n' "$line" >>"$WORK/answer.json"
    done
    echo "demo: the kalix-cimom session ended early" >&2
    return 1
  }
  field() {   # field EXPR: a value out of the last answer
    python3 -c 'import json, sys; a = json.load(open(sys.argv[2])); print(eval(sys.argv[1]))' "$1" "$WORK/answer.json"
  }
  # The file system of the demo world's volume that has quota entries.
  quota_uuid=$(python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["filers"]:
    for v in f.get("volumes", []):
        if v.get("quotas"):
            print(v["uuid"]); sys.exit()' "$WORLD")
  ask "ein KALIX_LocalFS"
  fs=$(python3 -c '
import json, sys
for o in json.load(sys.stdin)["objects"]:
    if o["keys"]["Name"]["value"] == sys.argv[1]:
        print(o["path"]); break' "$quota_uuid" <"$WORK/answer.json")
  filer=$(sed -n 's/.*CSName="KALIX:\([^"]*\)".*/\1/p' <<<"$fs")
  service="KALIX_FSQuotaManagementService.Name=\"KALIX Filesystem Quota Management Service\",SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=\"KALIX:$filer\",CreationClassName=\"KALIX_FSQuotaManagementService\""
  heading "Switching quotas on for a file system (KALIX_FSQuotaManagementService.EnableQuotas)"
  echo "-- on $fs"
  ask "cm '$service' EnableQuotas OnOff=boolean:true 'Element=ref:$fs'"
  echo "  returned $(field 'a["returnValue"]["value"]')"
  job=$(field 'a["outArgs"]["Job"]["value"]')
  heading "Following the returned job (KALIX_ConcreteJob)"
  echo "-- $job"
  last=
  for _ in $(seq 1 100); do
    ask "gi '$job'"
    state=$(field '"%s %s" % (a["objects"][0]["properties"]["JobState"]["value"], a["objects"][0]["properties"]["PercentComplete"]["value"])')
    if [ "$state" != "$last" ]; then
      echo "  JobState ${state% *}, ${state#* } percent complete"
      last=$state
    fi
    [ "${state% *}" = 4 ] || break
    sleep 0.2
  done
  if [ "${state% *}" != 7 ]; then
    echo "demo: the quota job did not complete (state ${state% *})" >&2
    exit 1
  fi
  heading "The quota report of that file system, ten records a page (GetQuotaReport)"
  request="cm '$service' GetQuotaReport NRecords=uint64:10 'Element=ref:$fs'"
  for page in $(seq 1 50); do
    ask "$request"
    code=$(field 'a["returnValue"]["value"]')
    python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["outArgs"].get("ReportRecs", {}).get("value") or []:
    p = {k: v.get("value") for k, v in r["properties"].items()}
    print("  %-6s %-12s volume %-8s tree %-8s disk used %s bytes, %s files" % (
        {2: "user", 3: "group", 4: "tree", 5: "user", 6: "group"}.get(p.get("QuotaType"), "?"),
        p.get("QuotaTarget"), p.get("VolumeName"), p.get("TreeName") or "-",
        p.get("DiskUsed", "-"), p.get("FilesUsed", "-")))
' "$WORK/answer.json"
    echo "  page $page: $(field 'a["outArgs"]["NRecords"]["value"]') records, returned $code"
    [ "$code" = 0 ] || break
    cursor=$(field 'a["outArgs"]["Cursor"]["value"]')
    request="cm '$service' GetQuotaReport NRecords=uint64:10 Cursor=string:$cursor"
  done
  eval "exec ${SESSION[1]}>&-"
  wait "$SESSION_PID" 2>/dev/null || true
fi

# ---------------------------------------------------------------------------
heading "Done"
echo "Stopping the simulator and removing the temporary data directory."
