// KALIX_EthernetPortStats: the traffic of each Ethernet port of a filer, from the "ifnet"
// counters of its interface. The ports are those the Ethernet port model lists, by the
// DeviceID it gives them (the interface name).
#include <outside_model.h>
#include <outside_stats.h>

#include <kvr_libnames.h>

#include <memory>
#include <string>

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

// The Ethernet port model lists no ports of a filer it cannot reach; an empty list is
// believed only from a filer that answers.
void failUnlessReachable(Call &call) {
    KStatus k;
    std::unique_ptr<KALIXSysInfo, void (*)(KALIXSysInfo *)> info(getKALIXSysInfo(k.get(), call.filer),
                                                                  freeKALIXSysInfo);
    if (!call.check(k) || info == nullptr)
        return;
    if (info->mOnline == 0)
        call.raise(CMPI_RC_ERR_FAILED,
                   (std::string("KALIX_EthernetPortStats Filer ") + call.filer->mHost + " is not on line").c_str());
}

void ports(Call &call, const char *, std::vector<stats::Element> &out) {
    for (const std::string &port : kalix::model::keysOfModel(call, "KALIX_EthernetPort", KVR_MODEL_ETHERNETPORT_FILE,
                                                            "DeviceID"))
        out.push_back({port, port, port});
    if (out.empty() && call.ok())
        failUnlessReachable(call);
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
