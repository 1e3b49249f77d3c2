// The simulated filers of the file system tests, built in code so that the large listings
// (hundreds of CIFS shares, dozens of sessions) need no hand-written world file:
//   files     volumes vol0 (root), vol1, vol10, worm (Irongate), scratch (off line),
//             vol0.snapshot-test; qtrees, CIFS shares and sessions, NFS rules
//   many      250 CIFS shares
//   repeat    a filer whose CIFS batches never advance
//   nocifs    no CIFS service, NFS rules only; volumes for the off-line and destroy tests
//   nolicense CIFS not licensed
// Every filer is registered in a data directory of its own; the simulator logs each request
// to a file so that tests can count what was sent.
#pragma once

#include "fs_world_parts.h"
#include "pool_world.h"

#include <kvr_guards.h>

#include <string>
#include <vector>

namespace fsworld {

using namespace poolworld;
using nlohmann::json;
namespace cimom = kalix::cimom;

inline std::string gSimLog;

using fsparts::filer;
using fsparts::volume;

inline json shares(int count) {
    json out = json::array();
    for (int i = 0; i < count; ++i) {
        const std::string n = "share" + std::to_string(i);
        out.push_back({{"share-name", n}, {"mount-point", "/vol/vol0/" + n}});
    }
    return out;
}

inline json world() {
    json files = filer("files");
    files["volumes"] = json::array({
        volume("vol0", "uuid-vol0", {{"is-root", true}}),
        volume("vol1", "uuid-vol1",
               {{"qtrees", json::array({{{"id", 1}, {"name", "home"}, {"security-style", "ntfs"},
                                          {"oplocks", "enabled"}},
                                         {{"id", 3}, {"name", "proj"}, {"security-style", "mixed"},
                                          {"oplocks", "disabled"}, {"status", "readonly"}}})}}),
        volume("vol10", "uuid-vol10",
               {{"qtrees", json::array({{{"id", 1}, {"name", "data"}, {"security-style", "unix"},
                                          {"status", "hoardexed"}}})}}),
        volume("worm", "uuid-worm", {{"is-irongate", true}}),
        volume("scratch", "uuid-scratch", {{"state", "offline"}}),
        volume("vol0.snapshot-test", "uuid-snap"),
    });
    json sessions = json::array();
    for (int i = 0; i < 45; ++i) {
        json s = {{"host", "10.0.0." + std::to_string(i + 1)}, {"user", "user" + std::to_string(i)}};
        if (i % 5 != 4)
            s["volumes"] = json::array({i == 42 ? "vol1" : "vol0"});
        sessions.push_back(s);
    }
    files["cifs"] = {{"shares", json::array({{{"share-name", "home"}, {"mount-point", "/vol/vol1/home"}},
                                             {{"share-name", "vol1"}, {"mount-point", "/vol/vol1"}},
                                             {{"share-name", "home10"}, {"mount-point", "/vol/vol10/home"}},
                                             {{"share-name", "etc"}, {"mount-point", "/etc"}},
                                             {{"share-name", "home"}, {"mount-point", "/vol/vol10/home2"}}})},
                     {"sessions", sessions}};
    files["nfs"] = {{"rules", json::array({{{"pathname", "/vol/vol1/home"}},
                                           json::object(),
                                           {{"pathname", "/vol/vol10"}}})}};

    json many = filer("many");
    many["volumes"] = json::array({volume("vol0", "many-vol0", {{"is-root", true}})});
    many["cifs"] = {{"shares", shares(250)}};

    json repeat = filer("repeat");
    repeat["volumes"] = json::array({volume("vol0", "repeat-vol0", {{"is-root", true}})});
    json repeatSessions = json::array();
    for (int i = 0; i < 30; ++i)
        repeatSessions.push_back({{"host", "h" + std::to_string(i)}, {"volumes", json::array({"vol0"})}});
    repeat["cifs"] = {{"shares", shares(130)}, {"sessions", repeatSessions}, {"repeat-batches", true}};

    json nocifs = filer("nocifs");
    nocifs["volumes"] = json::array({volume("vol0", "nocifs-vol0", {{"is-root", true}}),
                                     volume("tmp", "nocifs-tmp"), volume("old", "nocifs-old", {{"state", "offline"}})});
    nocifs["nfs"] = {{"rules", json::array({{{"pathname", "/vol/vol0"}}})}};

    json nolicense = filer("nolicense");
    nolicense["cifs"] = {{"state", "not-licensed"}};

    return {{"filers", json::array({files, many, repeat, nocifs, nolicense})}};
}

inline ::testing::Environment *const kWorld =
    ::testing::AddGlobalTestEnvironment(new BuiltWorld(world, "fsworld", gSimLog));

// How many requests of that name the simulator has answered so far.
inline int requestsSent(const std::string &filerId, const std::string &request) {
    return fsparts::requestsSent(gSimLog, filerId, request);
}

inline cimom::Value array(CMPIType type, std::vector<CMPIUint64> values) {
    cimom::Value v;
    v.type = type;
    v.null = false;
    for (CMPIUint64 x : values)
        v.elems.push_back(cimom::Value::ofUint(type & ~CMPI_ARRAY, x));
    return v;
}

} // namespace fsworld
