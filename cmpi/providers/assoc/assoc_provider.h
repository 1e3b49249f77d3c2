/*
 * assoc_provider.h - the association provider: one framework for every
 * association class, driven by one wiring row per provider library.
 *
 * A library is this framework (a static library linked into it) plus its
 * row: cmpi/providers/<Class>/wiring.h defines
 *
 *     constexpr kvr::assoc::Wiring kAssociationWiring = { ... };
 *
 * and the CMake function kalix_association_provider(<Class>) builds
 * libKALIX_<...>.so from it with the two factories as its only exports.
 *
 * A plain row gives the association class and per end its role, class and
 * model library; the enumerated end; the end whose reference getInstance
 * checks first. Everything a special association adds goes into the same row:
 * - a filter hook per end (EndWiring::hook): the filter words handed to the
 *   other end's model, derived from the source object;
 * - own end callbacks (EndWiring::paths / instances), e.g. written-out
 *   instance builders for added properties;
 * - a path or instance check run on every association object built, and on
 *   the instance of getInstance (added properties);
 * - own operations (Operations) in place of any engine call;
 * - the written-out form (WrittenOut): the engine's requests with the row's
 *   getInstance messages and the filer list taken before the model load;
 * - extra first-call work and cleanups.
 */
#ifndef KALIX_ASSOC_PROVIDER_H
#define KALIX_ASSOC_PROVIDER_H

#include <cstddef>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>

#include <provkit.h>
#include <kvr_assoc.h>

namespace kvr::assoc {

// Filter words that a hook hands to the other end's model, with the storage
// they point at: texts the hook made (freed with kvrfree after the model call,
// also when it failed) and one small record or number on the callback's stack.
class FilterWords {
public:
    void *filter1 = nullptr;
    void *filter2 = nullptr;
    // The source relates to nothing: no model is asked and no array returned.
    bool none = false;

    FilterWords() = default;
    FilterWords(const FilterWords &) = delete;
    FilterWords &operator=(const FilterWords &) = delete;
    ~FilterWords() {
        for (char *text : texts_)
            kvrfree(text);
    }

    // Keeps a text made with kvrstrdup / kvrcalloc until the model call is
    // over and returns it; false when no slot is left (the text is freed).
    char *keep(char *text) {
        for (char *&slot : texts_)
            if (slot == nullptr) {
                slot = text;
                return text;
            }
        kvrfree(text);
        return nullptr;
    }

    // A zero-initialised record (filter record, index, code) that lives as
    // long as these words; only plain data fits; NULL when the room is used up.
    template <typename T> T *record() {
        static_assert(sizeof(T) <= kRecordBytes, "filter record too large");
        static_assert(alignof(T) <= alignof(std::max_align_t), "filter record over-aligned");
        static_assert(std::is_trivially_destructible_v<T>, "filter record must be plain data");
        constexpr std::size_t step =
            (sizeof(T) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
            alignof(std::max_align_t);
        if (used_ + step > kRecordBytes)
            return nullptr;
        T *placed = new (record_ + used_) T{};
        used_ += step;
        return placed;
    }

    // A small integer code as a filter word.
    static void *code(long value) { return reinterpret_cast<void *>(value); }

private:
    static constexpr std::size_t kRecordBytes = 128;
    char *texts_[6] = {};
    alignas(std::max_align_t) unsigned char record_[kRecordBytes] = {};
    std::size_t used_ = 0;
};

// Derives the filter words for the other end's model from a source object of
// this end. An error set on status stops the callback: no model is asked and
// no array is returned.
using FilterHook = void (*)(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIObjectPath *source, const Filer *filer, FilterWords *words,
                            CMPIStatus *status);

// ---- Pieces that rows share ----

// A new copy of the path's DeviceID key, unchanged (for the text hooks).
inline char *getDeviceIDKey(const CMPIBroker *, const CMPIObjectPath *path, CMPIStatus *status) {
    return getKeyAsChar(status, path, "DeviceID");
}

// A filter hook that hands the other end's model Code and a text of the
// source (TextOf's new text) as second word.
template <long Code, char *(*TextOf)(const CMPIBroker *, const CMPIObjectPath *, CMPIStatus *)>
void codeTextHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                  const Filer *, FilterWords *words, CMPIStatus *status) {
    char *text = TextOf(broker, source, status);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    words->filter1 = FilterWords::code(Code);
    words->filter2 = text != nullptr ? words->keep(text) : nullptr;
}

// Code and the source's DeviceID key, unchanged.
template <long Code> inline constexpr FilterHook deviceIDHook = codeTextHook<Code, getDeviceIDKey>;

// Code and the local name of the source's InstanceID key (for a pool, its
// aggregate UUID).
template <long Code>
inline constexpr FilterHook instanceIDNameHook = codeTextHook<Code, getNameFromPathInstanceID>;

// Code and the device ID of a statistics object.
template <long Code> inline constexpr FilterHook statsDeviceCodeHook = codeTextHook<Code, getDevIDFromPath>;

// A filter hook that hands the other end's model the source's key Key as first word.
template <const char *Key>
void keyHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *source, const Filer *,
             FilterWords *words, CMPIStatus *status) {
    char *text = getKeyAsChar(status, source, Key);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    words->filter1 = text != nullptr ? words->keep(text) : nullptr;
}
inline constexpr char kDeviceIDKey[] = "DeviceID";

// A filter hook that hands the other end's model the device ID of a statistics object.
inline void statsDeviceHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                            const Filer *, FilterWords *words, CMPIStatus *status) {
    char *dev = getDevIDFromPath(broker, source, status);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(dev);
        return;
    }
    words->filter1 = dev != nullptr ? words->keep(dev) : nullptr;
}

// A filter hook of a statistics collection: the node name "KALIX:<filer ID>:<filer ID>" of its
// filer, which the node statistics models select by.
inline void collectionNodeHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                               const Filer *filer, FilterWords *words, CMPIStatus *status) {
    char *text = getFilterFromStatsPath(broker, source, filer, status);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    words->filter1 = text != nullptr ? words->keep(text) : nullptr;
}

// The TSIH and session index of an iSCSI session or of its statistics, whose
// InstanceIDs both name "<TSIH>+<ISID>+<session index>" on the filer. The TSIH
// text is kept by words; false, with the failure on status, when the ID does
// not split. An index past 32 bits names no session (it is not cut down to one).
inline bool getSessionTSIHAndID(const CMPIBroker *broker, const CMPIObjectPath *source, FilterWords *words,
                                char **tsih, CMPIUint32 *sessionIndex, CMPIStatus *status) {
    char *name = getNameFromPathInstanceID(broker, source, status);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(name);
        return false;
    }
    char *isid = nullptr;
    unsigned long index = 0;
    decodeSessionID(broker, status, name, tsih, &isid, &index);
    if (status->rc == CMPI_RC_OK && index > 0xffffffffUL)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "KALIX_iSCSISession failed to format Session ID");
    if (status->rc != CMPI_RC_OK || words->keep(name) == nullptr) {
        if (status->rc == CMPI_RC_OK)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        else
            kvrfree(name);
        return false;
    }
    *sessionIndex = static_cast<CMPIUint32>(index);
    return true;
}

// From a session: its statistics, by the TSIH text and a pointer to the session index.
inline void sessionStatsHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                             const Filer *, FilterWords *words, CMPIStatus *status) {
    auto *index = words->record<CMPIUint32>();
    char *tsih = nullptr;
    if (getSessionTSIHAndID(broker, source, words, &tsih, index, status)) {
        words->filter1 = tsih;
        words->filter2 = index;
    }
}

// From session statistics: the session, by a filter record of the same pair.
inline void statsSessionHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                             const Filer *, FilterWords *words, CMPIStatus *status) {
    auto *filter = words->record<ISCSISESSIONFILTER>();
    auto *index = words->record<CMPIUint32>();
    if (getSessionTSIHAndID(broker, source, words, &filter->mTSIH, index, status)) {
        filter->mSSN = index;
        words->filter1 = filter;
    }
}

// The LUN path of a storage volume: its DeviceID is the LUN's serial number,
// looked up on the filer. A new text, or NULL with the failure on status.
inline char *getLUNPathFromDevID(const CMPIBroker *broker, const CMPIObjectPath *source, const Filer *filer,
                                 CMPIStatus *status) {
    char *key = getKeyAsChar(status, source, "DeviceID");
    if (status->rc != CMPI_RC_OK) {
        kvrfree(key);
        return nullptr;
    }
    char *deviceID = key != nullptr ? kvrstrdup(key) : nullptr;
    kvrfree(key);
    if (key != nullptr && deviceID == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "KALIX_StorageVolumeStatisticalData Insuficient Memory");
        return nullptr;
    }
    char *found = nullptr;
    const char *serial = nullptr;
    decodeStorageVolumeDeviceID(broker, filer, status, deviceID, &found, &serial);
    kvrfree(deviceID);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(found);
        return nullptr;
    }
    char *lunPath = kvrstrdup(found);
    kvrfree(found);
    if (lunPath == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "KALIX_StorageVolumeStatisticalData Could not allocate the lunpath");
    return lunPath;
}

// From a storage volume: its statistics, by the LUN path.
inline void lunPathHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                        const Filer *filer, FilterWords *words, CMPIStatus *status) {
    char *lunPath = getLUNPathFromDevID(broker, source, filer, status);
    if (lunPath == nullptr)
        return;
    words->filter1 = words->keep(lunPath);
    if (words->filter1 == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
}

// A filter hook that hands the other end's model Code and Text (none: no second word).
template <long Code, const char *Text = nullptr>
void codeHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, const Filer *,
              FilterWords *words, CMPIStatus *) {
    words->filter1 = FilterWords::code(Code);
    words->filter2 = const_cast<char *>(Text);
}

// The Name prefixes of SCSI FC endpoints: the kind of port, then the port's own name.
inline constexpr char kFCTargetPrefix[] = "KALIX_FCTargetPort.";
inline constexpr char kFCInitiatorPrefix[] = "KALIX_FCInitiatorPort.";

// A filter hook that hands the other end's model the source's Name key past Prefix (an
// endpoint's port name); no second word. A Name too short names no port.
template <const char *Prefix>
void nameSuffixHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                    const Filer *, FilterWords *words, CMPIStatus *status) {
    char *name = getKeyAsChar(status, source, "Name");
    const std::size_t skip = std::char_traits<char>::length(Prefix);
    if (status->rc == CMPI_RC_OK && (name == nullptr || std::char_traits<char>::length(name) <= skip))
        raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_FOUND, "The endpoint Name names no port");
    if (status->rc != CMPI_RC_OK) {
        kvrfree(name);
        return;
    }
    char *kept = words->keep(name);
    if (kept == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return;
    }
    words->filter1 = kept + skip;
}

// The source check of a port implementation: an SCSI FC endpoint takes part when the kind
// letter of its Name (the ninth, either case) is that of Prefix and the Name is long enough
// to carry a port name; any other source takes part.
template <const char *Prefix>
bool endpointOfKind(const CMPIBroker *, const CMPIObjectPath *source, CMPIStatus *status) {
    if (classIsExact(status, "KALIX_SCSIFCProtocolEndpoint", source) == 0)
        return true;
    const char *name = getKeyAsConstChar(status, source, "Name");
    if (status->rc != CMPI_RC_OK || name == nullptr)
        return false;
    constexpr std::size_t kKindAt = 8;
    const char kind = name[0] != '\0' && std::char_traits<char>::length(name) > kKindAt ? name[kKindAt] : '\0';
    const bool sameKind = kind == Prefix[kKindAt] || kind == Prefix[kKindAt] - 'A' + 'a';
    return sameKind && std::char_traits<char>::length(name) > std::char_traits<char>::length(Prefix);
}

// A filter hook that hands the other end's model a text of the source as
// filter 1 (filter 2 none): TextOf's new text, e.g. a key's local name.
template <char *(*TextOf)(const CMPIBroker *, const CMPIObjectPath *, CMPIStatus *)>
void keyTextHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                 const Filer *, FilterWords *words, CMPIStatus *status) {
    char *text = TextOf(broker, source, status);
    if (status->rc != CMPI_RC_OK || text == nullptr) {
        kvrfree(text);
        return;
    }
    words->filter1 = words->keep(text);
}

// A property that an association adds to its instances: set, when the
// property list names it, to what value gives (NULL: 0).
struct AddedProperty {
    const char *name;
    CMPIType type;   // an unsigned integer type
    CMPIUint64 (*value)(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                        const CMPIInstance *assocInstance) = nullptr;
};

// The added property and the never-filled ones of a based-on association
// whose objects lie in order on their antecedent.
inline constexpr AddedProperty kOrderIndexAdded[] = {{"OrderIndex", CMPI_uint16}};
inline constexpr EmptyCMPIProperty kAddressEmpties[] = {
    {CMPI_uint64, "EndingAddress"},
    {CMPI_uint64, "StartingAddress"},
    {0, nullptr},
};

// Sets the added properties on an association instance, then hands the
// never-filled ones to addEmptyPropertyArray; the first failure stays in status.
void setAddedProperties(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                        CMPIInstance *instance, const AddedProperty *rows, std::size_t count,
                        const EmptyCMPIProperty *empties, const char **properties);

// The instance check of a row with added properties.
template <const auto &Added, const auto &Empties>
void addedPropertiesCheck(const CMPIBroker *broker, const CMPIContext *, CMPIStatus *status,
                          const Filer *filer, const char **properties, CMPIInstance *instance) {
    setAddedProperties(broker, status, filer, instance, Added, std::size(Added), Empties, properties);
}

struct EndWiring {
    const char *role = nullptr;        // the association's reference property of this end
    const char *className = nullptr;   // CIM class of this end's objects
    const char *model = nullptr;       // file name of this end's model library
    FilterHook hook = nullptr;         // when this end is the source
    // Own end callbacks in place of the framework's (which run the hook and
    // then the engine's given-path functions).
    KVRAssocPathsCallback paths = nullptr;
    KVRAssocInstancesCallback instances = nullptr;
};

// Own operations: each, when set, serves its MI function in place of the
// engine and must end the result with one returnDone itself.
struct Operations {
    CMPIStatus (*enumInstanceNames)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                                    const CMPIObjectPath *) = nullptr;
    CMPIStatus (*enumInstances)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                                const CMPIObjectPath *, const char **) = nullptr;
    CMPIStatus (*getInstance)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                              const CMPIObjectPath *, const char **) = nullptr;
    CMPIStatus (*references)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                             const CMPIObjectPath *, const char *resultClass, const char *role,
                             const char **) = nullptr;
    CMPIStatus (*referenceNames)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                                 const CMPIObjectPath *, const char *resultClass,
                                 const char *role) = nullptr;
    CMPIStatus (*associators)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                              const CMPIObjectPath *, const char *resultClass, const char *role,
                              const char *resultRole, const char **) = nullptr;
    CMPIStatus (*associatorNames)(const CMPIBroker *, const CMPIContext *, const CMPIResult *,
                                  const CMPIObjectPath *, const char *resultClass,
                                  const char *role, const char *resultRole) = nullptr;
};

// The written-out form: the engine's requests, with the filer list of an
// enumeration taken before the model load and getInstance's code 6 in these texts.
struct WrittenOut {
    const char *firstMissing;    // rc 6 when the first checked reference is gone
    const char *secondMissing;   // rc 6 when the second is gone or not related
};

struct Wiring {
    const char *assocClass = nullptr;
    EndWiring end1;
    EndWiring end2;
    int enumerated = 1;                 // the end whose model lists the objects
    bool getInstanceEnd2First = false;  // getInstance checks end 2's reference first
    // Whether a source object takes part at all, asked before the role filters and the
    // existence check of references and associators: false with the status OK gives an
    // empty result, with a failure that failure.
    bool (*sourceTakesPart)(const CMPIBroker *, const CMPIObjectPath *, CMPIStatus *) = nullptr;
    // An enumeration logs a filer whose enumerated objects cannot be listed and goes on.
    bool skipFailingFilers = false;
    const char *mutexMessage = "Could not allocate mutex";
    KVRAssocPathCheck pathCheck = nullptr;          // on every association path built
    KVRAssocInstanceCheck instanceCheck = nullptr;  // on every association instance built
    const WrittenOut *writtenOut = nullptr;
    Operations own = {};
    void (*initProvider)(const CMPIBroker *) = nullptr;   // more first-call work, locked
    CMPIStatus (*instCleanup)(const CMPIBroker *, const CMPIContext *, CMPIBoolean) = nullptr;
    CMPIStatus (*assocCleanup)(const CMPIBroker *, const CMPIContext *, CMPIBoolean) = nullptr;
};

// The row of the library being built; defined once per library from its
// wiring.h.
const Wiring &wiring();

// The broker kept at the library's first initialisation.
const CMPIBroker *broker();

// Makes the next factory call initialise the library again, with its broker
// (for an instance cleanup after which the CIMOM may hand a new one).
void initialiseAgain();

// The framework's end callbacks of the row (hook, then the engine's
// given-path functions with the row's checks), for own operations.
CMPIArray *pathsFromEnd(int end, const CMPIBroker *broker, const CMPIContext *context,
                        const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                        CMPIStatus *status);
CMPIArray *instancesFromEnd(int end, const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                            const char **properties, CMPIStatus *status);

// Factories (the library's exported factories call these).
CMPIInstanceMI *createInstanceMI(const CMPIBroker *broker, const CMPIContext *context,
                                 CMPIStatus *status);
CMPIAssociationMI *createAssociationMI(const CMPIBroker *broker, const CMPIContext *context,
                                       CMPIStatus *status);

} // namespace kvr::assoc

#endif
