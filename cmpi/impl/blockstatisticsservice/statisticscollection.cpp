// GetStatisticsCollection: the filer's block statistics manifests choose which counters a
// record shows; the element statistics models give the records. Every model library is
// loaded for the one step that needs it. A record becomes one line
//   <InstanceID>;<element type>;<statistic time>;<counter>;...
// with the included counters in a fixed order, and nothing is handed back unless every
// step succeeded.
#include "statisticscollection.h"

#include <kvr_libnames.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace blockstats {

namespace {

using kalix::model::Call;
using kalix::model::dropStatus;

// ---- Counters ----

// The counters of a record, in the order of BlockStatsImage.
enum Counter {
    // The enumerators are array indexes: they pick the row of kCounterNames and the slot of
    // mCounters, and kCounterCount, being last, equals 16. A new counter needs a row at the same
    // position in kCounterNames, a place in kLineOrder and more space in kLineRoom.
    IdleTimeCounter, IOTimeCounter, KBytesRead, KBytesTransferred, KBytesWritten, MaintOp,
    MaintTimeCounter, ReadHitIOs, ReadHitIOTimeCounter, ReadIOs, ReadIOTimeCounter, TotalIOs,
    WriteHitIOs, WriteHitIOTimeCounter, WriteIOs, WriteIOTimeCounter, kCounterCount
};

struct CounterName {
    const char *property;   // on a statistics instance
    const char *include;    // on a manifest
};

// Rows are found by position, not by name: ReadIOs has the value 9 and so must be the tenth row. A
// swapped pair would compile and put one counter's value under another's place on the line.
constexpr CounterName kCounterNames[kCounterCount] = {
    {"IdleTimeCounter", "IncludeIdleTimeCounter"},
    {"IOTimeCounter", "IncludeIOTimeCounter"},
    {"KBytesRead", "IncludeKBytesRead"},
    {"KBytesTransferred", "IncludeKBytesTransferred"},
    {"KBytesWritten", "IncludeKBytesWritten"},
    {"MaintOp", "IncludeMaintOp"},
    {"MaintTimeCounter", "IncludeMaintTimeCounter"},
    {"ReadHitIOs", "IncludeReadHitIOs"},
    {"ReadHitIOTimeCounter", "IncludeReadHitIOTimeCounter"},
    {"ReadIOs", "IncludeReadIOs"},
    {"ReadIOTimeCounter", "IncludeReadIOTimeCounter"},
    {"TotalIOs", "IncludeTotalIOs"},
    {"WriteHitIOs", "IncludeWriteHitIOs"},
    {"WriteHitIOTimeCounter", "IncludeWriteHitIOTimeCounter"},
    {"WriteIOs", "IncludeWriteIOs"},
    {"WriteIOTimeCounter", "IncludeWriteIOTimeCounter"},
};

// The order of the counters on a line.
constexpr Counter kLineOrder[kCounterCount] = {
    TotalIOs, KBytesTransferred, IOTimeCounter, ReadIOs, ReadHitIOs, ReadIOTimeCounter,
    ReadHitIOTimeCounter, KBytesRead, WriteIOs, WriteHitIOs, WriteIOTimeCounter,
    WriteHitIOTimeCounter, KBytesWritten, IdleTimeCounter, MaintOp, MaintTimeCounter,
};

// All bits set: the counter is not on the line (excluded, not carried, or at that value).
constexpr CMPIUint64 kNotIncluded = ~CMPIUint64{0};

// One manifest image (the counters it includes are 0) or one statistics image (the values).
struct BlockStatsImage {
    // This and mStatisticTime stay empty in a manifest image. They are filled when the image is
    // copied for a statistics instance.
    std::string mInstanceID;
    CMPIUint16 mElementType = 0;
    std::string mStatisticTime;
    // The initial zeros would mean "included" in a manifest image, so newManifestFromInstance sets
    // each slot explicitly.
    std::array<CMPIUint64, kCounterCount> mCounters{};
};

// ---- Element types and their statistics models ----

constexpr CMPIUint16 gAllowedElements[] = {3, 5, 6, 8, 9, 10};

// Keep the list behind this check in step with statsModels(): a type that passes here but has no
// row there would yield no records and no error.
bool isAllowedElementType(CMPIUint16 type) {
    for (CMPIUint16 allowed : gAllowedElements)
        if (allowed == type)
            return true;
    return false;
}

struct StatsModels {
    CMPIUint16 elementType;
    // The order also decides the order of the output: for type 8, the lines of the storage volume
    // model come before those of the logical disk model.
    std::vector<const char *> libraries;   // in loading order
};

const std::vector<StatsModels> &statsModels() {
    // The table is built on the first call and shared by later ones, so callers get a reference
    // that stays valid.
    static const std::vector<StatsModels> table = {
        {3, {KVR_MODEL_FRONTENDSYSTEMSTATS_FILE}},
        {5, {KVR_MODEL_BACKENDSYSTEMSTATS_FILE}},
        {6, {KVR_MODEL_ETHERNETPORTSTATS_FILE, KVR_MODEL_FCTARGETPORTSTATS_FILE}},
        {8, {KVR_MODEL_STORAGEVOLUMESTATS_FILE, KVR_MODEL_LOGICALDISKSTATS_FILE}},
        {9, {KVR_MODEL_QUORVELEXTENTSTATS_FILE, KVR_MODEL_CONCRETEEXTENTSTATS_FILE,
             KVR_MODEL_PLEXEXTENTSTATS_FILE}},
        {10, {KVR_MODEL_DISKEXTENTSTATS_FILE}},
    };
    return table;
}

// ---- Small helpers ----

// The broker's failure; one that comes without a text is told by what it was about.
void raiseFrom(Call &call, CMPIStatus &st, const char *about = nullptr) {
    // The text still belongs to st.msg here, which is why the status is dropped only after
    // call.raise has used it.
    const char *text = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
    std::string own;
    // For example, a failed read of MaintOp without a broker text is reported as
    // "KALIX_BlockStatisticsService Cannot read property: MaintOp". The string lives in own,
    // declared outside this block so that text stays valid up to the raise.
    if ((text == nullptr || *text == '\0') && about != nullptr) {
        own = std::string(kClass) + " " + about;
        text = own.c_str();
    }
    call.raise(st.rc, text);
    dropStatus(st);
}

// A property of an instance; false with the broker's status raised when it cannot be read.
bool readProperty(Call &call, const CMPIInstance *inst, const char *name, CMPIData *out) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    *out = inst->ft->getProperty(inst, name, &st);
    if (st.rc != CMPI_RC_OK) {
        // The temporary string lives until the end of this full expression, so the pointer from
        // c_str() is valid throughout raiseFrom.
        raiseFrom(call, st, (std::string(st.rc == CMPI_RC_ERR_NO_SUCH_PROPERTY ? "No such property: "
                                                                               : "Cannot read property: ") +
                             name).c_str());
        return false;
    }
    dropStatus(st);
    return true;
}

// Either bit rules the value out. Callers test this before they touch the value union, whose
// content means nothing for a null or bad value.
bool isGoodValue(const CMPIData &d) { return (d.state & (CMPI_nullValue | CMPI_badValue)) == 0; }

// The instance elements of a model's array, in order (NULL elements left out).
std::vector<const CMPIInstance *> instancesOf(const CMPIArray *array) {
    // The pointers are borrowed from the array, so the caller must keep the array alive for as
    // long as it uses the result. A null array gives an empty list.
    std::vector<const CMPIInstance *> out;
    if (array == nullptr)
        return out;
    const CMPICount n = array->ft->getSize(array, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData d = array->ft->getElementAt(array, i, nullptr);
        if (d.type == CMPI_instance && isGoodValue(d) && d.value.inst != nullptr)
            out.push_back(d.value.inst);
    }
    return out;
}

// The model's enumInstancesImpl on call.filer for a path; false with the status as the
// model or its loader left it.
bool enumerateModel(Call &call, const char *library, const CMPIObjectPath *path,
                    kvr::ArrayPtr &array) {
    // The library is held by this local object and is let go when the function returns, while the
    // array of results passes to the caller.
    kvr::InstanceModel model(library);
    if (!model.loaded()) {
        raiseCMPIErrorKALIX(call.broker, call.status, model.status().get());
        return false;
    }
    array.reset(model->mEnumInstances(call.broker, call.context, call.status, path, call.filer,
                                      nullptr));
    // Success is judged by the status alone. A model that returns a null array with an OK status
    // counts as having no instances, which instancesOf handles.
    return call.ok();
}

// ---- Parameters ----

void trace(Call &call, const char *text) { logDebugStatus(call.broker, kClass, text); }

// False can mean that the argument is absent or that looking it up failed. The difference is in
// call.status, so a caller for which absence is fine must still have call.ok() checked afterwards.
bool present(Call &call, const CMPIArgs *in, const char *name, CMPIData *d) {
    return isParamPresent(kClass, call.broker, in, name, d, call.status) != 0;
}

// The asked element types in the caller's order, duplicates kept; every allowed type when
// the argument is absent.
void getElementTypesParam(Call &call, const CMPIArgs *in, std::vector<CMPIUint16> &types) {
    CMPIData d{};
    if (!present(call, in, "ElementTypes", &d)) {
        // The default list is filled in only for a truly absent argument. After a failed lookup
        // types stays empty and the status carries the error.
        if (call.ok())
            types.assign(std::begin(gAllowedElements), std::end(gAllowedElements));
        return;
    }
    if (d.type != CMPI_uint16A || d.value.array == nullptr) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_BlockStatisticsService ElementTypes Must be type UINT16 Array");
        return;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const CMPICount n = d.value.array->ft->getSize(d.value.array, &st);
    // The outcome is saved first because dropStatus gives up the status it came from.
    const bool sized = st.rc == CMPI_RC_OK;
    dropStatus(st);
    if (!sized) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_BlockStatisticsServiceError retrieving array size");
        return;
    }
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData e = d.value.array->ft->getElementAt(d.value.array, i, &st);
        const bool read = st.rc == CMPI_RC_OK;
        dropStatus(st);
        if (!read || e.type != CMPI_uint16) {
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_BlockStatisticsService ElementTypes Elements must be type UINT16 Array");
            // Elements before the bad one have already been added. For {3, 7}, 3 is stored, then 7
            // is refused and the list is emptied, so a failure leaves no partial request behind.
            types.clear();
            return;
        }
        if (!isGoodValue(e) || !isAllowedElementType(e.value.uint16)) {
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_BlockStatisticsService ElementTypes Elemnts must be 3,5,6,8,9 or 10");
            types.clear();
            return;
        }
        // A repeated type is carried through: {8, 8} picks the manifests of type 8 twice, and so
        // their records appear twice in the result.
        types.push_back(e.value.uint16);
    }
}

// Only the type is checked: every answer is in the one line form.
void getStatisticsFormatParam(Call &call, const CMPIArgs *in) {
    CMPIData d{};
    // The type of d is looked at only when the argument is present. An error from the lookup
    // itself stays on call.status for the caller to see.
    if (present(call, in, "StatisticsFormat", &d) && d.type != CMPI_uint16)
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_BlockStatisticsService StatisticsFormat must be type UINT16");
}

// A given collection must exist and be of the service's filer. It restricts nothing: the
// manifests of the whole filer count in any case.
void checkCollectionParam(Call &call, const CMPIArgs *in) {
    CMPIData d{};
    if (!present(call, in, "Collection", &d))
        return;
    // The null test matters because the reference is passed on to the collection model's exists
    // function below.
    if (d.type != CMPI_ref || d.value.ref == nullptr) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_BlockStatisticsService Collection must be of reference type");
        return;
    }
    kvr::InstanceModel model(KVR_MODEL_BLOCKSTATISTICSMANIFESTCOLLECTION_FILE);
    if (!model.loaded()) {
        raiseCMPIErrorKALIX(call.broker, call.status, model.status().get());
        return;
    }
    Filer *found = nullptr;
    const int there = model->mExists(call.broker, call.context, d.value.ref, &found);
    // The collection's filer is owned here and released on return. It serves only for the
    // comparison with call.filer and does not replace it.
    kvr::FilerPtr filer(there != 0 ? found : nullptr);
    if (there == 0) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_BlockStatisticsService Manifest collection referred to by Collection does not exist");
        return;
    }
    // Zero means that the two filers differ.
    if (areFilersSame(filer.get(), call.filer) == 0)
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_BlockStatisticsService Manifest collection must be from same  filer as Service");
}

// The arguments are checked one after the other and the first failure ends the run, so a call with
// several bad arguments reports the earliest in this order. The collection check comes last, as it
// is the one that loads a model library.
void getGetStatisticsCollectionParams(Call &call, const CMPIArgs *in,
                                      std::vector<CMPIUint16> &types) {
    trace(call, "Extracting ElementTypes parameter");
    getElementTypesParam(call, in, types);
    if (!call.ok())
        return;
    trace(call, "Extracting StatisticsFormat parameter");
    getStatisticsFormatParam(call, in);
    if (!call.ok())
        return;
    trace(call, "Extracting Collection parameter");
    checkCollectionParam(call, in);
}

// ---- Manifest images ----

bool newManifestFromInstance(Call &call, const CMPIInstance *inst, CMPIUint16 type,
                             std::vector<BlockStatsImage> &manifests) {
    BlockStatsImage image;
    image.mElementType = type;
    for (int c = 0; c < kCounterCount; ++c) {
        CMPIData d{};
        // An include property that cannot be read fails the whole method, unlike a missing counter
        // on a statistics instance, which readCounter tolerates.
        if (!readProperty(call, inst, kCounterNames[c].include, &d))
            return false;
        // The counter is included only by a real true. A null, bad or non-boolean value leaves it
        // out without an error.
        const bool included = d.type == CMPI_boolean && isGoodValue(d) && d.value.boolean != 0;
        image.mCounters[c] = included ? 0 : kNotIncluded;
    }
    manifests.push_back(std::move(image));
    return true;
}

bool addManifestFromArray(Call &call, const std::vector<const CMPIInstance *> &instances,
                          CMPIUint16 type, std::vector<BlockStatsImage> &manifests) {
    for (const CMPIInstance *inst : instances) {
        CMPIData d{};
        if (!readProperty(call, inst, "ElementType", &d))
            return false;
        // Manifests of another type, or with a null or mistyped ElementType, are passed over. Only
        // a failure while building a matching image stops the loop.
        if (d.type == CMPI_uint16 && isGoodValue(d) && d.value.uint16 == type &&
            !newManifestFromInstance(call, inst, type, manifests))
            return false;
    }
    return true;
}

// One image per manifest of each asked type, in the order of the types.
bool getManifestImagesFromElements(Call &call, const std::vector<CMPIUint16> &types,
                                   std::vector<BlockStatsImage> &manifests) {
    kvr::PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref,
                                           "KALIX_BlockStatisticsManifest"));
    if (path == nullptr || !call.ok()) {
        // A null path with an OK status would otherwise return false without a reason, so it is
        // reported as lack of memory. A status that is already set is kept.
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    // The array must outlive instances, whose pointers lead into it. The manifests are enumerated
    // once here and then scanned again for each asked type.
    kvr::ArrayPtr array;
    if (!enumerateModel(call, KVR_MODEL_BLOCKSTATISTICSMANIFEST_FILE, path.get(), array))
        return false;
    const std::vector<const CMPIInstance *> instances = instancesOf(array.get());
    for (CMPIUint16 type : types)
        if (!addManifestFromArray(call, instances, type, manifests))
            return false;
    return true;
}

// ---- Statistics images ----

// A counter the manifest includes; one the instance does not carry stays off the line.
bool readCounter(Call &call, const CMPIInstance *inst, Counter c, CMPIUint64 *value) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = inst->ft->getProperty(inst, kCounterNames[c].property, &st);
    // This case is tested before the general failure below, since a model may lack a counter that
    // the manifest asks for, and that must not end the method.
    if (st.rc == CMPI_RC_ERR_NO_SUCH_PROPERTY) {
        dropStatus(st);
        *value = kNotIncluded;
        return true;
    }
    if (st.rc != CMPI_RC_OK) {
        raiseFrom(call, st, (std::string("Cannot read property: ") + kCounterNames[c].property).c_str());
        return false;
    }
    dropStatus(st);
    // A null counter has no value to show.
    if (!isGoodValue(d)) {
        *value = kNotIncluded;
        return true;
    }
    // The values are widened to 64 bits so that one image type holds them all. Signed values keep
    // their bit pattern by sign extension: a sint32 of -5 becomes 18446744073709551611, and -1
    // becomes kNotIncluded.
    switch (d.type) {
    case CMPI_uint8: *value = d.value.uint8; break;
    case CMPI_uint16: *value = d.value.uint16; break;
    case CMPI_uint32: *value = d.value.uint32; break;
    case CMPI_sint8: *value = static_cast<CMPIUint64>(d.value.sint8); break;
    case CMPI_sint16: *value = static_cast<CMPIUint64>(d.value.sint16); break;
    case CMPI_sint32: *value = static_cast<CMPIUint64>(d.value.sint32); break;
    case CMPI_uint64:
    // Both 64-bit types are read through the unsigned member, which takes a signed value's bits as
    // they are.
    case CMPI_sint64: *value = d.value.uint64; break;
    default: *value = kNotIncluded; break;   // not a number
    }
    return true;
}

// The time is a required part of a line, so a missing, null or mistyped value fails the method,
// whereas a missing counter is just left off.
bool readStatisticTime(Call &call, const CMPIInstance *inst, std::string &out) {
    CMPIData d{};
    if (!readProperty(call, inst, "StatisticTime", &d))
        return false;
    if (d.type != CMPI_dateTime) {
        call.raise(CMPI_RC_ERR_TYPE_MISMATCH,
                   "KALIX_BlockStatisticsService: CIM_BlockStorageStatistcalData contains wrong dateTime type ");
        return false;
    }
    kvr::StringPtr text;
    // A null date leaves text empty, so it ends in the same error as a date that has no string
    // form.
    if (isGoodValue(d) && d.value.dateTime != nullptr)
        text.reset(d.value.dateTime->ft->getStringFormat(d.value.dateTime, nullptr));
    const char *chars = text != nullptr ? text->ft->getCharPtr(text.get(), nullptr) : nullptr;
    if (chars == nullptr) {
        call.raise(CMPI_RC_ERR_TYPE_MISMATCH,
                   "KALIX_BlockStatisticsService: CIM_BlockStorageStatistcalData contains NULL dateTime type ");
        return false;
    }
    // The characters belong to text, which is released on return, so they are copied into the
    // caller's string.
    out = chars;
    return true;
}

bool createStatsFromInstance(Call &call, const CMPIInstance *inst, const BlockStatsImage &manifest,
                             std::vector<BlockStatsImage> &stats) {
    // The copy brings along the element type and the manifest's choice of counters. A slot of 0
    // means "read this one" and is overwritten with the value; a slot of kNotIncluded is left as
    // it is.
    BlockStatsImage image = manifest;
    kvr::Text id(getPropertyAsChar(call.broker, call.status, inst, "InstanceID"));
    if (!call.ok()) {
        // A text that is already on the status is kept. Only a bare code gets one of these two
        // messages.
        if (call.status->msg == nullptr)
            call.raise(call.status->rc, call.status->rc == CMPI_RC_ERR_NO_SUCH_PROPERTY
                                            ? "KALIX_BlockStatisticsService No such property: InstanceID"
                                            : "KALIX_BlockStatisticsService Cannot read property: InstanceID");
        return false;
    }
    // A null InstanceID without an error is accepted and gives a line that begins with a
    // semicolon.
    image.mInstanceID = id != nullptr ? id.get() : "";
    // Excluded counters are not even read, so a property that cannot be read does no harm when the
    // manifest leaves it out.
    for (int c = 0; c < kCounterCount; ++c)
        if (image.mCounters[c] != kNotIncluded &&
            !readCounter(call, inst, static_cast<Counter>(c), &image.mCounters[c]))
            return false;
    if (!readStatisticTime(call, inst, image.mStatisticTime))
        return false;
    stats.push_back(std::move(image));
    return true;
}

bool addStatsFromEndpoint(Call &call, const char *library, const BlockStatsImage &manifest,
                          std::vector<BlockStatsImage> &stats) {
    kvr::ArrayPtr array;
    // The same service path goes to whichever statistics model is loaded, and call.filer goes
    // along with it.
    if (!enumerateModel(call, library, call.ref, array))
        return false;
    for (const CMPIInstance *inst : instancesOf(array.get()))
        if (!createStatsFromInstance(call, inst, manifest, stats))
            return false;
    return true;
}

// The records are read anew for each manifest. Two manifests of type 10 therefore give two lines
// per disk extent record, each with the counters of its own manifest.
bool addStatsFromManifest(Call &call, const BlockStatsImage &manifest,
                          std::vector<BlockStatsImage> &stats) {
    for (const StatsModels &row : statsModels()) {
        if (row.elementType != manifest.mElementType)
            continue;
        for (const char *library : row.libraries)
            if (!addStatsFromEndpoint(call, library, manifest, stats))
                return false;
    }
    return true;
}

// Images are appended in manifest order, then library order, then instance order, and the lines
// keep that sequence. On failure stats may hold a partial list, which collect() discards.
bool getStatsImagesFromManifests(Call &call, const std::vector<BlockStatsImage> &manifests,
                                 std::vector<BlockStatsImage> &stats) {
    for (const BlockStatsImage &manifest : manifests)
        if (!addStatsFromManifest(call, manifest, stats))
            return false;
    return true;
}

// ---- Lines ----

// Room for a 25-character CIM datetime, the element type, the separators and 16 counters of
// up to 20 digits each, besides the InstanceID.
constexpr std::size_t kLineRoom = 369;

// Appends "<value>;" when it fits in the line's bounded buffer.
bool appendULONGLONG(std::vector<char> &buffer, std::size_t &used, CMPIUint64 value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, and one more byte holds the
    // terminator.
    char digits[21];
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    // The test leaves room for the digits, the semicolon and the terminator. With a buffer of 10,
    // used at 5 and 3 digits, 5 + 3 + 1 = 9 is below 10: the digits take 5 to 7, the semicolon 8
    // and the terminator 9.
    if (n < 0 || used + static_cast<std::size_t>(n) + 1 >= buffer.size())
        return false;
    std::memcpy(buffer.data() + used, digits, static_cast<std::size_t>(n));
    used += static_cast<std::size_t>(n);
    buffer[used++] = ';';
    buffer[used] = '\0';
    return true;
}

bool makeCSVElementFromStats(Call &call, const BlockStatsImage &image, std::string &line) {
    // With allowed types of at most two digits, the fixed part needs 25 + 2 + 3 = 30 characters
    // and the counters 16 * 21 = 336. That makes 366, or 367 with the terminator, within
    // kLineRoom. The InstanceID has no set limit and is therefore added by its real size.
    std::vector<char> buffer(image.mInstanceID.size() + kLineRoom, '\0');
    const int head = std::snprintf(buffer.data(), buffer.size(), "%s;%d;%s;",
                                   image.mInstanceID.c_str(), static_cast<int>(image.mElementType),
                                   image.mStatisticTime.c_str());
    // snprintf returns the length the full text would have had, so a value at or above the buffer
    // size means that the head was cut off.
    bool fits = head > 0 && static_cast<std::size_t>(head) < buffer.size();
    std::size_t used = fits ? static_cast<std::size_t>(head) : 0;
    for (Counter c : kLineOrder) {
        if (!fits)
            break;
        // A skipped counter leaves no empty field, so a reader must know the manifest to tell
        // which counter a number belongs to.
        if (image.mCounters[c] != kNotIncluded)
            fits = appendULONGLONG(buffer, used, image.mCounters[c]);
    }
    if (!fits) {
        // Only a statistic time longer than a CIM datetime gets here.
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    // The last semicolon becomes the line end: "vol1;8;T;120;7;" turns into "vol1;8;T;120;7" plus
    // a newline. The head alone has three semicolons, so used is at least 3 here and the index is
    // valid.
    buffer[used - 1] = '\n';
    line.assign(buffer.data(), used);
    return true;
}

bool makeCSVElementsFromStats(Call &call, const std::vector<BlockStatsImage> &stats,
                              std::vector<std::string> &lines) {
    for (const BlockStatsImage &image : stats) {
        std::string line;
        if (!makeCSVElementFromStats(call, image, line))
            return false;
        lines.push_back(std::move(line));
    }
    return true;
}

// ---- Out-parameter ----

bool addStatisticsParameter(Call &call, const std::vector<std::string> &lines, CMPIArgs *out) {
    if (out == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The array gets its final size at once, one element per line. When no records were found, it
    // is requested with size 0 and still goes through the addArg step below.
    kvr::CmpiPtr<CMPIArray> array(call.broker->eft->newArray(
        call.broker, static_cast<CMPICount>(lines.size()), CMPI_chars, &st));
    if (array == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // By CMPI convention, a CMPI_chars value is passed as the character pointer itself, cast
        // to CMPIValue, and not as the address of a union that holds it.
        st = array->ft->setElementAt(array.get(), static_cast<CMPICount>(i),
                                     reinterpret_cast<const CMPIValue *>(lines[i].c_str()),
                                     CMPI_chars);
        if (st.rc != CMPI_RC_OK) {
            raiseFrom(call, st);
            return false;
        }
    }
    // Unlike the single strings above, an array is passed through the union, with the type
    // CMPI_charsA telling that its elements are strings.
    CMPIValue v;
    v.array = array.get();
    // The arguments keep a copy of their own.
    st = out->ft->addArg(out, "Statistics", &v, CMPI_charsA);
    if (st.rc != CMPI_RC_OK) {
        raiseFrom(call, st);
        return false;
    }
    dropStatus(st);
    return true;
}

CMPIUint32 collect(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    std::vector<CMPIUint16> types;
    getGetStatisticsCollectionParams(call, in, types);
    if (!call.ok())
        return kFailed;
    // This happens when the caller passes an empty ElementTypes array, as an absent one has been
    // replaced by the allowed types. The call then succeeds without a "Statistics" argument.
    if (types.empty())
        return kDone;
    std::vector<BlockStatsImage> manifests;
    if (!getManifestImagesFromElements(call, types, manifests))
        return kFailed;
    std::vector<BlockStatsImage> stats;
    if (!getStatsImagesFromManifests(call, manifests, stats))
        return kFailed;
    // The statistics images hold their own copies of what they took from the manifests, so nothing
    // refers to these any more.
    manifests.clear();
    std::vector<std::string> lines;
    // The order matters: out is touched only after the last line has been made, so a failure on
    // any record leaves it without the argument.
    if (!makeCSVElementsFromStats(call, stats, lines) || !addStatisticsParameter(call, lines, out))
        return kFailed;
    return kDone;
}

} // namespace

CMPIUint32 getStatisticsCollection(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    try {
        // The containers and smart pointers inside collect() release what they hold when an
        // allocation throws. Only std::bad_alloc is turned into a result here; other exceptions
        // pass on to the caller.
        return collect(call, in, out);
    } catch (const std::bad_alloc &) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return kFailed;
    }
}

} // namespace blockstats
