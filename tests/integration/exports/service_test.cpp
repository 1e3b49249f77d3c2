// The file export service and its settings through the CIMOM: the share methods as a table of
// calls, what reached the filer, and the instances of the service and the export settings.
#include "exports_world.h"

#include <optional>
#include <string>
#include <vector>

using namespace exportworld;

namespace {

// Builds the full key path of one filer's export service. The four keys are all set because a
// lookup with one wrong key must fail, as OneServicePerFiler checks. SystemName carries the
// "KALIX:" prefix, so service("exports") asks for "KALIX:exports"; callers pass the bare filer id.
// The second argument is there for tests that need a path no instance answers to.
cimom::PathData service(const std::string &filer, const std::string &name = "KALIX File Export Service") {
    cimom::PathData p = classPath("KALIX_FileExportService");
    p.setKey("Name", cimom::Value::ofString(name));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_FileExportService"));
    return p;
}

// Builds the reference passed as Root. The class goes into both the path and the CreationClassName
// key, so a call with "KALIX_Qtree" gives a path that agrees with itself and differs from the
// accepted one by class alone. The Name key is the volume's UUID, such as "ex-data", not the
// volume's name.
cimom::PathData localFS(const std::string &filer, const std::string &uuid, const std::string &cls = "KALIX_LocalFS") {
    cimom::PathData p = classPath(cls);
    p.setKey("CSCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CSName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", cimom::Value::ofString(cls));
    p.setKey("Name", cimom::Value::ofString(uuid));
    return p;
}

// The ID is taken as it stands, so tests can also pass malformed ones. A good one reads
// KALIX:filer:protocol:path:(name); for an NFS export the part in parentheses is the path again.
cimom::PathData share(const std::string &id) { return instanceIDPath("KALIX_FileShare", id); }

// Packs the protocol into an embedded setting instance, because Goal is passed as an instance and
// not as a plain number. The calls below use 2 for NFS, 3 for CIFS and 7 for a value the service
// must turn down; without a Goal the service makes an NFS export.
cimom::Property goal(CMPIUint16 protocol) {
    cimom::InstanceData g;
    g.path = classPath("KALIX_ExportedFileShareSetting");
    g.setProperty("FileSharingProtocol", cimom::Value::ofUint(CMPI_uint16, protocol));
    return {"Goal", cimom::Value::ofInstance(g)};
}

cimom::Property text(const char *name, const std::string &value) { return {name, cimom::Value::ofString(value)}; }
cimom::Property ref(const char *name, const cimom::PathData &p) { return {name, cimom::Value::ofRef(p)}; }

// Fills in the array value by hand. With the null flag cleared, an empty vector gives an array
// without elements, which is not the same as a null value.
cimom::Property strings(const char *name, const std::vector<std::string> &values) {
    cimom::Value v;
    v.type = CMPI_stringA;
    v.null = false;
    for (const std::string &s : values)
        v.elems.push_back(cimom::Value::ofString(s));
    return {name, v};
}

// Returns the first out argument of that name, or nullptr when the method handed none back. The
// pointer leads into the outcome, so it may be used only while that outcome lives.
const cimom::Value *outArg(const cimom::Outcome &o, const std::string &name) {
    for (const cimom::Property &p : o.outArgs)
        if (p.name == name)
            return &p.value;
    return nullptr;
}

// The simulator's ports are known only once it runs, so the expected messages cannot hold the
// address and get it from here. The filer must be one of the world's ids.
std::string address(const std::string &filer) { return "127.0.0.1:" + std::to_string(gPorts[filer]); }

// One method call and what it must give: rc and message, and on success the share made.
struct Call {
    const char *what;
    const char *method;
    // Passed on unchanged, so a row can leave out a required parameter or give it the wrong type.
    std::vector<cimom::Property> in;
    CMPIrc rc;
    std::string message;     // with the filer's address in front when it starts with ':'
    // The defaults let a row end after its message. Failing calls do so, and so do successful
    // releases, which hand back no share.
    std::string shareID = {};     // the TheShare handed back ("" when none)
    std::string sharedPath = {};  // SharedElementPath handed back
};

// Runs the rows from top to bottom against the same filer, so a row sees what the rows above it
// changed. A failed EXPECT goes on to the next row; a failed ASSERT leaves this function and skips
// the rest of the table, but the calling test still continues with its own checks.
void run(const std::vector<Call> &calls, const std::string &filer = "exports") {
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        cimom::Outcome o = cimom::invokeMethod(service(filer), c.method, c.in);
        EXPECT_EQ(o.rc, c.rc) << o.message;
        EXPECT_EQ(o.message, !c.message.empty() && c.message[0] == ':' ? address(filer) + c.message : c.message);
        // For a refused call only the code and the message are compared; what follows applies to
        // successful calls.
        if (c.rc != CMPI_RC_OK)
            continue;
        // The sizes and pointers are asserted, not just expected, since the next lines index and
        // dereference them.
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].type, CMPI_uint32);
        EXPECT_EQ(o.data[0].asUint(), 0u);
        const cimom::Value *made = outArg(o, "TheShare");
        const cimom::Value *path = outArg(o, "SharedElementPath");
        // A row without a share ID also demands that TheShare is absent, so a release that handed
        // a share back would fail here.
        if (c.shareID.empty()) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->ref, nullptr);
        EXPECT_EQ(made->ref->className, "KALIX_FileShare");
        EXPECT_EQ(keyText(*made->ref, "InstanceID"), c.shareID);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->text(), c.sharedPath);
        // The share handed back is one a client can read.
        cimom::Outcome got = cimom::getInstance(*made->ref);
        EXPECT_TRUE(got.ok()) << got.effectiveMessage();
    }
}

// The Root of most calls: the volume "data", mounted at /vol/data. It holds nothing but keys, so
// it needs no running simulator when it is built.
const cimom::PathData kData = localFS("exports", "ex-data");

// The simulator is started once for the whole program, so the shares made here stay for the tests
// that follow. They use the directories tools and home/ann and leave the share and the rule on
// proj alone, which the modify and release tests below need.
TEST(FileExportService, CreateExportedShare) {
    // A relative SharedElementPath is joined to the mount point of the Root volume: "tools" on
    // "data" gives /vol/data/tools, which then appears in both the share ID and the path handed
    // back. The CIFS name clash is tried with another directory than the existing share has, which
    // shows that the name alone must be unique.
    run({
        {"CIFS share", "CreateExportedShare",
         {ref("Root", kData), goal(3), text("ElementName", "tools"), text("SharedElementPath", "tools"),
          text("Comment", "Team tools")},
         CMPI_RC_OK, "", "KALIX:exports:cifs:/vol/data/tools:(tools)", "/vol/data/tools"},
        {"NFS export by default, ElementName ignored", "CreateExportedShare",
         {ref("Root", kData), text("ElementName", "ignored"), text("SharedElementPath", "home/ann"),
          strings("RootAccessHosts", {"admin1", "", "guest"})},
         CMPI_RC_OK, "", "KALIX:exports:nfs:/vol/data/home/ann:(/vol/data/home/ann)", "/vol/data/home/ann"},
        {"an existing CIFS name", "CreateExportedShare",
         {ref("Root", kData), goal(3), text("ElementName", "proj"), text("SharedElementPath", "tools")},
         CMPI_RC_ERR_FAILED, ": Share proj already exists"},
        {"an existing export", "CreateExportedShare", {ref("Root", kData), goal(2), text("SharedElementPath", "proj")},
         CMPI_RC_ERR_FAILED, ": An export rule for /vol/data/proj exists"},
        {"a missing directory", "CreateExportedShare",
         {ref("Root", kData), goal(2), text("SharedElementPath", "nowhere")}, CMPI_RC_ERR_FAILED,
         "No such directory: /vol/data/nowhere"},
        {"a path out of the volume", "CreateExportedShare",
         {ref("Root", kData), goal(3), text("ElementName", "up"), text("SharedElementPath", "../vol0")},
         CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: SharedElementPath must name a directory inside the Root filesystem"},
        {"a control character in the path", "CreateExportedShare",
         {ref("Root", kData), text("SharedElementPath", "tools\r")}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: SharedElementPath must name a directory inside the Root filesystem"},
        {"CIFS without a name", "CreateExportedShare", {ref("Root", kData), goal(3)},
         CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FileExportService: parameter 'ElementName' Required"},
        {"a protocol neither NFS nor CIFS", "CreateExportedShare",
         {ref("Root", kData), goal(7), text("ElementName", "x")}, CMPI_RC_ERR_FAILED,
         "Exported Share Type unspecified"},
        {"no Root", "CreateExportedShare", {goal(2)}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: parameter 'Root' required"},
        {"a Root of another class", "CreateExportedShare", {ref("Root", localFS("exports", "ex-data", "KALIX_Qtree"))},
         CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FileExportService: parameter Root must be a reference to: KALIX_LocalFS"},
        {"a Root of another filer", "CreateExportedShare", {ref("Root", localFS("plain", "pl-vol0"))},
         CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: parameter Root is not managed by this service instance"},
        {"a Root that names no volume", "CreateExportedShare", {ref("Root", localFS("exports", "gone"))},
         CMPI_RC_ERR_FAILED, "Volume Filesystem with UUID specified does not exist"},
        {"root hosts that are not texts", "CreateExportedShare",
         {ref("Root", kData), text("SharedElementPath", "tools"),
          {"RootAccessHosts", [] {
               // The value needs several statements, so a lambda called on the spot builds it
               // inside the table. Array type and element type agree, which leaves the wrong
               // element type as the only reason for a refusal.
               cimom::Value v;
               v.type = CMPI_uint16A;
               v.null = false;
               v.elems.push_back(cimom::Value::ofUint(CMPI_uint16, 1));
               return v;
           }()}},
         CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: parameter 'RootAccessHosts' parameter must be string array"},
        {"a path that is not a text", "CreateExportedShare",
         {ref("Root", kData), {"SharedElementPath", cimom::Value::ofUint(CMPI_uint32, 3)}},
         CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FileExportService: parameter 'SharedElementPath' must be STRING type"},
    });
    // The out arguments do not show the comment, so it is read from the state the simulator saved.
    json cifs = savedShare("exports", "tools");
    EXPECT_EQ(cifs["comment"], "Team tools");
    json nfs = savedRule("exports", "/vol/data/home/ann");
    // The call passed "admin1", "" and "guest". The empty entry is a divider and is not stored:
    // names before it are saved with negate false, names after it with negate true.
    EXPECT_EQ(nfs["root"], json::parse(R"([{"name":"admin1","negate":false},{"name":"guest","negate":true}])"));
}

// Works on the CIFS share and the NFS rule for proj that the world starts with. It must therefore
// run before the release test, which removes both; tests of one suite run in the order they are
// written unless shuffled.
TEST(FileExportService, ModifyExportedShare) {
    const cimom::PathData proj = share("KALIX:exports:cifs:/vol/data/proj:(proj)");
    const cimom::PathData projNfs = share("KALIX:exports:nfs:/vol/data/proj:(/vol/data/proj)");
    // A change can alter neither name, protocol nor volume. ElementName, Goal and Root are
    // accepted when they repeat what the share already has, as in the second row, and refused
    // otherwise. A share that does not exist gets the same message as one on another volume, even
    // though that row passes no Root.
    run({
        {"a new comment", "ModifyExportedShare", {ref("TheShare", proj), text("Comment", "Projects")}, CMPI_RC_OK, "",
         "KALIX:exports:cifs:/vol/data/proj:(proj)", "/vol/data/proj"},
        {"its own name and Root pass", "ModifyExportedShare",
         {ref("Root", kData), ref("TheShare", proj), text("ElementName", "proj"), goal(3)}, CMPI_RC_OK, "",
         "KALIX:exports:cifs:/vol/data/proj:(proj)", "/vol/data/proj"},
        {"NFS root hosts", "ModifyExportedShare", {ref("TheShare", projNfs), strings("RootAccessHosts", {"admin2"})},
         CMPI_RC_OK, "", "KALIX:exports:nfs:/vol/data/proj:(/vol/data/proj)", "/vol/data/proj"},
        {"a new name", "ModifyExportedShare", {ref("TheShare", proj), text("ElementName", "proj2")},
         CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: ElementName cannot change the share name of the TheShare parameter"},
        {"another protocol", "ModifyExportedShare", {ref("TheShare", proj), goal(2)}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: Goal and TheShare must represent the same FileSharingProtocol"},
        {"a Root the share is not on", "ModifyExportedShare",
         {ref("Root", localFS("exports", "ex-vol0")), ref("TheShare", proj)}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: TheShare does not reside on the Root filesystem"},
        {"a share that is not there", "ModifyExportedShare",
         {ref("TheShare", share("KALIX:exports:cifs:/vol/data/x:(x)"))}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: TheShare does not reside on the Root filesystem"},
        {"a share of another filer", "ModifyExportedShare",
         {ref("TheShare", share("KALIX:plain:cifs:/vol/vol0:(proj)"))}, CMPI_RC_ERR_FAILED,
         "KALIX_FileExportService: TheShare is not managed by this service instance"},
        {"a share ID that does not split", "ModifyExportedShare", {ref("TheShare", share("KALIX:exports:smb:/x:(x)"))},
         CMPI_RC_ERR_FAILED, "Unknown share type in 'InstanceID' key"},
        {"no share", "ModifyExportedShare", {text("Comment", "x")}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: parameter 'TheShare' required"},
        {"a share of another class", "ModifyExportedShare", {ref("TheShare", kData)}, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FileExportService: parameter TheShare must be a reference to:KALIX_FileShare with a valid "
         "InstanceID on the system"},
    });
    // The first row set this comment and the second changed the same share without passing one, so
    // this also shows that a missing Comment leaves the stored text as it was.
    EXPECT_EQ(savedShare("exports", "proj")["comment"], "Projects");
    // A list without an empty entry has no second part, so its one host is saved with negate
    // false.
    EXPECT_EQ(savedRule("exports", "/vol/data/proj")["root"], json::parse(R"([{"name":"admin2","negate":false}])"));
}

// Removes the world's share and rule for proj for good, so tests that need them have to stand
// above this one.
TEST(FileExportService, ReleaseExportedShareAndTheOtherMethods) {
    const cimom::PathData proj = share("KALIX:exports:cifs:/vol/data/proj:(proj)");
    const cimom::PathData projNfs = share("KALIX:exports:nfs:/vol/data/proj:(/vol/data/proj)");
    // The first two rows succeed and the next two repeat them, so the repeats get the filer's own
    // refusal, with its address in front. The path with ".." is turned down with the service's
    // message and without an address.
    run({
        {"a CIFS share", "ReleaseExportedShare", {ref("TheShare", proj)}, CMPI_RC_OK, ""},
        {"an NFS export", "ReleaseExportedShare", {ref("TheShare", projNfs)}, CMPI_RC_OK, ""},
        {"a share already gone", "ReleaseExportedShare", {ref("TheShare", proj)}, CMPI_RC_ERR_FAILED,
         ": No share named proj"},
        {"an export already gone", "ReleaseExportedShare", {ref("TheShare", projNfs)}, CMPI_RC_ERR_FAILED,
         ": No export rule for /vol/data/proj"},
        {"an export path that climbs out", "ReleaseExportedShare",
         {ref("TheShare", share("KALIX:exports:nfs:/vol/data/../vol0:(/vol/data/../vol0)"))},
         CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FileExportService: TheShare must name an export inside its volume"},
    });
    EXPECT_TRUE(savedShare("exports", "proj").is_null());
    EXPECT_TRUE(savedRule("exports", "/vol/data/proj").is_null());

    // These methods are accepted but do nothing for the caller: the call succeeds and the return
    // value is 1, which the CIM schema uses for a request that is not supported. The share methods
    // return 0 on success.
    for (const char *method : {"StartService", "StopService", "RequestStateChange"}) {
        cimom::Outcome o = cimom::invokeMethod(service("exports"), method, {});
        ASSERT_TRUE(o.ok()) << method << ": " << o.effectiveMessage();
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].asUint(), 1u) << method;
    }
    // The two failures are kept apart: here the instance is right and the method name is wrong,
    // below the method is right and the Name key matches no service. Each has its own code and
    // message, and neither may hand back a return value.
    cimom::Outcome unknown = cimom::invokeMethod(service("exports"), "CreateShare", {});
    EXPECT_EQ(unknown.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(unknown.message, "KALIX_FileExportService Method does not exist");
    EXPECT_TRUE(unknown.data.empty());
    cimom::Outcome absent = cimom::invokeMethod(service("exports", "Other Service"), "StartService", {});
    EXPECT_EQ(absent.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(absent.message, "KALIX_FileExportService instance does not exist");
    EXPECT_TRUE(absent.data.empty());
}

// Makes the same kind of calls through the command line, where the service path and the arguments
// are text. The directory tools may already have a CIFS share from the first test; that does not
// matter, because NFS rules are kept apart from CIFS shares.
TEST(FileExportService, CommandCreatesAndReleasesAnExport) {
    const std::string svc = "KALIX_FileExportService.Name=\"KALIX File Export Service\","
                            "SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=\"KALIX:exports\","
                            "CreationClassName=\"KALIX_FileExportService\"";
    // Each argument names its type after the equals sign, "ref:" for an object path and "string:"
    // for text. There is no Goal, so an NFS export is expected.
    RunResult made = runCimom({"cm", "--json", svc, "CreateExportedShare",
                               "Root=ref:KALIX_LocalFS.CSCreationClassName=\"KALIX_StorageSystem\",CSName="
                               "\"KALIX:exports\",CreationClassName=\"KALIX_LocalFS\",Name=\"ex-data\"",
                               "SharedElementPath=string:tools"});
    // The exit code is checked before parsing, because json::parse throws on output that is not
    // JSON and would hide the error text printed here.
    ASSERT_EQ(made.exit, 0) << made.out << made.err;
    json j = json::parse(made.out);
    // Searches the whole reply for the ID instead of one field, so the test does not depend on how
    // the command lays out its JSON.
    EXPECT_NE(j.dump().find("KALIX:exports:nfs:/vol/data/tools:(/vol/data/tools)"), std::string::npos) << j.dump();
    EXPECT_FALSE(savedRule("exports", "/vol/data/tools").is_null());
    RunResult gone = runCimom({"cm", "--json", svc, "ReleaseExportedShare",
                               "TheShare=ref:KALIX_FileShare.InstanceID=\"KALIX:exports:nfs:/vol/data/tools:(/vol/"
                               "data/tools)\""});
    ASSERT_EQ(gone.exit, 0) << gone.out << gone.err;
    EXPECT_TRUE(savedRule("exports", "/vol/data/tools").is_null());
}

// The filer without CIFS must have a service too, since NFS exports do not need CIFS.
TEST(FileExportService, OneServicePerFiler) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_FileExportService"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    std::vector<std::string> systems;
    for (const auto &i : o.instances)
        systems.push_back(keyText(i.path, "SystemName"));
    // Sorted first, so the test does not fix the order in which the filers are enumerated.
    std::sort(systems.begin(), systems.end());
    EXPECT_EQ(systems, (std::vector<std::string>{"KALIX:exports", "KALIX:nocifs", "KALIX:plain"}));
    cimom::Outcome got = cimom::getInstance(service("exports"));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    const cimom::InstanceData &s = got.instances[0];
    // propText turns values into text, so numbers and booleans are compared as strings, for
    // example "TRUE" for Started.
    const std::vector<std::pair<const char *, std::string>> props = {
        {"Name", "KALIX File Export Service"}, {"StartMode", "automatic"}, {"Started", "TRUE"},
        {"EnabledDefault", "2"}, {"EnabledState", "5"}, {"RequestedState", "12"},
        {"ElementName", "File Export Service"}, {"Caption", "File Export Service"}};
    for (const auto &[name, value] : props)
        EXPECT_EQ(propText(s, name), value) << name;
    // Changes one key at a time and leaves the other three right, so a lookup that ignored a key
    // would find the instance and fail here. "File Export Service" is the service's ElementName,
    // but not its Name.
    for (const auto &[key, value] : std::vector<std::pair<const char *, const char *>>{
             {"Name", "File Export Service"}, {"CreationClassName", "KALIX_FileShare"},
             {"SystemCreationClassName", "KALIX_ComputerSystem"}, {"SystemName", "KALIX:nobody"}}) {
        cimom::PathData altered = service("exports");
        altered.setKey(key, cimom::Value::ofString(value));
        cimom::Outcome gone = cimom::getInstance(altered);
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << key;
    }
    cimom::PathData altered = service("exports", "Other");
    EXPECT_EQ(cimom::getInstance(altered).message, "KALIX_FileExportService instance not found");
}

TEST(ExportedFileShareSetting, OneRowPerProtocolWithTheVersionsSwitchedOn) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_ExportedFileShareSetting"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    std::vector<std::string> ids;
    // Keeps the IDs of one filer only; rfind with position 0 tests for a prefix. The list is not
    // sorted afterwards, so the NFS row is required to come before the CIFS row.
    for (const auto &i : o.instances)
        if (keyText(i.path, "InstanceID").rfind("KALIX:exports:", 0) == 0)
            ids.push_back(keyText(i.path, "InstanceID"));
    EXPECT_EQ(ids, (std::vector<std::string>{"KALIX:exports:nfs", "KALIX:exports:cifs"}));
    struct Row {
        std::string id, protocol, versions;
    };
    // udp and v3 on: two versions; v4 alone counts as one: v2; no options: no array.
    const Row rows[] = {
        {"KALIX:exports:nfs", "2", "v2,v3"},
        {"KALIX:plain:nfs", "2", "v2"},
        {"KALIX:nocifs:nfs", "2", "<null>"},
        {"KALIX:exports:cifs", "3", "<none>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        cimom::Outcome got = cimom::getInstance(instanceIDPath("KALIX_ExportedFileShareSetting", r.id));
        ASSERT_TRUE(got.ok()) << got.effectiveMessage();
        ASSERT_EQ(got.instances.size(), 1u);
        const cimom::InstanceData &s = got.instances[0];
        EXPECT_EQ(propText(s, "FileSharingProtocol"), r.protocol);
        EXPECT_EQ(propText(s, "ProtocolVersions"), r.versions);
        // From here on the values are the same for every row, whatever the protocol and the
        // filer's options.
        EXPECT_EQ(propText(s, "AccessPoints"), "2");
        EXPECT_EQ(propText(s, "InitialEnabledState"), "8");
        EXPECT_EQ(propText(s, "Description"), "KALIX_ExportedFileShareSetting");
    }
    // Asks for ElementName alone. ProtocolVersions is then left out, even though this same row
    // gives "v2,v3" when no list is passed.
    cimom::Outcome listed = cimom::getInstance(instanceIDPath("KALIX_ExportedFileShareSetting", "KALIX:exports:nfs"),
                                               std::vector<std::string>{"ElementName"});
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(propText(listed.instances[0], "ProtocolVersions"), "<none>") << "asked only when listed";
    // The filer part of the ID is valid and only the protocol is unknown, so the refusal depends
    // on the last part.
    cimom::Outcome gone = cimom::getInstance(instanceIDPath("KALIX_ExportedFileShareSetting", "KALIX:exports:smb"));
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "No such instance");
}

} // namespace
