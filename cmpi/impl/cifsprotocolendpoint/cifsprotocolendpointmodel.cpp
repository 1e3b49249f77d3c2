// The model of KALIX_CIFSProtocolEndpoint: the filer's one CIFS service
// endpoint on port 445. It reads nothing from the filer.
#include <kvr_model.h>
#include <kvr_tcptarget.h>

#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

constexpr TCPTexts kTexts = {"KALIX_CIFSProtocolEndpoint failed to allocate endpoint",
                             "KALIX_CIFSProtocolEndpoint failed to allocate port"};

// The port is a constant, so the filter alone decides the result: "445" gives one record, while a
// text that does not pass gives none and raises no error.
void getTCPTargets(Call &call, const char *portFilter, KVRList *records) {
    if (passesStringFilter(portFilter, "445") != 0)
        addStaticTCP(call, kTexts, "445", 4201, records);
}

// Gives "CIFS:445" for the one target, in the form the NameFormat property announces. A target
// without a port would give "CIFS:" rather than build a string from NULL.
std::string endpointName(Call &, const TCPTarget &t) {
    return std::string("CIFS:") + (t.mPort != nullptr ? t.mPort : "");
}

constexpr TCPEndpointClass kClass = {"KALIX_CIFSProtocolEndpoint",
                                     "KALIX_CIFSProtocolEndpoint failed to allocate endpoint",
                                     "KALIX_CIFSProtocolEndpoint instance not found"};

// The base gets the class texts and the naming function as template arguments; this struct adds
// the property table and the two ways to gather records.
struct CIFSProtocolEndpointModel : TCPEndpointModelBase<kClass, endpointName> {
    static constexpr Prop props[] = {
        keyProp("SystemName"),
        keyProp("Name"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedChars("CreationClassName", "KALIX_CIFSProtocolEndpoint"),
        fixedChars("NameFormat", "CIFS:<Port Number>"),
        valueProp("ProtocolIFType",
                  [](Call &, const TCPTarget &t) { return PropValue::u16(t.mProtocolIFType); }),
        fixedChars("Description", "KALIX_CIFSProtocolEndpoint"),
        valueProp("OperationalStatus",
                  [](Call &, const TCPTarget &t) { return PropValue::u16Array({t.mOperStatus}); }),
    };

    // Filter word 1: a port text; word 2 is not used.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        getTCPTargets(call, static_cast<const char *>(filter.word1), records);
    }

    // Looks the endpoint up through the same getTCPTargets that fill uses, with the port found for
    // the path as filter. Listing and lookup thus agree on what exists, and a path with another
    // port leaves records empty.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        findTCPTarget(call, path, [&](const char *port) { getTCPTargets(call, port, records); });
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(CIFSProtocolEndpointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(CIFSProtocolEndpointModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(CIFSProtocolEndpointModel);
