// The model of KALIX_FrontEndSystemStats: the block traffic a filer serves to hosts over
// iSCSI and FCP, one record per node. The counters are filer-wide, so every node of a
// filer shows the same values.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

constexpr const char *kClass = "KALIX_FrontEndSystemStats";

// Slot numbers in rec.mCounters. The order here differs from that of props (WriteIOs comes before
// WriteHitIOs), which does no harm because both sides use the names.
enum Counter { KBytesRead, KBytesTransferred, KBytesWritten, ReadHitIOs, ReadIOs, TotalIOs, WriteIOs, WriteHitIOs };

// One word of an enterprise-arc counter; spaced says whether its failure text keeps the
// blank after the class name.
struct Word {
    // Starts with a dot, because readWord appends it directly to the enterprise OID.
    const char *oid;   // under the enterprise arc
    const char *name;
    bool spaced;
};

// Reads one word and, when that fails, raises the error itself, so callers just pass the false on.
// With spaced the text reads "KALIX_FrontEndSystemStats Could not get 'fcpHighOps' value.";
// without it the class name runs straight into "Could".
bool readWord(Call &call, cxServerInfo *conn, const Word &w, uint64_t *value) {
    const std::string oid = std::string(getEnterpriseOID()) + w.oid;
    // Non-zero means success here, the reverse of a CMPI return code.
    if (getUINT64ByOID(conn, oid.c_str(), value) != 0)
        return true;
    const std::string text = std::string(kClass) + (w.spaced ? " " : "") + "Could not get '" + w.name + "' value.";
    call.raise(CMPI_RC_ERR_FAILED, text.c_str());
    return false;
}

// The 64-bit value of a high and a low word.
constexpr uint64_t pair(uint64_t high, uint64_t low) { return ((high & 0xFFFFFFFFu) << 32) + low; }

// Reads the words in the order given: high first when highFirst, else low first.
bool readPair(Call &call, cxServerInfo *conn, const Word &first, const Word &second, bool highFirst,
              uint64_t *value) {
    // a and b hold the words in reading order, not by weight; highFirst decides below which one is
    // shifted up by 32 bits. A high word of 1 and a low word of 5 give 4294967296 + 5 =
    // 4294967301.
    uint64_t a = 0, b = 0;
    // When the first word fails, the second is not requested, so one failure raises one error, and
    // *value stays as it was.
    if (!readWord(call, conn, first, &a) || !readWord(call, conn, second, &b))
        return false;
    *value = highFirst ? pair(a, b) : pair(b, a);
    return true;
}

// Reads the counters one after another and gives up at the first failure, leaving the later slots
// unset. The order of the reads decides which error a client sees when several counters are
// missing.
bool readCounters(Call &call, cxServerInfo *conn, StorageSystemStats &rec) {
    auto &c = rec.mCounters;
    uint64_t v = 0, w = 0;
    CMPIUint64 ops1 = 0, ops2 = 0;
    if (!readPair(call, conn, {".1.2.2.15.0", "miscHighDiskReadBytes", false},
                  {".1.2.2.16.0", "miscLowDiskReadBytes", false}, true, &v))
        return false;
    // Bytes to KB, rounded down: a high word of 1 and a low word of 0 are 4294967296 bytes, which
    // gives 4194304. Shifting after the words are joined keeps the bits that cross from the high
    // word into the low one.
    c[KBytesRead] = v >> 10;
    if (!perfCounter(call, conn, "iscsi", "iscsi_ops", &ops1) || !perfCounter(call, conn, "fcp", "fcp_ops", &ops2))
        return false;
    c[KBytesTransferred] = ops1 + ops2;
    if (!readPair(call, conn, {".1.2.2.17.0", "miscHighDiskWriteBytes", false},
                  {".1.2.2.18.0", "miscLowDiskWriteBytes", false}, true, &v))
        return false;
    c[KBytesWritten] = v >> 10;
    // A fixed zero, not a reading. The property is listed in props and not in kEmpties, so its
    // slot needs a value.
    c[ReadHitIOs] = 0;
    // These pairs name the low word first, hence the false. The flag and the order of the two
    // words must change together, or the low word would be taken as the upper half.
    if (!readPair(call, conn, {".1.17.7.0", "iscsiLowReadBytes", true}, {".1.17.8.0", "iscsiHighReadBytes", true},
                  false, &v) ||
        !readPair(call, conn, {".1.17.3.0", "fcpLowReadBytes", true}, {".1.17.4.0", "fcpHighReadBytes", true},
                  false, &w))
        return false;
    c[ReadIOs] = v + w;
    // Here the high word comes first again, so the flag is true, unlike in the byte pairs before
    // and after.
    if (!readPair(call, conn, {".1.17.11.0", "iscsiHighOps", true}, {".1.17.12.0", "iscsiLowOps", true}, true, &v) ||
        !readPair(call, conn, {".1.17.13.0", "fcpHighOps", true}, {".1.17.14.0", "fcpLowOps", false}, true, &w))
        return false;
    // The iSCSI and FCP totals are joined separately before they are added, so a carry out of the
    // low words is kept: 4294967295 + 1 gives 4294967296.
    c[TotalIOs] = v + w;
    if (!readPair(call, conn, {".1.17.9.0", "iscsiLowWriteBytes", true}, {".1.17.10.0", "iscsiHighWriteBytes", true},
                  false, &v) ||
        !readPair(call, conn, {".1.17.5.0", "fcpLowWriteBytes", true}, {".1.17.6.0", "fcpHighWriteBytes", true},
                  false, &w))
        return false;
    c[WriteIOs] = v + w;
    c[WriteHitIOs] = 0;
    return true;
}

// Positional like every aggregate of this form, with readCounters as the last member. It has to
// stay constexpr because it is the template argument of StatsModelBase.
constexpr Kind kKind = {
    kClass, 3, "FrontEndStats",
    "KALIX_Node", KVR_MODEL_NODE_FILE, "Name",
    "KALIX_FrontEndSystemStats Insufficient memory",
    "KALIX_FrontEndSystemStats insufficient memory",
    "KALIX_FrontEndSystemStats No such instance",
    "KALIX_FrontEndSystemStats Could not create server connection",
    "KALIX_FrontEndSystemStats Insufficient memory ",
    "Unable to append StorageSystemStats to list",
    readCounters,
};

// Holds the names that have no entry in props; a property that gains a counter moves from here to
// there. The {0, nullptr} entry must stay last, since it marks the end.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_dateTime, "StartStatisticTime"},
    {CMPI_uint64, "IdleTimeCounter"},
    {CMPI_uint64, "IOTimeCounter"},
    {CMPI_uint64, "MaintOp"},
    {CMPI_uint64, "MaintTimeCounter"},
    {CMPI_uint64, "ReadHitIOTimeCounter"},
    {CMPI_uint64, "ReadIOTimeCounter"},
    {CMPI_uint64, "WriteHitIOTimeCounter"},
    {CMPI_uint64, "WriteIOTimeCounter"},
    {CMPI_string, "Caption"},
    {CMPI_string, "Description"},
    {0, nullptr},
};

struct FrontEndSystemStatsModel : StatsModelBase<kKind> {
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // Each counter<> argument picks the slot that readCounters filled, so a new property needs an
    // enum value, a store in readCounters and an entry here.
    static constexpr Prop props[] = {
        idProp,
        typeProp,
        nameProp,
        valueProp("KBytesRead", counter<KBytesRead>),
        valueProp("KBytesTransferred", counter<KBytesTransferred>),
        valueProp("KBytesWritten", counter<KBytesWritten>),
        valueProp("ReadHitIOs", counter<ReadHitIOs>),
        valueProp("ReadIOs", counter<ReadIOs>),
        valueProp("TotalIOs", counter<TotalIOs>),
        valueProp("WriteHitIOs", counter<WriteHitIOs>),
        valueProp("WriteIOs", counter<WriteIOs>),
        timeProp,
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FrontEndSystemStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FrontEndSystemStatsModel);
