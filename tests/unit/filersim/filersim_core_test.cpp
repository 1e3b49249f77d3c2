// The simulator's parts in process: OIDs, XML, handlers on a filer state, state files.
#include "handlers.hpp"
#include "snmp.hpp"
#include "world.hpp"
#include "xml.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <shared_mutex>
#include <thread>

namespace filersim {
namespace {

TEST(Oid, ParsesNumericTextsAndRefusesTheRest) {
    // 4294967295 is the largest 32-bit number and is taken; one more is refused instead of
    // wrapping to 0. The leading dot may be absent, but an empty part, as in ".1..3" or ".1.3.",
    // is an error, and so is a symbolic name.
    const std::vector<std::pair<std::string, std::optional<Oid>>> cases = {
        {".1.3.6.1", Oid{1, 3, 6, 1}},
        {"1.3.6.1", Oid{1, 3, 6, 1}},
        {".4294967295", Oid{4294967295u}},
        {".4294967296", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {".1..3", std::nullopt},
        {".1.3.", std::nullopt},
        {".1.-3", std::nullopt},
        {".1.3a", std::nullopt},
        {"iso.3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseOid(text), expected) << "'" << text << "'";
    // Writing puts the dot in front, so both accepted spellings of an OID end up as the same text.
    EXPECT_EQ(oidText({1, 3, 6, 1, 2}), ".1.3.6.1.2");
}

TEST(Oid, TableOrderIsNumericPerSubIdentifier) {
    OidTable t;
    // The rows go in unsorted. Compared as text, .1.3.10 would come before .1.3.2.100; compared by
    // number the third parts run 2, 9, 10. A prefix such as .1.3.9 precedes its extension
    // .1.3.9.1, the order in which get-next walks the table.
    for (const char* o : {".1.3.10", ".1.3.9.1", ".1.3.9", ".1.3.2.100", ".1.4"}) t[*parseOid(o)] = o;
    std::vector<std::string> order;
    for (const auto& [oid, value] : t) order.push_back(oidText(oid));
    EXPECT_EQ(order, (std::vector<std::string>{".1.3.2.100", ".1.3.9", ".1.3.9.1", ".1.3.10", ".1.4"}));
}

TEST(Xml, ReplyTextsSurviveEscaping) {
    Result r;
    // The carriage return is the hard part: XML's line-end rules turn a raw "\r\n" into "\n" on
    // reading, so it has to be written in a form that survives.
    const std::string awkward = "a & b < c > d \"q\" 'a'\r\n\ttab";
    r.add("value", awkward);
    Element& parent = r.add("parent");
    // Both CDATA marks are ordinary text here. The closing one may not stand raw in XML character
    // data, and the opening one must not start a section when read back.
    parent.add("child", "]]> <![CDATA[");
    auto back = parseReply(writeReply(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->childText("value"), awkward);
    EXPECT_EQ(back->child("parent")->childText("child"), "]]> <![CDATA[");

    Result failed = Result::failed(13003, "Missing \"x\" & <y>\n");
    auto f = parseReply(writeReply(failed));
    ASSERT_TRUE(f);
    // A name with "@" in front makes childText look up an attribute of the result instead of a
    // child element.
    EXPECT_EQ(f->childText("@status"), "failed");
    EXPECT_EQ(f->childText("@errno"), "13003");
    EXPECT_EQ(f->childText("@reason"), "Missing \"x\" & <y>\n");
}

TEST(Xml, ControlCharactersAreDroppedSoTheReplyStaysWellFormed) {
    Result r;
    // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would
    // be the single character 0x1b. The length 5 counts a, 0x01, b, 0x1f and c, of which three
    // remain after the reply is written.
    r.add("value", std::string("a\x01" "b\x1f" "c", 5));
    auto back = parseReply(writeReply(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->childText("value"), "abc");
}

TEST(Xml, RequestsKeepOrderAndStructure) {
    std::string why;
    auto req = parseRequest(
        "<?xml version=\"1.0\"?><kalix version=\"1.0\">\n  <system-cli>\n    <args><arg>vol</arg><arg>size</arg>"
        "<arg>a&amp;b</arg></args>\n  </system-cli>\n</kalix>",
        why);
    ASSERT_TRUE(req) << why;
    // parseRequest returns the element inside kalix, not the root, so the name is directly the one
    // that dispatch goes by.
    EXPECT_EQ(req->name, "system-cli");
    // The line breaks and blanks between the tags must not turn up as text of the request.
    EXPECT_EQ(req->text, "");
    ASSERT_EQ(req->children.size(), 1u);
    const auto& args = req->children[0].children;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2].text, "a&b");
}

TEST(Xml, RefusesDocumentsThatAreNotOneRequest) {
    // A request is a kalix root with exactly one element inside. The bodies break that by being
    // empty, unclosed, wrongly rooted, childless or doubled. The two with a DOCTYPE do hold a
    // single element and are refused all the same, whether their entity is internal or names a
    // file.
    const std::vector<std::string> bodies = {
        "",
        "not xml",
        "<kalix><a/>",
        "<other><system-get-info/></other>",
        "<kalix></kalix>",
        "<kalix><a/><b/></kalix>",
        "<!DOCTYPE kalix [<!ENTITY x \"boom\">]><kalix><a>&x;</a></kalix>",
        "<!DOCTYPE kalix SYSTEM \"file:///etc/passwd\"><kalix><a/></kalix>",
    };
    for (const auto& body : bodies) {
        std::string why;
        EXPECT_FALSE(parseRequest(body, why)) << body;
        // A refusal has to explain itself, so an empty reason counts as a failure too.
        EXPECT_FALSE(why.empty()) << body;
    }
}

// These tests hand request elements straight to dispatch, with a filer whose world is a small JSON
// document built anew for each test. A test may therefore change filer.data freely.
class Handlers : public ::testing::Test {
protected:
    void SetUp() override {
        filer.id = "t";
        // The first size is 3 * 1073741824, exactly three gigabytes; the second is one byte more.
        // The interface address is valid here, because the SNMP table is built from it.
        filer.data = Json::parse(R"({
          "registry": {"a": "1"},
          "volumes": [{"name": "g", "size-total": 3221225472}, {"name": "m", "size-total": 3221225473},
                      {"name": "zero", "size-total": 0}],
          "interfaces": [{"name": "e0a", "addresses": [{"address": "10.1.2.3"}]}]
        })");
    }
    // dispatch takes the filer's mutex itself, shared for reading and exclusive for a change. A
    // test must not hold it on the same thread when it calls this.
    Result run(const Element& req) { return dispatch(filer, req); }
    // Builds the same nesting that parseRequest yields for a command line: system-cli, then args,
    // then one arg for each word in order.
    static Element cli(std::vector<std::string> words) {
        Element e{"system-cli", {}, {}};
        Element& args = e.add("args");
        for (auto& w : words) args.add("arg", w);
        return e;
    }
    FilerState filer;
};

TEST_F(Handlers, VolSizeUsesGigabytesOnlyWhenTheyDivideTheSize) {
    // For "m", 3221225473 / 1048576 is 3072 with one byte left, hence 3073m. Zero is divisible by
    // a gigabyte as well, yet it is reported as 0m, so it needs its own case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g", "vol size: Flexible volume 'g' has size 3g.\n"},
        {"m", "vol size: Flexible volume 'm' has size 3073m.\n"},  // a byte over 3g rounds up
        {"zero", "vol size: Flexible volume 'zero' has size 0m.\n"},
    };
    for (const auto& [volume, expected] : cases) {
        Result r = run(cli({"vol", "size", volume}));
        ASSERT_TRUE(r.passed);
        EXPECT_EQ(r.outputs.at(0).text, expected);
    }
    // An unknown volume still gives a passed request, as the command did run; the complaint is in
    // its output. A client that looks for the size line must not find its opening words there,
    // which rfind at position 0 checks.
    Result missing = run(cli({"vol", "size", "nope"}));
    ASSERT_TRUE(missing.passed);
    EXPECT_NE(missing.outputs.at(0).text.rfind("vol size: Flex", 0), 0u) << "must not look like a size";
    EXPECT_EQ(run(Element{"system-cli", {}, {}}).errnum, err::kMissingInput);
}

TEST_F(Handlers, RegistryChangesAreMarkedAndVisible) {
    Element set{"registry-set", {}, {}};
    set.add("registry-key", "b");
    set.add("registry-value", "2");
    EXPECT_TRUE(run(set).passed);
    EXPECT_EQ(filer.data["registry"]["b"], "2");
    Element del{"registry-delete", {}, {}};
    del.add("registry-key", "a");
    EXPECT_TRUE(run(del).passed);
    EXPECT_FALSE(filer.data["registry"].contains("a"));
    // The first delete removed the key, so repeating the same request has to fail with the code
    // for a missing entry.
    Result again = run(del);
    EXPECT_FALSE(again.passed);
    EXPECT_EQ(again.errnum, err::kNoEntry);
}

TEST_F(Handlers, BadWorldDataFailsTheRequestInsteadOfTheProcess) {
    filer.data["interfaces"][0]["addresses"][0]["address"] = "not-an-address";
    Element get{"snmp-get", {}, {}};
    // The object asked for has nothing to do with interfaces. The request fails even so, because
    // the bad address spoils the building of the whole table, and the reason quotes the value to
    // look for.
    get.add("object-id", ".1.3.6.1.2.1.1.5.0");
    Result r = run(get);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.errnum, err::kInternal);
    EXPECT_NE(r.reason.find("not-an-address"), std::string::npos) << r.reason;
}

TEST_F(Handlers, StatisticsManifestsThatAFilerCannotKeepAreBadWorldData) {
    const Element list{"perf-manifest-list-info", {}, {}};
    Result none = run(list);
    ASSERT_TRUE(none.passed);
    EXPECT_EQ(none.outputs.at(0).text, "false");   // "kept": no manifests of its own
    ASSERT_EQ(none.outputs.size(), 1u);

    // Two manifests clash by name alone, even with the different element types 8 and 9. The value
    // 65536 is one more than 16 unsigned bits can hold. The last case is a single object where a
    // list is expected.
    const std::vector<std::pair<const char*, const char*>> bad = {
        {R"([{"name": "v", "element-type": 8}, {"name": "v", "element-type": 9}])", "two statistics manifests are called v"},
        {R"([{"name": "v", "element-type": 8, "counters": ["TotalIOs", "StatisticTime"]}])", "names a counter"},
        {R"([{"name": "v", "element-type": 65536}])", "bad element-type"},
        {R"([{"element-type": 8}])", "needs a name"},
        {R"({"name": "v"})", "must be an array"},
    };
    for (const auto& [manifests, reason] : bad) {
        SCOPED_TRACE(manifests);
        // The whole list is replaced each time, so no case inherits the fault of the one before.
        filer.data["statistics-manifests"] = Json::parse(manifests);
        Result r = run(list);
        EXPECT_FALSE(r.passed);
        EXPECT_EQ(r.errnum, err::kInternal);
        EXPECT_NE(r.reason.find(reason), std::string::npos) << r.reason;
    }
}

// Requests that only read run beside each other; a change waits until the readers are done.
TEST_F(Handlers, ReadersShareTheFilerAndWritersWaitForThem) {
    using namespace std::chrono_literals;
    // This thread holds the lock and each request runs on another one, since taking a
    // std::shared_mutex twice on one thread is undefined.
    std::shared_lock reading(filer.mutex);   // a long read holds the filer
    for (const char* name : {"system-get-version", "volume-list-info", "aggr-list-info", "disk-list-info"}) {
        auto reader = std::async(std::launch::async, [&] { return run(Element{name, {}, {}}); });
        ASSERT_EQ(reader.wait_for(10s), std::future_status::ready) << name << " waited behind a reader";
        EXPECT_TRUE(reader.get().passed) << name;
    }
    Element set{"registry-set", {}, {}};
    set.add("registry-key", "b");
    set.add("registry-value", "2");
    auto writer = std::async(std::launch::async, [&] { return run(set); });
    // The timeout is the expected result here: it shows that the change is still blocked after 200
    // ms. The waits of 10 s elsewhere are upper limits that a working run does not use up.
    EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout) << "a change ran during a read";
    // The lock must go before writer.get(), which would otherwise wait for a change that cannot
    // start.
    reading.unlock();
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writer.get().passed);
    EXPECT_EQ(filer.data["registry"]["b"], "2");
}

// The SNMP objects a client walks are those of the whole table, however the simulator keeps
// them: raw objects override derived rows, counters move with time, and a change made through
// a request is seen by the next read.
TEST_F(Handlers, SnmpReadsSeeTheWholeTableCountersThatMoveAndChanges) {
    filer.data["disks"] = Json::parse(R"([{"name": "0a.16"}, {"name": "0a.17", "raid-type": "parity"}])");
    // The first raw object replaces the derived value at that OID. The second one has to appear at
    // its sorted place among the derived rows when the table is walked.
    filer.data["snmp"] = Json::parse(R"({".1.3.6.1.2.1.1.5.0": "raw-name", ".1.3.6.1.4.1.789.1.17.1.0": "raw-between"})");
    // The rate is large so that the counter has visibly moved after the short sleep further down.
    filer.data["enterprise-counters"] = Json::parse(R"({"iscsi-ops": {"value": 5, "rate": 100000000}})");
    auto getNext = [&](const std::string& oid) {
        Element req{"snmp-get-next", {}, {}};
        req.add("object-id", oid);
        return run(req);
    };
    // Walking from the root gives every object of the table, in order, with its value.
    const OidTable table = buildOidTable(filer.data);
    // .1 is a prefix of the OIDs in the table and so sorts before them, which makes the first
    // get-next return the first row.
    std::string at = ".1";
    std::vector<std::pair<std::string, std::string>> walked;
    // Each reply holds the next OID and its value, and the OID becomes the start of the following
    // request. The request after the last row fails, and that ends the loop.
    for (Result r = getNext(at); r.passed; r = getNext(at)) {
        at = r.outputs.at(0).text;
        walked.emplace_back(at, r.outputs.at(1).text);
        // A get-next that returned its own OID again would loop for ever; more steps than rows
        // proves it.
        ASSERT_LE(walked.size(), table.size()) << "the walk does not end";
    }
    ASSERT_EQ(walked.size(), table.size());
    size_t i = 0;
    for (const auto& [oid, value] : table) {
        EXPECT_EQ(walked[i].first, oidText(oid));
        // For rows in this subtree the value is left out, but the OID is still compared, so a
        // missing or misplaced counter is noticed.
        if (oidText(oid).rfind(".1.3.6.1.4.1.789.1.17.", 0) != 0) {   // the counters moved meanwhile
            EXPECT_EQ(walked[i].second, value) << walked[i].first;
        }
        ++i;
    }
    Element get{"snmp-get", {}, {}};
    get.add("object-id", ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(run(get).outputs.at(0).text, "raw-name");

    // The low word of the iSCSI operations grows at every read.
    Element ops{"snmp-get", {}, {}};
    ops.add("object-id", ".1.3.6.1.4.1.789.1.17.12.0");
    const std::string first = run(ops).outputs.at(0).text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(run(ops).outputs.at(0).text, first);

    // A disk that a request adds shows in the disk table of the next read.
    Element model{"snmp-get", {}, {}};
    model.add("object-id", ".1.3.6.1.4.1.789.1.6.2.1.2.3");
    // The last number of the OID picks the third disk. Two are defined so far, so the read must
    // fail, and it also makes sure the table was read once before the change.
    EXPECT_FALSE(run(model).passed);
    // The disk is put into the data directly, and the registry-set that follows is a real change
    // request. After that the read must show the new disk and not an earlier table; having no
    // raid-type, the disk is described as a data disk.
    filer.data["disks"].push_back(Json::parse(R"({"name": "0a.18"})"));
    Element set{"registry-set", {}, {}};
    set.add("registry-key", "b");
    set.add("registry-value", "2");
    ASSERT_TRUE(run(set).passed);
    Result added = run(model);
    ASSERT_TRUE(added.passed) << added.reason;
    EXPECT_EQ(added.outputs.at(0).text, "data disk 0a.18");
}

class StateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/filersim-unit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a test loads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::filesystem::path dir;
};

TEST_F(StateFiles, WorldFaultsAreRefusedWithTheFileNamed) {
    // Each world has one fault: no filers, no password, an id with a path in it, a repeated id, a
    // port above 65535, a delay given as text, a misspelt fault key, a list item that is no
    // object, and a negative count. The id matters because the state file is named after it.
    const std::vector<std::string> worlds = {
        R"({"filers": []})",
        R"({"filers": [{"id": "a", "user": "u"}]})",
        R"({"filers": [{"id": "../x", "user": "u", "password": "p"}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p"}, {"id": "a", "user": "u", "password": "p"}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p", "port": 70000}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p", "faults": {"x": {"delay_ms": "slow"}}}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p", "faults": {"x": {"dorp": true}}}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p", "faults": {"x": [{"drop": true}, 5]}}]})",
        R"({"filers": [{"id": "a", "user": "u", "password": "p", "faults": {"x": [{"times": -1}]}}]})",
    };
    for (const auto& w : worlds) {
        write("w.json", w);
        try {
            loadWorld(dir / "w.json");
            // Reached when loadWorld returns, which means that it took the faulty world. An
            // exception of another type is not caught here and fails the test as well.
            ADD_FAILURE() << "accepted: " << w;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("w.json"), std::string::npos) << e.what();
        }
    }
}

TEST_F(StateFiles, SavedStateReloadsWithoutServingKeysAndRefusesAnotherFilersFile) {
    write("w.json", R"({"filers": [{"id": "a", "user": "u", "password": "pw-a", "port": 0,
                                    "registry": {"k": "v"}}]})");
    auto filers = loadWorld(dir / "w.json");
    // The change is made in memory and w.json keeps "v", so "changed" can come back later only
    // through the state file.
    filers[0]->data["registry"]["k"] = "changed";
    saveState(*filers[0], dir);
    struct stat st {};
    ASSERT_EQ(::stat(statePath(dir, "a").c_str(), &st), 0);
    // The file mode must be exactly read and write for the owner, whatever the umask of the test
    // run.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.json.tmp"));

    // As at a start of the simulator, the world is loaded first and the saved states are laid over
    // it. The password must come from the world file, because the state data does not carry it.
    auto reloaded = loadWorld(dir / "w.json");
    loadStates(reloaded, dir);
    EXPECT_EQ(reloaded[0]->data["registry"]["k"], "changed");
    EXPECT_EQ(reloaded[0]->password, "pw-a");
    EXPECT_FALSE(reloaded[0]->data.contains("password"));

    // The file name says filer a while its content says b. Loading must throw instead of giving
    // one filer the state of another.
    write("a.json", R"({"id": "b", "registry": {}})");
    EXPECT_THROW(loadStates(reloaded, dir), std::runtime_error);
}

}  // namespace
}  // namespace filersim
