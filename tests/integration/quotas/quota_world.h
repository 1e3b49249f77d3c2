// The simulated filers of the quota tests, built in code:
//   quotas  vol0 (root), vol1 (qtrees home, proj; user, group, tree and default entries, some
//           one without a threshold), empty (no entries), big (230 user entries), scratch (entries the
//           tests add and change), and volumes whose quota state is fixed or moves on over time
//   bare    one volume and no quota entries at all
//   faulty  an entry whose disk limit is too large for bytes, between two good ones
//   down    a filer whose quota listing fails
// The simulator logs each request so that tests can count what was sent.
#pragma once

#include "fs_world_parts.h"
#include "pool_world.h"

#include <kvr_guards.h>

#include <string>

namespace quotaworld {

using namespace poolworld;
using nlohmann::json;
namespace cimom = kalix::cimom;

inline std::string gSimLog;

inline json vol(const std::string &name, json extra = json::object()) {
    return fsparts::volume(name, "uuid-" + name, std::move(extra));
}

inline json quota(const std::string &type, const std::string &target, const std::string &qtree,
                  json extra = json::object()) {
    json q = {{"type", type}, {"target", target}, {"qtree", qtree}};
    for (auto &[k, x] : extra.items())
        q[k] = x;
    return q;
}

inline json qtrees(std::initializer_list<const char *> names) {
    json out = json::array();
    int id = 0;
    for (const char *n : names)
        out.push_back({{"id", id++}, {"name", n}});
    return out;
}

inline json world() {
    json big = json::array();
    for (int i = 0; i < 230; ++i)
        big.push_back(quota("user", "u" + std::to_string(i), "", {{"disk-used", i}}));
    json vol1Quotas = json::array({
        quota("user", "jdoe", "",
              {{"disk-limit", "10240"}, {"file-limit", "100"}, {"disk-used", 12}, {"files-used", 12}}),
        quota("user", "DOM\\jdoe,asmith", "home", {{"soft-disk-limit", "2048"}}),
        quota("user", "jdoe2", ""),
        quota("group", "staff", "", {{"file-limit", "5000"}}),
        quota("tree", "home", "", {{"disk-limit", "1048576"}}),
        quota("tree", "*", ""),
        quota("user", "*", ""),
        quota("group", "jdoe", "proj"),
        quota("user", "nothreshold", "", {{"threshold", nullptr}}),
        quota("user", "broken", "", {{"error", "quota file line 7 is bad"}}),
    });
    json q = fsparts::filer("quotas");
    q["volumes"] = json::array({
        vol("vol0", {{"is-root", true}, {"quota", {{"status", "on"}}}}),
        vol("vol1", {{"qtrees", qtrees({"home", "proj"})}, {"quotas", vol1Quotas}, {"quota", {{"status", "on"}}}}),
        vol("empty", {{"qtrees", qtrees({"qa"})}}),
        vol("big", {{"quotas", big}}),
        vol("scratch", {{"qtrees", qtrees({"q1"})}}),
        vol("slow", {{"quota", {{"status", "off"}, {"initializing-seconds", 600}}}}),
        vol("fast", {{"quota", {{"status", "off"}, {"initializing-seconds", 0.3}}}}),
        vol("init40", {{"quota", {{"status", "initializing"}, {"percent-complete", 40}}}}),
        vol("stopping", {{"quota", {{"status", "shutting down"}}}}),
        vol("odd", {{"quota", {{"status", "stopping"}}}}),
        vol("errs", {{"quota", {{"status", "on"}, {"errors", "quota file line 7 is bad"}}}}),
        vol("nostate", {{"quota", {{"percent-complete", 3}}}}),
    });
    json bare = fsparts::filer("bare");
    bare["volumes"] = json::array({vol("vol0", {{"is-root", true}})});
    // 2^54 KB is more bytes than 64 bits hold.
    json faulty = fsparts::filer("faulty");
    faulty["volumes"] = json::array({vol("vol0", {{"is-root", true},
                                                  {"quotas", json::array({quota("user", "a", ""),
                                                                          quota("user", "huge", "", {{"disk-limit", "18014398509481984"}}),
                                                                          quota("user", "z", "")})}})});
    // A filer whose quota listing fails.
    json down = fsparts::filer("down");
    down["volumes"] = json::array({vol("vol0", {{"is-root", true}})});
    down["faults"] = {{"quota-list-entries", {{"errno", 13001}, {"reason", "Quotas are not available"}}}};
    return {{"filers", json::array({q, bare, faulty, down})}};
}

inline ::testing::Environment *const kWorld =
    ::testing::AddGlobalTestEnvironment(new BuiltWorld(world, "quotaworld", gSimLog));

// How many requests of that name the simulator has answered so far.
inline int requestsSent(const std::string &filerId, const std::string &request) {
    return fsparts::requestsSent(gSimLog, filerId, request);
}

// A list of records freed with their own free function.
template <class T, void (*Free)(T *)>
struct Records {
    KVRList *list = KVRList_new();
    Records() = default;
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
    ~Records() {
        KVRList_free(list, [](void *p) { Free(static_cast<T *>(p)); });
    }
    std::vector<T *> all() const {
        std::vector<T *> out;
        for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
            out.push_back(static_cast<T *>(KVRList_getElement(p)));
        return out;
    }
};
using Entries = Records<FilerQuotaEntry, freeFilerQuotaEntry>;
using Reports = Records<QuotaReport, freeQuotaReport>;
using Principals = Records<QuotaPrincipal, freeQuotaPrincipal>;

} // namespace quotaworld
