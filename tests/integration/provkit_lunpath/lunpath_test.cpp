// LUN clones and parents, LUN paths, disk states, and the iSCSI lookups that
// read the filer (session endpoints, node names, portal tags, session
// defaults), against kalix-filersim serving world.json of this folder.
#include <gtest/gtest.h>

#include "kalix_test_support.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "provkit_test_text.h"

namespace cimom = kalix::cimom;

namespace {

using kalix::test::msgOf;
using kalix::test::taken;

using kalix::test::SimProcess;

// One simulator serves the whole suite, while each test gets new Filer handles for "east" and
// "west", an empty log and an OK status. Tests hand a handle, or a connection made from it by
// connect, to the function under test and then check the result together with st and the log,
// since several functions report a failure in one of these alone.
class OnFilers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new SimProcess;
        sim->start(std::string(KALIX_SOURCE_DIR) + "/tests/integration/provkit_lunpath/world.json", 2);
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        ASSERT_NE(sim->port("east"), 0);
        ASSERT_NE(sim->port("west"), 0);
        east = filerFor("east", sim->port("east"));
        west = filerFor("west", sim->port("west"));
        // The log outlives a single test, so it is emptied here; otherwise a warning from an
        // earlier test could satisfy warned().
        cimom::clearLog();
    }
    void TearDown() override {
        clearCMPIError(broker, &st);
        freeFiler(east);
        freeFiler(west);
    }
    static Filer *filerFor(const char *id, int port) {
        return newFiler(id, "127.0.0.1", "root", "pw", CX_HTTP, static_cast<unsigned>(port),
                        CX_FILER);
    }
    // Opens a connection from the handle's own host, login and port. The caller owns it and must
    // pass it to destroyServerInfo.
    cxServerInfo *connect(const Filer *f) {
        return createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                                f->mPort);
    }
    // Builds an object path with a single key. The class name is a dummy: the functions tested
    // with it find their input by key name, such as DeviceID, Name or InstanceID.
    CMPIObjectPath *path(const std::string &key, const std::string &value) {
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = "KALIX_Any";
        p.keys = {{key, cimom::Value::ofString(value)}};
        return cimom::newObjectPath(p);
    }
    // The LUN paths held by a list of LunInfo, which is freed.
    static std::set<std::string> pathsOf(KVRList *list) {
        // The set makes the comparison independent of the order in which the filer lists its LUNs.
        // Paths are copied into it before freeLunInfo releases the records, so the list must not
        // be used after this call.
        std::set<std::string> out;
        for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
            out.insert(static_cast<LunInfo *>(KVRList_getElement(p))->mPath);
        freeLunInfo(list);
        return out;
    }
    // Needs the exact text at warning severity; trace lines do not count.
    bool warned(const std::string &text) {
        for (const auto &l : cimom::logLines())
            if (!l.trace && l.severity == CMPI_SEV_WARNING && l.text == text)
                return true;
        return false;
    }

    static SimProcess *sim;
    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *east = nullptr;
    Filer *west = nullptr;
};

SimProcess *OnFilers::sim = nullptr;

const char *const kEastNode = "iqn.1992-08.com.kalix:sn.east";

// ---- clones ----

TEST_F(OnFilers, ClonesAreFilteredByTheirParent) {
    struct Case {
        const char *parent;
        std::set<std::string> clones;
    };
    // A NULL parent turns the filter off, so the last row also holds "orphan" and "volonly", whose
    // parents cannot be found. A clone that has no clones itself gives an empty list and no error.
    const Case cases[] = {
        {"/vol/vol1/lun_a", {"/vol/vol1/clone_a1", "/vol/vol2/clone_a2"}},
        {"/vol/vol1/lun_b", {"/vol/vol1/clone_b1"}},
        {"/vol/vol1/clone_a1", {}},
        {nullptr,
         {"/vol/vol1/clone_a1", "/vol/vol1/clone_b1", "/vol/vol2/clone_a2", "/vol/vol2/orphan",
          "/vol/vol2/volonly"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parent != nullptr ? c.parent : "<every clone>");
        KVRList *dest = KVRList_new();
        ASSERT_NE(dest, nullptr);
        getAllClonedStorageVolumes(broker, east, c.parent, dest, &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(pathsOf(dest), c.clones);
    }
}

// The second call must keep what the first one added: one clone of lun_b, then two of lun_a, make
// three, with clone_b1 still in front. Its backing snapshot also shows where a parent comes from:
// volume vol1 and the last part lun_b give "/vol/vol1/lun_b".
TEST_F(OnFilers, ClonesAreAppendedAfterWhatTheListHeld) {
    KVRList *dest = KVRList_new();
    getAllClonedStorageVolumes(broker, east, "/vol/vol1/lun_b", dest, &st);
    getAllClonedStorageVolumes(broker, east, "/vol/vol1/lun_a", dest, &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // Fatal on a wrong length, because the first element is dereferenced right after it.
    ASSERT_EQ(KVRList_getLength(dest), 3);
    auto *first = static_cast<LunInfo *>(KVRList_getFirstElement(dest, nullptr, nullptr));
    EXPECT_STREQ(first->mPath, "/vol/vol1/clone_b1");
    EXPECT_STREQ(first->mSerialNumber, "SNb1");
    EXPECT_STREQ(first->mBackingSnapshot, "/vol/vol1/.snapshot/nightly.0/lun_b");
    freeLunInfo(dest);
}

TEST_F(OnFilers, ParentOfACloneIsTheLunItsSnapshotNames) {
    struct Case {
        const char *lun;
        const char *parent;   // nullptr: nothing appended
    };
    const Case cases[] = {
        {"/vol/vol2/clone_a2", "/vol/vol1/lun_a"},
        {"/vol/vol1/clone_b1", "/vol/vol1/lun_b"},
        {"/vol/vol1/lun_a", nullptr},      // not a clone
        {"/vol/vol2/orphan", nullptr},     // its parent is gone
        {"/vol/vol2/volonly", nullptr},    // its snapshot names a volume alone
        {"/vol/vol1/none", nullptr},       // no such LUN
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lun != nullptr ? c.lun : "<NULL>");
        KVRList *dest = KVRList_new();
        getParentStorageVolume(broker, east, c.lun, dest, &st);
        // Finding no parent is not an error. The status stays OK in each row, so a caller has to
        // look at the length of the list to learn whether a parent was found.
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        if (c.parent == nullptr) {
            EXPECT_EQ(KVRList_getLength(dest), 0);
        } else {
            ASSERT_EQ(KVRList_getLength(dest), 1);
            auto *lun = static_cast<LunInfo *>(KVRList_getFirstElement(dest, nullptr, nullptr));
            EXPECT_STREQ(lun->mPath, c.parent);
            // The appended record is that of the parent itself and not of the clone: these parents
            // are plain LUNs without a backing snapshot.
            EXPECT_EQ(lun->mBackingSnapshot, nullptr);
        }
        freeLunInfo(dest);
    }
}

// The clone lies in vol2, but its snapshot belongs to vol1. "/vol/vol2/lun_a" therefore has to
// fail although the LUN name matches: both volume and name are compared, and the volume is taken
// from the snapshot path, not from the clone's own path.
TEST_F(OnFilers, IsParentLunComparesTheSnapshotsLunWithThePath) {
    KVRList *luns = KVRList_new();
    KALIXStatus ks = KALIX_STATUS_INIT;
    ASSERT_EQ(getLunInfo(&ks, east, "/vol/vol2/clone_a2", nullptr, nullptr, 0, 0, luns), 1);
    clearKALIXStatus(&ks);
    auto *clone = static_cast<LunInfo *>(KVRList_getFirstElement(luns, nullptr, nullptr));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(isParentLun(broker, &st, "/vol/vol1/lun_a", clone), 1);
    EXPECT_EQ(isParentLun(broker, &st, "/vol/vol2/lun_a", clone), 0);
    EXPECT_EQ(isParentLun(broker, &st, "/vol/vol1/lun_b", clone), 0);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    freeLunInfo(luns);
}

TEST_F(OnFilers, LunPathsFromSerialNumbersAndDeviceIds) {
    // Serial numbers match as a whole: "SNb" finds lun_b even though the clone of lun_b has
    // "SNb1", which starts with the same characters.
    EXPECT_EQ(taken(getLUNPathFromSerialNumber(broker, east, "SNb", &st)), "/vol/vol1/lun_b");
    EXPECT_EQ(taken(getLUNPathFromSerialNumber(broker, east, "SNa2", &st)), "/vol/vol2/clone_a2");
    EXPECT_EQ(taken(getLUNPathFromSerialNumber(broker, east, "SNnone", &st)), "<NULL>");
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    EXPECT_EQ(taken(getLunPath(broker, east, path("DeviceID", "SNa1"), &st)),
              "/vol/vol1/clone_a1");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // The same unknown serial number that gave NULL with an OK status above is an error when it
    // comes in through an object path.
    EXPECT_EQ(taken(getLunPath(broker, east, path("DeviceID", "SNnone"), &st)), "<NULL>");
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "could not get lunpath");
}

TEST_F(OnFilers, AFilerThatCannotBeReadFailsWithItsReason) {
    // The simulator is gone from this port once it is closed; port 1 never listens.
    Filer *gone = filerFor("gone", 1);
    KVRList *dest = KVRList_new();
    getAllClonedStorageVolumes(broker, gone, nullptr, dest, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(msgOf(st).empty());
    EXPECT_EQ(KVRList_getLength(dest), 0);
    // Cleared after each failing call, so that the next check sees the status of its own call and
    // not what the previous one left behind.
    clearCMPIError(broker, &st);

    getParentStorageVolume(broker, gone, "/vol/vol2/clone_a2", dest, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(KVRList_getLength(dest), 0);
    clearCMPIError(broker, &st);

    // NULL alone does not tell a failed read from an unknown serial number; the status does, as it
    // stays OK for the unknown one.
    EXPECT_EQ(getLUNPathFromSerialNumber(broker, gone, "SNa", &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    freeLunInfo(dest);
    freeFiler(gone);
}

// ---- iSCSI lookups on the filer ----

TEST_F(OnFilers, SessionEndpointNamesTheSessionsPortalTag) {
    struct Case {
        unsigned long session;
        std::string expected;
    };
    // The result is the node name, the letter "t" and the tag of the session's portal: session 1
    // leads to portal 2 and so to "t1001". When a step of that lookup fails, "Not Available" takes
    // the place of the tag, and the caller still gets a string to free.
    const Case cases[] = {
        {1, std::string(kEastNode) + "t1001"},          // portal 2
        {3, std::string(kEastNode) + "tNot Available"}, // no connection, no portal value
        {2, std::string(kEastNode) + "tNot Available"}, // a value that no portal has
        {9, std::string(kEastNode) + "tNot Available"}, // no such session
    };
    // One connection is used for all rows and once more after the loop, which would fail if the
    // function closed a connection it was given. The caller keeps ownership and destroys it.
    cxServerInfo *conn = connect(east);
    ASSERT_NE(conn, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(taken(getSessionEndpoint(conn, east, c.session, kEastNode)), c.expected);
        // Without a connection the call opens and closes its own.
        EXPECT_EQ(taken(getSessionEndpoint(nullptr, east, c.session, kEastNode)), c.expected);
    }
    // The given connection stays usable.
    EXPECT_EQ(taken(getSessionEndpoint(conn, east, 1, "n")), "nt1001");
    destroyServerInfo(conn);

    // A missing filer or node name gives NULL, unlike a failed lookup, because there is nothing to
    // build the text from.
    EXPECT_EQ(getSessionEndpoint(nullptr, nullptr, 1, kEastNode), nullptr);
    EXPECT_EQ(getSessionEndpoint(nullptr, east, 1, nullptr), nullptr);
    // A filer that cannot be reached has no portal to name.
    Filer *gone = filerFor("gone", 1);
    EXPECT_EQ(taken(getSessionEndpoint(nullptr, gone, 1, "n")), "ntNot Available");
    freeFiler(gone);
}

TEST_F(OnFilers, NodeNamesFromTheFilerAndTheCache) {
    cxServerInfo *conn = connect(east);
    int iscsi = KVR_NODE_KIND_ISCSI;
    int fc = KVR_NODE_KIND_FC;
    // This form is upper case and loses its colon: "kalix:sn.east" becomes "KALIXSN.EAST".
    // getISCSINodeName below returns the same name unchanged, so the two results must not be
    // compared with each other.
    EXPECT_EQ(taken(getNodeName(broker, &st, conn, &iscsi)), "IQN.1992-08.COM.KALIXSN.EAST");
    EXPECT_EQ(taken(getNodeName(broker, &st, conn, &fc)), "500A098000000001");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    destroyServerInfo(conn);

    // West has neither service: logged, NULL, the status stays OK.
    conn = connect(west);
    EXPECT_EQ(getNodeName(broker, &st, conn, &fc), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    bool sawWarning = false;
    for (const auto &l : cimom::logLines())
        if (!l.trace && l.severity == CMPI_SEV_WARNING &&
            l.text.find("127.0.0.1") != std::string::npos)
            sawWarning = true;
    EXPECT_TRUE(sawWarning);
    destroyServerInfo(conn);

    EXPECT_EQ(taken(getISCSINodeName(broker, &st, east)), kEastNode);
    // Joins node name, separator and suffix in that order, without adding anything of its own.
    EXPECT_EQ(taken(getISCSINodeNameEncoded(broker, &st, east, ",t,", "0x03E8")),
              std::string(kEastNode) + ",t,0x03E8");
    // A state of 0 is also what the failing call at the end of this test returns, so the value
    // means something only together with the status.
    EXPECT_EQ(getISCSINodeState(broker, &st, east), 0);
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    // getNodeName has already logged a warning for west, so the log is emptied to make sure that
    // the next one comes from getISCSINodeName.
    cimom::clearLog();
    EXPECT_EQ(getISCSINodeName(broker, &st, west), nullptr);
    EXPECT_TRUE(warned("Unable to get iSCSINodeName. Check to see if iSCSI is enabled on 127.0.0.1"));
    EXPECT_EQ(getISCSINodeNameEncoded(broker, &st, west, ",t,", "x"), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    // A filer the cache cannot hold.
    Filer *noID = newFiler(nullptr, "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
    EXPECT_EQ(getISCSINodeName(broker, &st, noID), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(getISCSINodeState(broker, &st, noID), 0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    freeFiler(noID);
}

// The three readers share one signature, so a table of function pointers can run them all. A
// setting that cannot be read gives 0 and leaves the status OK; a caller that has to know the
// reason finds it in the trace and not in st.
TEST_F(OnFilers, SessionDefaultsAreReadOrZeroWithATrace) {
    using Reader = unsigned long (*)(const CMPIBroker *, CMPIStatus *, cxServerInfo *,
                                     unsigned long, unsigned long);
    struct Case {
        Reader read;
        bool onEast;
        unsigned long n;
        unsigned long expected;
        const char *trace;   // nullptr: no trace line
    };
    const Case cases[] = {
        {getMaxConnectionsPerSession, true, 1, 4, nullptr},
        {getDefaultTimeToWaitPreference, true, 1, 2, nullptr},
        {getDefaultTimeToRetainPreference, true, 1, 20, nullptr},
        {getMaxConnectionsPerSession, true, 2, 0, "Unable to get Max Connections per session"},
        {getDefaultTimeToWaitPreference, false, 1, 0, "Unable to get DefaultTimeToWaitPreference"},
        {getDefaultTimeToRetainPreference, false, 1, 0,
         "Unable to get DefaultTimeToRetainPreference"},
        {getMaxConnectionsPerSession, false, 1, 0, nullptr},   // "many" is no number
    };
    cxServerInfo *eastConn = connect(east);
    cxServerInfo *westConn = connect(west);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Emptied for each row, so that a trace line left by an earlier reader cannot count for
        // this one.
        cimom::clearLog();
        EXPECT_EQ(c.read(broker, &st, c.onEast ? eastConn : westConn, 1, c.n), c.expected);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        bool traced = false;
        for (const auto &l : cimom::logLines())
            if (l.trace && l.severity == 3 && l.id == "iSCSISessionSettings" &&
                c.trace != nullptr && l.text == c.trace)
                traced = true;
        EXPECT_EQ(traced, c.trace != nullptr);
    }
    destroyServerInfo(eastConn);
    destroyServerInfo(westConn);
}

TEST_F(OnFilers, PortalTagsOfConnectionSettingsAndTcpEndpoints) {
    struct Case {
        bool tcp;
        std::string key;
        const char *tag;     // nullptr: NULL
        const char *error;   // nullptr: status OK
    };
    const Case cases[] = {
        {false, "KALIX:east:10.0.0.6+1+2", "1001", nullptr},
        {false, "KALIX:east:10.0.0.5+1+1", "1000", nullptr},
        {false, "KALIX:east:10.0.0.5+1+9", nullptr,
         "KALIX_iSCSIEndpointSettingData target portal entry does not exist"},
        {false, "KALIX:east:10.0.0.5+1+x", nullptr,
         "KALIX_iSCSIEndpointSettingData failed to format portal index"},
        {false, "KALIX:east:10.0.0.5+1", nullptr,
         "KALIX_iSCSIConnectionSettings failed to format Portal Index"},
        {true, "TCP:3261", "1001", nullptr},
        {true, "TCP:3260", "1000", nullptr},
        {true, "TCP:2049", nullptr, nullptr},
        {true, "TCP:", nullptr, "Failed to extract Port Name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        char *tag = c.tcp ? getPortalTagFromTCPEnd(broker, path("Name", c.key), east, &st)
                          : getTargetPortalTagFromConnectionSetting(
                                broker, path("InstanceID", c.key), east, &st);
        // Either function returns a string that the caller must free; taken does so and turns NULL
        // into comparable text.
        EXPECT_EQ(taken(tag), c.tag != nullptr ? c.tag : "<NULL>");
        if (c.error == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        } else {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), c.error);
        }
        clearCMPIError(broker, &st);
    }

    // Without a host no connection can be made. The keys used here are well formed, so the calls
    // get past parsing and fail at the connection, each with its own message.
    Filer *noHost = newFiler("x", nullptr, "root", "pw", CX_HTTP, 1, CX_FILER);
    EXPECT_EQ(getPortalTagFromTCPEnd(broker, path("Name", "TCP:3260"), noHost, &st), nullptr);
    EXPECT_EQ(msgOf(st), "KALIX_TCPProtocolEndpoint failed to allocate server connection");
    clearCMPIError(broker, &st);
    EXPECT_EQ(getTargetPortalTagFromConnectionSetting(broker, path("InstanceID", "KALIX:x:a+1+1"),
                                                      noHost, &st),
              nullptr);
    EXPECT_EQ(msgOf(st), "KALIX_iSCSIEndpointSettingData failed to allocate server connection");
    freeFiler(noHost);
}

// ---- texts that need no filer ----

class PathTexts : public ::testing::Test {
protected:
    // These tests parse text that is passed in, so the fixture needs the broker and a status but
    // no simulator and no Filer.
    void SetUp() override { broker = kalixCimomBroker(); }
    void TearDown() override { clearCMPIError(broker, &st); }
    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
};

// Serves as a marker by its address: an output that still points here was never written. It is an
// array and not a literal because the outputs are of type char *.
char kUntouched[] = "untouched";

TEST_F(PathTexts, BackingSnapshotSplitsIntoVolumeAndLun) {
    struct Case {
        const char *path;
        const char *volume;   // "<untouched>" when not set
        const char *lun;
        const char *error;    // nullptr: success
    };
    const char *U = "<untouched>";
    // Relative and empty paths succeed without setting an output, and a path that ends at the
    // volume succeeds without a LUN, so an OK status does not promise a LUN name. Nor does a
    // failure mean that nothing was set: "/vol/vol1/.snapshot" fails after the volume has been
    // stored. Repeated slashes count as one.
    const Case cases[] = {
        {"/vol/vol1/.snapshot/hourly.0/lun_a", "vol1", "lun_a", nullptr},
        {"//vol//vol1/.snapshot/hourly.0//lun_a", "vol1", "lun_a", nullptr},
        {"/vol/vol1", "vol1", U, nullptr},
        {"/vol/vol1/", "vol1", U, nullptr},
        {"vol/vol1/.snapshot/hourly.0/lun_a", U, U, nullptr},
        {"", U, U, nullptr},
        {"/", U, U, "Failed to extract volume prefix."},
        {"/vol", U, U, "Failed to extract volume name."},
        {"/vol/vol1/.snapshot", "vol1", U, "Failed to extract snapshot name."},
        {"/vol/vol1/.snapshot/hourly.0", "vol1", U, "Lun name is NULL."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The function takes a char *, so each row works on a writable copy of its literal. The
        // copy lives until the outputs have been compared, and the outputs are not freed.
        std::string buf = c.path;
        char *volume = kUntouched;
        char *lun = kUntouched;
        getLunNameFromBackingSnapshot(broker, &st, buf.data(), &volume, &lun);
        EXPECT_EQ(volume == kUntouched ? U : volume, std::string(c.volume));
        EXPECT_EQ(lun == kUntouched ? U : lun, std::string(c.lun));
        if (c.error == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_OK);
        } else {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), c.error);
        }
        clearCMPIError(broker, &st);
    }
    // A NULL path is left alone like a relative one.
    getLunNameFromBackingSnapshot(broker, &st, nullptr, nullptr, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST_F(PathTexts, DiskStateComesFromTheNameInTheInstanceId) {
    struct Case {
        const char *id;
        int state;
        const char *error;
    };
    // The search is case-sensitive and accepts a name inside a longer one, so the order of the
    // tests decides: Present before Spare ("SparePresent" is 2) and Spare before Other
    // ("OtherSpare" is 1). 0 is no state but the result of a failure.
    const Case cases[] = {
        {"KALIX:east:Present:0a.16", 2, nullptr},
        {"KALIX:east:Spare:0a.17", 1, nullptr},
        {"KALIX:east:Other:0a.18", 3, nullptr},
        {"KALIX:east:SparePresent", 2, nullptr},   // Present is tested first
        {"KALIX:east:OtherSpare", 1, nullptr},
        {"KALIX:east:present", 0, "Invalid Disk State"},
        {"KALIX:east:", 0, "Invalid Disk State"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = "KALIX_DiskExtent";
        p.keys = {{"InstanceID", cimom::Value::ofString(c.id)}};
        EXPECT_EQ(getDiskTypeFromPath(cimom::newObjectPath(p), broker, &st), c.state);
        if (c.error == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_OK);
        } else {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), c.error);
        }
        clearCMPIError(broker, &st);
    }
    // An ID that does not split is the storage-access library's failure.
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = "KALIX_DiskExtent";
    // The text holds a valid state name but lacks the parts in front of it, so the call has to
    // fail while splitting the ID, before any state is looked for.
    p.keys = {{"InstanceID", cimom::Value::ofString("Present")}};
    EXPECT_EQ(getDiskTypeFromPath(cimom::newObjectPath(p), broker, &st), 0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(msgOf(st), "Invalid Disk State");
}

TEST_F(PathTexts, ACloneWithoutBackingSnapshotHasNoParent) {
    // Value-initialised, so mBackingSnapshot starts as NULL. The fields set below point to local
    // arrays, which is why this record must not go to freeLunInfo.
    LunInfo lun{};
    char path[] = "/vol/vol1/lun_a";
    lun.mPath = path;
    // The path given equals the LUN's own path, and the answer is still 0: without a snapshot
    // there is nothing to compare.
    EXPECT_EQ(isParentLun(broker, &st, "/vol/vol1/lun_a", &lun), 0);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // The snapshot path has 22 + 300 = 322 characters and fits here uncut, so the length limit
    // that is met is the one inside isParentLun.
    char longSnapshot[600];
    std::string s = "/vol/vol1/.snapshot/s/" + std::string(300, 'x');
    snprintf(longSnapshot, sizeof longSnapshot, "%s", s.c_str());
    lun.mBackingSnapshot = longSnapshot;
    // The parent path would be longer than a LUN path can be.
    EXPECT_EQ(isParentLun(broker, &st, ("/vol/vol1/" + std::string(300, 'x')).c_str(), &lun), 0);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

} // namespace
