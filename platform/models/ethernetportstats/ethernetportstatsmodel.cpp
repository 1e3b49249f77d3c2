// KALIX_EthernetPortStats: the traffic of each Ethernet port of a filer, from the "ifnet"
// counters of its interface. The ports are those the Ethernet port model lists, by the
// DeviceID it gives them (the interface name).
#include <outside_model.h>
#include <outside_stats.h>

#include <kvr_libnames.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

constexpr stats::Counter kCounters[] = {
    {"BytesTransmitted", {"send_data", nullptr}},
    {"BytesReceived", {"recv_data", nullptr}},
    {"PacketsTransmitted", {"send_packets", nullptr}},
    {"PacketsReceived", {"recv_packets", nullptr}},
};

constexpr stats::Kind kKind = {"EthernetPort", 6, "ifnet", kCounters};

void ports(Call &call, const char *, std::vector<stats::Element> &out) {
    for (const std::string &port : kalix::model::keysOfModel(call, "KALIX_EthernetPort", KVR_MODEL_ETHERNETPORT_FILE,
                                                            "DeviceID"))
        out.push_back({port, port, port});
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_EthernetPortStats",
    .notFound = "KALIX_EthernetPortStats Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = stats::list<kKind, ports>,
    .find = stats::find<kKind, ports>,
};
