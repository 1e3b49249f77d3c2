// The model of KALIX_LogicalDiskStats: one record per on-line logical disk of a filer (a
// volume, by its UUID), with the volume's performance counters and the filer's CPU idle time.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

// Makes statistics records for volumes, each from a UUID. makeRecord looks up the volume's name
// first, because the performance counters are read by name, then connects to the filer and lets
// readCounters fill the counter array. The connection and the counters are left out when the
// caller does not ask for them. kKind, online and makeRecord are handed to the shared statistics
// base as template arguments, and the properties read the array by the same Counter values that
// readCounters writes with.
constexpr const char *kClass = "KALIX_LogicalDiskStats";

// The values are positions in mCounters, used by readCounters for writing and by counter<> for
// publishing.
enum Counter { TotalIOs, KBytesRead, KBytesWritten, ReadHitIOs, ReadIOs, WriteHitIOs, WriteIOs, IdleTimeCounter,
               KBytesTransferred };

bool volumeCounter(Call &call, cxServerInfo *conn, const std::string &volume, const char *counter,
                   CMPIUint64 *value) {
    // Starts as an empty string, so raise gets a terminated text even if the read fails without
    // writing a reason.
    char error[KALIX_PERF_ERROR_SIZE] = "";
    uint64_t v = 0;
    if (perfGetObjectInstanceVOL(conn, counter, volume.c_str(), &v, nullptr, error) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, error);
        return false;
    }
    *value = v;
    return true;
}

// rec.mElementName must already hold the volume's name. On failure some counters may be filled and
// others not, so the record must not be used.
bool readCounters(Call &call, cxServerInfo *conn, StorageSystemStats &rec) {
    auto &c = rec.mCounters;
    const std::string &v = rec.mElementName;
    CMPIUint64 readBlocks = 0, writeBlocks = 0;
    // The chain stops at the first counter that cannot be read, and volumeCounter has then raised
    // the reason.
    if (!volumeCounter(call, conn, v, "read_data", &c[KBytesRead]) ||
        !volumeCounter(call, conn, v, "write_data", &c[KBytesWritten]) ||
        !volumeCounter(call, conn, v, "read_ops", &c[ReadIOs]) ||
        !volumeCounter(call, conn, v, "read_ops", &c[ReadHitIOs]) ||
        !volumeCounter(call, conn, v, "total_ops", &c[TotalIOs]) ||
        !volumeCounter(call, conn, v, "write_ops", &c[WriteHitIOs]) ||
        !volumeCounter(call, conn, v, "write_ops", &c[WriteIOs]) ||
        !volumeCounter(call, conn, v, "read_blocks", &readBlocks) ||
        !volumeCounter(call, conn, v, "write_blocks", &writeBlocks))
        return false;
    // The shift divides by 1024 and drops the remainder. Adding first keeps what two separate
    // shifts would lose: 600 and 600 give 1200 >> 10 = 1, not 0.
    c[KBytesTransferred] = (readBlocks + writeBlocks) >> 10;
    // The idle time belongs to the filer and not to the volume, so the query does not name the
    // volume.
    const std::string idle = std::string(getEnterpriseOID()) + ".1.2.1.4.0";
    uint64_t idleTime = 0;
    if (getUINT64ByOID(conn, idle.c_str(), &idleTime) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_LogicalDiskStats Could not get 'cpuIdleTime' value.");
        return false;
    }
    c[IdleTimeCounter] = idleTime;
    return true;
}

// The members are filled by position, so the order matters, and texts that look alike are separate
// entries.
constexpr Kind kKind = {
    kClass, 8, "LogicalDisk",
    "KALIX_LogicalDisk", KVR_MODEL_LOGICALDISK_FILE, "DeviceID",
    "KALIX_LogicalDiskStats Insufficient memory",
    "KALIX_LogicalDiskStats Insufficient memory",
    "Instance not found",
    "KALIX_LogicalDiskStats Could not create server connection",
    "createLogicalDiskStats: Unable to allocate instance ID",
    "KALIX_LogicalDiskStats Insufficient memory",
    readCounters,
};

bool online(Call &call, const std::string &uuid, bool listing) {
    return volumeOnline(call, uuid, listing ? KVR_ONLINE_VOLUME : KVR_ONLINE_VOLUME_CHECK);
}

// The record of the volume with that UUID; false with the status raised.
bool makeRecord(Call &call, const std::string &uuid, bool counters, KVRList *records) {
    std::unique_ptr<StorageSystemStats> rec = newRecord(call, kKind, uuid);
    if (rec == nullptr)
        return false;
    KStatus k;
    KVRList *volumes = KVRList_new();
    if (volumes == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "getElementName: Unable to create the volume list");
        return false;
    }
    getVolumeInfo(k.get(), call.filer, uuid.c_str(), nullptr, nullptr, VOLUME_TYPE_ALL, 0, volumes);
    // Exactly one volume is accepted; none and several are both refused below.
    const bool one = !k.failed() && KVRList_getLength(volumes) == 1;
    if (one)
        rec->mElementName = static_cast<const VolumeInfo *>(KVRList_getFirstElement(volumes, nullptr, nullptr))->name;
    // Freed before the two checks, so neither failure path has to do it. The name has to be taken
    // before this point.
    freeVolumeInfo(volumes);
    // Checked before the count, so that a failed read is reported with its own reason.
    if (!call.check(k))
        return false;
    if (!one) {
        call.raise(CMPI_RC_ERR_FAILED, "getElementName: More then one volume returned!");
        return false;
    }
    // Only a request for counters pays for a connection. If this fails, rec is destroyed on return
    // and nothing is appended.
    if (counters) {
        ServerPtr conn = connectFiler(call, kKind.noConnection);
        if (conn == nullptr || !readCounters(call, conn.get(), *rec))
            return false;
    }
    return appendRecord(call, kKind, std::move(rec), records);
}

// Volume "vol1" gives "KALIX_LogicalDiskStats:vol1".
PropValue elementName(Call &, const StorageSystemStats &r) {
    return PropValue::chars(std::string(kClass) + ":" + r.mElementName);
}

struct LogicalDiskStatsModel : OnlineStatsModelBase<kKind, online, makeRecord> {
    static constexpr NotFound notFound = NotFound::Always;

    static constexpr Prop props[] = {
        idProp,
        timeProp,
        valueProp("ElementName", elementName),
        valueProp("TotalIOs", counter<TotalIOs>),
        typeProp,
        valueProp("KBytesRead", counter<KBytesRead>),
        valueProp("IdleTimeCounter", counter<IdleTimeCounter>),
        valueProp("KBytesWritten", counter<KBytesWritten>),
        valueProp("ReadHitIOs", counter<ReadHitIOs>),
        valueProp("ReadIOs", counter<ReadIOs>),
        valueProp("WriteHitIOs", counter<WriteHitIOs>),
        valueProp("WriteIOs", counter<WriteIOs>),
        valueProp("KBytesTransferred", counter<KBytesTransferred>),
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(LogicalDiskStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(LogicalDiskStatsModel);
