// The model of KALIX_BackEndSystemStats: the traffic of a filer's disks, one record per
// node, from the performance counters of the filer's "disk" object.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

// The unnamed namespace keeps kClass, Counter, readCounters and kKind local to this source, so the
// front-end model can use the same names without a clash at link time.
constexpr const char *kClass = "KALIX_BackEndSystemStats";

// The values index rec.mCounters. readCounters stores through these names and props reads through
// them with counter<>, so the order may change as long as both sides go by name.
enum Counter { KBytesRead, KBytesTransferred, KBytesWritten, TotalIOs };

// Fills the four slots in turn and stops at the first counter that can't be read. Slots stored
// before that keep their values, so the record is complete only when the result is true.
bool readCounters(Call &call, cxServerInfo *conn, StorageSystemStats &rec) {
    auto &c = rec.mCounters;
    CMPIUint64 a = 0, b = 0, d = 0;
    if (!perfCounter(call, conn, "disk", "user_read_blocks", &a))
        return false;
    // Two blocks make one KB, so 2049 blocks give 1024 and an odd last block is dropped. The slot
    // must be stored here, since the next call reuses a.
    c[KBytesRead] = a >> 1;   // 512-byte blocks
    if (!perfCounter(call, conn, "disk", "user_reads", &a) || !perfCounter(call, conn, "disk", "user_writes", &b) ||
        !perfCounter(call, conn, "disk", "cp_reads", &d))
        return false;
    c[KBytesTransferred] = a + b + d;
    if (!perfCounter(call, conn, "disk", "user_write_blocks", &a))
        return false;
    c[KBytesWritten] = a >> 1;
    if (!perfCounter(call, conn, "disk", "total_transfers", &a))
        return false;
    c[TotalIOs] = a;
    return true;
}

// The initialiser is positional: texts that differ just in case or a trailing blank fill separate
// slots and must keep their order.
constexpr Kind kKind = {
    kClass, 5, "BackEndStats",
    "KALIX_Node", KVR_MODEL_NODE_FILE, "Name",
    "KALIX_BackEndSystemStats Insufficient memory",
    "KALIX_BackEndSystemStats insufficient memory",
    "KALIX_BackEndSystemStats No such instance",
    "KALIX_BackEndSystemStats Could not create server connection",
    "KALIX_BackEndSystemStats Insufficient memory ",
    "Insufficient memory appending StorageSystemStats to list",
    readCounters,
};

// None of these names appears in props. The {0, nullptr} entry ends the table, as empties below is
// a bare pointer without a length, so new entries go before it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint64, "ReadIOs"},
    {CMPI_uint64, "ReadHitIOs"},
    {CMPI_uint64, "ReadHitIOTimeCounter"},
    {CMPI_uint64, "ReadIOTimeCounter"},
    {CMPI_uint64, "IdleTimeCounter"},
    {CMPI_uint64, "IOTimeCounter"},
    {CMPI_uint64, "MaintOp"},
    {CMPI_uint64, "MaintTimeCounter"},
    {CMPI_uint64, "WriteIOs"},
    {CMPI_uint64, "WriteHitIOs"},
    {CMPI_uint64, "WriteHitIOTimeCounter"},
    {CMPI_uint64, "WriteIOTimeCounter"},
    {CMPI_dateTime, "StartStatisticTime"},
    {CMPI_string, "Caption"},
    {CMPI_string, "Description"},
    {0, nullptr},
};

struct BackEndSystemStatsModel : StatsModelBase<kKind> {
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Prop props[] = {
        idProp,
        typeProp,
        nameProp,
        valueProp("KBytesRead", counter<KBytesRead>),
        valueProp("KBytesTransferred", counter<KBytesTransferred>),
        valueProp("KBytesWritten", counter<KBytesWritten>),
        valueProp("TotalIOs", counter<TotalIOs>),
        timeProp,
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(BackEndSystemStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(BackEndSystemStatsModel);
