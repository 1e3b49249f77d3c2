// KALIX_FSQuotaIndication: the filers' quota traps (176 and 177) as quota
// indications. The trap's text is parsed when it arrives; the indication
// names the principal, the path and the file system of the managed filer
// that sent it.
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <kvr_guards.h>
#include <kvr_quotas.h>

#include "trap_provider.h"

namespace {

using kvr::trapind::QueuedTrap;

constexpr const char *kClassName = "KALIX_FSQuotaIndication";
constexpr long kQuotaTraps[] = {176, 177};

enum SNMPTrapStatusEnum { SNMP_STATUS_UNKNOWN = 0, SNMP_STATUS_EXCEEDED = 1, SNMP_STATUS_NORMAL = 2 };
enum SNMPTrapTypeEnum { SNMP_TYPE_UNKNOWN = 0, SNMP_TYPE_HARD = 1, SNMP_TYPE_SOFT = 2, SNMP_TYPE_THRESHOLD = 3 };
enum SNMPTrapLimitEnum { SNMP_LIMIT_UNKNOWN = 0, SNMP_LIMIT_FILE = 1, SNMP_LIMIT_DISK = 2 };

// The quota trap as its text gives it.
struct QuotaTrap : QueuedTrap {
    SNMPTrapStatusEnum mStatus = SNMP_STATUS_UNKNOWN;
    SNMPTrapTypeEnum mType = SNMP_TYPE_UNKNOWN;
    std::optional<std::string> mVolume;
    std::optional<std::string> mUser;
    SNMPTrapLimitEnum mLimitType = SNMP_LIMIT_UNKNOWN;
    // The limit as the trap gives it (KB for a disk limit); none when the
    // trap has none or its figure is refused (negative, too large).
    std::optional<std::uint64_t> mLimitValue;
    int mTreeID = 0;
};

// The value texts of the keys the indication reads; a later pair replaces an earlier one.
struct SNMPFieldValues {
    std::optional<std::string> status, type, user, volume, limit_item, limit_value, treeid;
    bool limitNegative = false, treeNegative = false;
};

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Skips the characters at the start of a token that are neither letters nor
// digits, never past its end; whether a '-' was among them.
std::string_view skipLead(std::string_view token, bool *minus) {
    std::size_t i = 0;
    while (i < token.size() && !isAlnum(token[i])) {
        if (minus != nullptr && token[i] == '-')
            *minus = true;
        ++i;
    }
    return token.substr(i);
}

// From the first "status": pairs key=value, the key up to the next '=', the
// value up to the next ',' or blank, until a key or a value is missing.
void parseText(std::string_view text, SNMPFieldValues &v) {
    std::size_t pos = text.find("status");
    if (pos == std::string_view::npos)
        return;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            return;
        const std::string_view key = skipLead(text.substr(pos, eq - pos), nullptr);
        std::size_t end = text.find_first_of(", ", eq + 1);
        if (end == std::string_view::npos)
            end = text.size();
        bool minus = false;
        const std::string_view value = skipLead(text.substr(eq + 1, end - eq - 1), &minus);
        if (key.empty() || value.empty())
            return;
        const std::string val(value);
        if (key == "status") v.status = val;
        else if (key == "type") v.type = val;
        else if (key == "user") v.user = val;
        else if (key == "volume") v.volume = val;
        else if (key == "limit_item") v.limit_item = val;
        else if (key == "limit_value") { v.limit_value = val; v.limitNegative = minus; }
        else if (key == "treeid") { v.treeid = val; v.treeNegative = minus; }
        pos = end + 1;
    }
}

// The leading decimal digits of text as a number no larger than max; none
// when there are none or the figure is larger.
std::optional<std::uint64_t> boundedNumber(const std::string &text, std::uint64_t max) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (n > (max - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    if (i == 0)
        return std::nullopt;
    return n;
}

std::unique_ptr<QuotaTrap> makeQuotaTrap(long number, const char *agentAddr, KVRList *variables) {
    SNMPFieldValues v;
    for (KVRListIter *p = KVRList_getFirst(variables); p != nullptr; p = KVRList_getNext(variables, p)) {
        const auto *b = static_cast<const varListData *>(KVRList_getElement(p));
        if (b != nullptr && b->mDataType == CMPI_charsptr && b->data.mdata_chars != nullptr)
            parseText(b->data.mdata_chars, v);
    }
    auto t = std::make_unique<QuotaTrap>();
    t->number = number;
    t->sender = agentAddr != nullptr ? agentAddr : "<unknown>";
    auto first = [](const std::optional<std::string> &s) { return s && !s->empty() ? (*s)[0] : '\0'; };
    switch (first(v.status)) {
    case 'e': t->mStatus = SNMP_STATUS_EXCEEDED; break;
    case 'n': t->mStatus = SNMP_STATUS_NORMAL; break;
    default: break;
    }
    switch (first(v.type)) {
    case 'h': t->mType = SNMP_TYPE_HARD; break;
    case 's': t->mType = SNMP_TYPE_SOFT; break;
    case 't': t->mType = SNMP_TYPE_THRESHOLD; break;
    default: break;
    }
    switch (first(v.limit_item)) {
    case 'd': t->mLimitType = SNMP_LIMIT_DISK; break;
    case 'f': t->mLimitType = SNMP_LIMIT_FILE; break;
    default: break;
    }
    t->mVolume = v.volume;
    t->mUser = v.user;
    if (!v.limit_value) {
        t->mLimitValue = 0;
    } else if (!v.limitNegative) {
        // A disk limit in KB must fit in bytes.
        const std::uint64_t max = t->mLimitType == SNMP_LIMIT_DISK
                                      ? std::numeric_limits<std::uint64_t>::max() / 1024
                                      : std::numeric_limits<std::uint64_t>::max();
        t->mLimitValue = boundedNumber(*v.limit_value, max);
    }
    if (v.treeid && !v.treeNegative)
        t->mTreeID = static_cast<int>(boundedNumber(*v.treeid, std::numeric_limits<int>::max()).value_or(0));
    return t;
}

// ---- The quota indication ----

struct Filling {
    const CMPIBroker *broker;
    CMPIInstance *inst;
    CMPIStatus st = {CMPI_RC_OK, nullptr};

    bool ok() const { return st.rc == CMPI_RC_OK; }
    void set(const char *name, const CMPIValue *value, CMPIType type) {
        if (!ok())
            return;
        st = inst->ft->setProperty(inst, name, value, type);
    }
    void setChars(const char *name, const char *text) {
        set(name, text != nullptr ? reinterpret_cast<const CMPIValue *>(text) : nullptr, CMPI_chars);
    }
    void setU32(const char *name, CMPIUint32 v) {
        CMPIValue value;
        value.uint32 = v;
        set(name, &value, CMPI_uint32);
    }
    void setU64(const char *name, const std::optional<CMPIUint64> &v) {
        CMPIValue value;
        value.uint64 = v.value_or(0);
        set(name, v ? &value : nullptr, CMPI_uint64);
    }
};

// The principal's instance ID, the user name when no entry names it, or none
// (the lookup's failure raised on status, and so logged).
std::optional<std::string> identityOf(const CMPIBroker *broker, const Filer &filer, const std::string &user,
                                      CMPIStatus *status) {
    kvr::KStatus k;
    KVRList *principals = findFilerQuotaPrincipals(&filer, user.c_str(), nullptr, k.get());
    std::optional<std::string> id;
    if (k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
    } else if (KVRList_isEmpty(principals)) {
        id = user;
    } else {
        const auto *first = static_cast<const QuotaPrincipal *>(KVRList_getFirstElement(principals, nullptr, nullptr));
        kvr::KStatus ek;
        kvr::Text encoded(encodePrincipalID(&filer, first, ek.get()));
        if (encoded.get() != nullptr && !ek.failed())
            id = encoded.get();
        else
            raiseCMPIErrorKALIX(broker, status, ek.get());
    }
    KVRList_free(principals, [](void *p) { freeQuotaPrincipal(static_cast<QuotaPrincipal *>(p)); });
    return id;
}

CMPIInstance *buildQuota(const CMPIBroker *broker, const CMPIObjectPath *nsPath, const QueuedTrap &queued,
                         const Filer &filer, CMPIStatus *status) {
    const auto &trap = static_cast<const QuotaTrap &>(queued);
    kvr::PathPtr path(createCMPIObjectPath(broker, status, nsPath, kClassName));
    if (!path || status->rc != CMPI_RC_OK)
        return nullptr;
    kvr::InstancePtr inst(newCMPIInstance(broker, path.get(), status, nullptr));
    if (!inst || status->rc != CMPI_RC_OK)
        return nullptr;

    // A failure from here on ends the filling; what is set is delivered.
    Filling f{broker, inst.get()};
    const bool tree = trap.mTreeID != 0;
    const bool user = trap.mUser.has_value();
    f.setU32("QuotaType", tree && user ? 4 : tree ? 3 : user ? 1 : 65535);
    f.setU32("WhichLimit", trap.mLimitType == SNMP_LIMIT_FILE ? 1 : trap.mLimitType == SNMP_LIMIT_DISK ? 2 : 3);
    std::optional<CMPIUint64> limit = trap.mLimitValue;
    if (limit && trap.mLimitType == SNMP_LIMIT_DISK)
        *limit *= 1024;   // bounded when parsed
    f.setU64("Limit", limit);
    f.setU64("AmountUsed", limit);
    if (f.ok()) {
        CMPIDateTime *now = broker->eft->newDateTime(broker, nullptr);
        if (now != nullptr) {
            CMPIValue v;
            v.dateTime = now;
            f.set("IndicationTime", &v, CMPI_dateTime);
            now->ft->release(now);
        }
    }
    if (f.ok()) {
        std::optional<std::string> id;
        if (user)
            id = identityOf(broker, filer, *trap.mUser, &f.st);
        kvr::trapind::dropStatus(f.st);   // the setting's status replaces a failed lookup
        f.setChars("IdentityID", id ? id->c_str() : nullptr);
    }
    if (f.ok()) {
        kvr::Text absolute;
        if (trap.mVolume) {
            kvr::Text qtree;
            if (tree) {
                kvr::KStatus k;   // a name that cannot be read leaves the volume alone
                qtree.reset(getQtreeNameFromID(&filer, trap.mVolume->c_str(), trap.mTreeID, k.get()));
            }
            absolute.reset(makeAbsolutePath(trap.mVolume->c_str(), qtree.get()));
        }
        f.setChars("Path", absolute.get());
    }
    if (f.ok()) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        kvr::Text system(encodeSystemName(broker, &local, &filer));
        kvr::trapind::dropStatus(local);
        if (system.get() != nullptr)
            f.setChars("FileSystem", system.get());
    }
    kvr::trapind::dropStatus(f.st);
    return inst.release();
}

extern "C" void quotaTrapHandler(long trapNumber, const char *agentAddr, void *, KVRList *variables);

const kvr::trapind::MachineSpec kSpec = {
    .className = kClassName,
    .traps = kQuotaTraps,
    .handler = quotaTrapHandler,
    .build = buildQuota,
};

kvr::trapind::TrapMachine &machine() {
    static kvr::trapind::TrapMachine m(kSpec);
    return m;
}

extern "C" void quotaTrapHandler(long trapNumber, const char *agentAddr, void *, KVRList *variables) {
    kvr::guardVoid([&] { machine().enqueue(makeQuotaTrap(trapNumber, agentAddr, variables)); });
}

kvr::entry::Core gCore;

}  // namespace

KVR_TRAP_INDICATION_LIBRARY(KALIX_FSQuotaIndication, kClassName, gCore, machine)
