// KALIX_AlertIndication: every trap of the storage OS trap table from a
// managed filer becomes one alert indication.
#include <cstring>
#include <memory>
#include <string>

#include <kvr_guards.h>

#include "trap_provider.h"

namespace {

using kvr::trapind::QueuedTrap;

constexpr const char *kClassName = "KALIX_AlertIndication";
constexpr const char *kSmiPrefix = "SNMPv2-SMI::";

// The trap with deep copies of its variable bindings.
struct AlertTrap : QueuedTrap {
    KVRList *variables = nullptr;
    // The trap owns its list, so deleting it, delivered or dropped, frees each binding along with
    // the list. The override makes this work through a QueuedTrap pointer as well.
    ~AlertTrap() override {
        KVRList_free(variables, [](void *v) { free_varListData(static_cast<varListData *>(v)); });
    }
};

// This and freeVariable adapt the typed binding functions to the void pointer callbacks that
// KVRList_copy takes.
void *copyVariable(const void *v) { return copy_varListData(static_cast<const varListData *>(v)); }
void freeVariable(void *v) { free_varListData(static_cast<varListData *>(v)); }

kvr::entry::Core gCore;

// Declared ahead because of a cycle: the handler queues into machine(), machine() is built from
// kSpec, and kSpec names the handler.
extern "C" void alertTrapHandler(long trapNumber, const char *agentAddr, void *, KVRList *variables);

kvr::trapind::TrapMachine &machine();

// ---- The alert instance ----

struct Builder {
    const CMPIBroker *broker;
    CMPIStatus *status;

    // The status is shared with buildAlert's caller. Once it holds an error, every later set
    // returns at once, so settings can be written in a row and checked once at the end.
    bool ok() const { return status->rc == CMPI_RC_OK; }

    // A failed setting ends the instance: traced, and the trap is not delivered.
    bool set(CMPIInstance *inst, const char *name, const CMPIValue *value, CMPIType type) {
        if (!ok())
            return false;
        CMPIStatus st = inst->ft->setProperty(inst, name, value, type);
        if (st.rc == CMPI_RC_OK) {
            kvr::trapind::dropStatus(st);
            return true;
        }
        const std::string component = std::string("Data KALIX SMI-S Agent Indications Service failed to set ") +
                                      name + " property";
        failed(component.c_str(), st);
        return false;
    }
    // For CMPI_chars the value pointer is the text itself, cast, not the address of a CMPIValue. A
    // null text is passed on as a null value.
    bool setChars(CMPIInstance *inst, const char *name, const char *text) {
        return set(inst, name, text != nullptr ? reinterpret_cast<const CMPIValue *>(text) : nullptr,
                   CMPI_chars);
    }
    bool setU16(CMPIInstance *inst, const char *name, CMPIUint16 v) {
        CMPIValue value;
        value.uint16 = v;
        return set(inst, name, &value, CMPI_uint16);
    }
    // Takes over st: its message is traced first, then moves into the shared status, so the caller
    // must not drop st afterwards.
    void failed(const char *component, CMPIStatus &st) {
        if (broker->eft != nullptr && broker->eft->trace != nullptr) {
            CMPIStatus t = broker->eft->trace(broker, CMPI_LEV_INFO, component, nullptr, st.msg);
            kvr::trapind::dropStatus(t);
        }
        // An error code is forced here because ok() looks only at the code; with an OK code the
        // build would carry on after a failure.
        if (st.rc == CMPI_RC_OK)
            st.rc = CMPI_RC_ERR_FAILED;
        // The old status is dropped before it is overwritten, otherwise its message would be lost
        // unreleased.
        kvr::trapind::dropStatus(*status);
        *status = st;   // the status takes over the message
    }
};

// The event ID of a binding name: without a leading SNMPv2-SMI:: when it has one.
const char *eventIDOf(const char *name) {
    if (name == nullptr)
        return nullptr;
    // For example, "SNMPv2-SMI::enterprises.1" gives "enterprises.1". The result points into name
    // and lives only as long as the binding does.
    return std::strncmp(name, kSmiPrefix, std::strlen(kSmiPrefix)) == 0 ? name + std::strlen(kSmiPrefix)
                                                                       : name;
}

// Returns an instance the caller owns, or null when a step failed.
CMPIInstance *buildAlert(const CMPIBroker *broker, const CMPIObjectPath *nsPath, const QueuedTrap &queued,
                         const Filer &, CMPIStatus *status) {
    // The cast holds because alertTrapHandler queues nothing but AlertTrap objects.
    const auto &trap = static_cast<const AlertTrap &>(queued);
    Builder b{broker, status};
    kvr::PathPtr path(createCMPIObjectPath(broker, status, nsPath, kClassName));
    if (!path || !b.ok())
        return nullptr;
    CMPIInstance *raw = broker->eft->newInstance(broker, path.get(), status);
    kvr::InstancePtr inst(raw);
    if (!inst || !b.ok())
        return nullptr;

    // Only the first binding is read. Without one, EventID, both descriptions and
    // AlertingManagedElement stay unset, but the alert is still built.
    const varListData *first = static_cast<const varListData *>(KVRList_getFirstElement(trap.variables, nullptr, nullptr));
    const char *eventID = first != nullptr ? eventIDOf(first->name) : nullptr;
    const char *sender = trap.sender.c_str();
    CMPIValue trapID;
    trapID.uint64 = static_cast<CMPIUint64>(trap.number);

    // The alert's own path names the element that alerts.
    kvr::PathPtr own(createCMPIObjectPath(broker, status, nsPath, kClassName));
    if (own && b.ok()) {
        if (first != nullptr)
            own->ft->addKey(own.get(), "EventID", reinterpret_cast<const CMPIValue *>(eventID), CMPI_chars);
        own->ft->addKey(own.get(), "CreationClassName", reinterpret_cast<const CMPIValue *>(kClassName), CMPI_chars);
        own->ft->addKey(own.get(), "SystemCreationClassName",
                        reinterpret_cast<const CMPIValue *>("KALIX_StorageSystem"), CMPI_chars);
        own->ft->addKey(own.get(), "SystemName", reinterpret_cast<const CMPIValue *>(sender), CMPI_chars);
        own->ft->addKey(own.get(), "TrapID", &trapID, CMPI_uint64);
    }
    if (!b.ok())
        return nullptr;

    if (first != nullptr) {
        // The data is a union read by its type, so only a string binding yields text; for other
        // types both descriptions are set to null.
        const char *text = first->mDataType == CMPI_charsptr ? first->data.mdata_chars : nullptr;
        b.setChars(inst.get(), "EventID", eventID);
        b.setChars(inst.get(), "Description", text);
        b.setChars(inst.get(), "ProbableCauseDescription", text);
        if (own && b.ok()) {
            // s owns the characters, so the property is set while s is still in scope.
            kvr::StringPtr s(broker->eft->toString(broker, own.get(), nullptr));
            const char *chars = s ? s->ft->getCharPtr(s.get(), nullptr) : nullptr;
            if (chars != nullptr)
                b.setChars(inst.get(), "AlertingManagedElement", chars);
        }
    }
    b.setChars(inst.get(), "SystemCreationClassName", "KALIX_StorageSystem");
    b.setChars(inst.get(), "ProviderName", kClassName);
    b.setChars(inst.get(), "SystemName", sender);
    b.setU16(inst.get(), "AlertingElementFormat", 2);
    b.setU16(inst.get(), "AlertType", 1);
    // The severity is the last decimal digit of the trap number: trap 475 gives 5.
    b.setU16(inst.get(), "PerceivedSeverity", static_cast<CMPIUint16>(trap.number % 10));
    b.setU16(inst.get(), "ProbableCause", 1);
    b.set(inst.get(), "TrapID", &trapID, CMPI_uint64);
    if (b.ok()) {
        // The time call gets its own status so that a failure can go through failed(), which
        // traces it and moves it into the shared one.
        CMPIStatus dst = {CMPI_RC_OK, nullptr};
        CMPIDateTime *now = broker->eft->newDateTime(broker, &dst);
        if (now == nullptr) {
            if (dst.rc == CMPI_RC_OK)
                dst.rc = CMPI_RC_ERR_FAILED;
            b.failed("Data KALIX SMI-S Agent Indications Service failed to get indication time", dst);
        } else {
            kvr::trapind::dropStatus(dst);
            CMPIValue v;
            v.dateTime = now;
            b.set(inst.get(), "EventTime", &v, CMPI_dateTime);
            // No guard holds the date, so it is released by hand, whether or not the property was
            // set.
            now->ft->release(now);
        }
    }
    // On success ownership leaves the guard for the caller; on failure the guard frees the
    // half-filled instance.
    return b.ok() ? inst.release() : nullptr;
}

const kvr::trapind::MachineSpec kSpec = {
    .className = kClassName,
    .traps = kvr::trapind::alertTrapNumbers(),
    .handler = alertTrapHandler,
    .build = buildAlert,
};

kvr::trapind::TrapMachine &machine() {
    // Built on the first call and shared by everything that goes through this function, so the
    // handler and the library entry points use one queue.
    static kvr::trapind::TrapMachine m(kSpec);
    return m;
}

// Copies all it needs, since the address and bindings belong to the caller and the queued trap
// outlives this call. The allocations can throw, so the body runs inside guardVoid.
extern "C" void alertTrapHandler(long trapNumber, const char *agentAddr, void *, KVRList *variables) {
    kvr::guardVoid([&] {
        auto trap = std::make_unique<AlertTrap>();
        trap->number = trapNumber;
        trap->sender = agentAddr != nullptr ? agentAddr : "";
        // A trap without bindings is still queued, with a null list.
        if (variables != nullptr) {
            trap->variables = KVRList_copy(variables, copyVariable, freeVariable);
            if (trap->variables == nullptr)
                return;   // no memory: the trap is dropped
        }
        machine().enqueue(std::move(trap));
    });
}

}  // namespace

KVR_TRAP_INDICATION_LIBRARY(KALIX_AlertIndication, kClassName, gCore, machine)
