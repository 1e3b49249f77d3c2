// The masking capabilities, storage client settings and authorized
// privileges of the filers, through their entry providers and, for the
// association filter words, through the models themselves.
#include "masking_world.h"

#include <string>
#include <vector>

namespace cimom = kalix::cimom;
using namespace maskworld;

namespace {

std::string prop(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v == nullptr ? "<none>" : v->null ? "<null>" : v->text();
}

// One filer's instances of a class, by its model's association entry point.
struct Related {
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    // True when the model returned an array at all. Without it, a null result and an empty array
    // would look the same, since both leave instances empty.
    bool array = false;
    std::vector<cimom::InstanceData> instances;
};

// Loads the model, calls its entry point, copies the result and unloads it again. The two words
// are the model's filters: both models tested here take an initiator as word1, and the privileges
// model takes an igroup as word2. A null word is one not given.
Related related(const char *model, const std::string &filer, const char *cls, void *word1,
                void *word2) {
    KStatus ks;
    AssocImpl impl = KVRLoadAssocImpl(model, &ks);
    Related r;
    // A model that fails to load marks the test as failed, and the early return keeps the null
    // entry point from being called.
    EXPECT_NE(impl.mGetInstances, nullptr) << ks.text();
    if (impl.mGetInstances == nullptr)
        return r;
    cimom::Scope scope;
    FilerRec f(filer);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *a = impl.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                      cimom::newObjectPath(classPath(cls)), f, word1, word2,
                                      nullptr);
    r.rc = st.rc;
    r.message = msgOf(st);
    r.array = a != nullptr;
    // Each instance is converted to plain data before the array is freed below. Testing a first
    // makes a null array give no instances.
    for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i)
        r.instances.push_back(cimom::toInstanceData(a->ft->getElementAt(a, i, nullptr).value.inst));
    if (a != nullptr)
        freeCMPIArray(a);
    CMPIStatus unload = {CMPI_RC_OK, nullptr};
    // Unloading waits until the array has been read and freed, because the entry point belongs to
    // the loaded model.
    KVR_CMPIUnloadAssocImpl(kalixCimomBroker(), &unload, impl);
    return r;
}

// Keeps the order of the instances, so comparing the result with a list also checks the order in
// which the provider returned them.
std::vector<std::string> names(const std::vector<cimom::InstanceData> &all, const char *p) {
    std::vector<std::string> out;
    for (const auto &i : all)
        out.push_back(prop(i, p));
    return out;
}

TEST(MaskingCapabilities, OneFixedInstancePerFiler) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_MaskingCapabilities"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    ASSERT_EQ(o.instances.size(), static_cast<size_t>(kFilers));
    for (const auto &i : o.instances) {
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means that the string starts with the prefix.
        EXPECT_EQ(prop(i, "InstanceID").rfind("KALIX:m", 0), 0u);
        EXPECT_EQ(prop(i, "ValidHardwareIDTypes"), "2,3,4,5");
        EXPECT_EQ(prop(i, "PortsPerView"), "4");
        EXPECT_EQ(prop(i, "ExposePathsSupported"), "TRUE");
        EXPECT_EQ(prop(i, "UniqueUnitNumbersPerPort"), "TRUE");
        EXPECT_EQ(prop(i, "CreateProtocolControllerSupported"), "FALSE");
        EXPECT_EQ(prop(i, "Caption"), "KALIX_MaskingCapabilities");
    }
    o = cimom::getInstance(idPath("KALIX_MaskingCapabilities", "KALIX:m3"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    EXPECT_EQ(prop(o.instances.at(0), "InstanceID"), "KALIX:m3");
    // The key is well formed but names a filer that was never registered, which must give
    // NOT_FOUND and not a general failure.
    o = cimom::getInstance(idPath("KALIX_MaskingCapabilities", "KALIX:nosuch"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_MaskingCapabilities Instance not found");
}

TEST(StorageClientSettings, TwelveSettingsPerFilerInTableOrder) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_StorageClientSettingData"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // Twelve settings on each of 48 filers make 576 instances.
    ASSERT_EQ(o.instances.size(), 12u * kFilers);
    std::vector<cimom::InstanceData> m5;
    // The colon after the filer name ends it; without one, a prefix for m4 would also match m40 to
    // m47.
    for (const auto &i : o.instances)
        if (prop(i, "InstanceID").rfind("KALIX:m5:", 0) == 0)
            m5.push_back(i);
    EXPECT_EQ(names(m5, "ElementName"),
              (std::vector<std::string>{"unknown", "default", "Solaris", "HPUX", "OpenVMS",
                                        "Netware", "AIX", "Linux", "Windows", "VMWare", "Xen",
                                        "Hyper_v"}));
    // Runs parallel to the names above: Linux is 14, Windows 15 and VMWare 32768. Xen and Hyper_v
    // share 1, so the client type alone does not identify a setting; the InstanceID uses the name.
    EXPECT_EQ(names(m5, "ClientTypes"),
              (std::vector<std::string>{"0", "2", "3", "4", "5", "7", "9", "14", "15", "32768",
                                        "1", "1"}));
    o = cimom::getInstance(idPath("KALIX_StorageClientSettingData", "KALIX:m5:VMWare"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    EXPECT_EQ(prop(o.instances.at(0), "ClientTypes"), "32768");
    o = cimom::getInstance(idPath("KALIX_StorageClientSettingData", "KALIX:m5:BeOS"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_StorageClientSettingData Instance not found");
}

// The filers write OS types in lower case ("linux", "windows"): each still
// finds its setting.
TEST(StorageClientSettings, SettingsOfAnInitiatorByItsIGroupsOSTypes) {
    struct Case {
        const char *filer;
        const char *initiator;
        std::vector<std::string> settings;
        CMPIrc rc;
        std::string message;
    };
    // An initiator in no igroup is no error and simply has no settings. On m11, h1 is in
    // linuxhosts and in odd, and the unknown type plan9 fails the whole call: the Linux setting
    // that linuxhosts would give is not returned either.
    const std::vector<Case> cases = {
        {"m5", kH1, {"Linux"}, CMPI_RC_OK, ""},
        {"m5", kWinWWPN, {"Windows"}, CMPI_RC_OK, ""},
        {"m5", "iqn.2001-04.com.example:nobody", {}, CMPI_RC_OK, ""},
        {"m11", kH1, {}, CMPI_RC_ERR_FAILED,
         "KALIX_StorageClientSettingData: No setting for OS type 'plan9'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filer) + " " + c.initiator);
        // The filter words are plain void pointers, so the constant string needs a cast.
        Related r = related(KVR_MODEL_STORAGECLIENTSETTINGDATA_FILE, c.filer,
                            "KALIX_StorageClientSettingData", const_cast<char *>(c.initiator),
                            nullptr);
        EXPECT_EQ(r.rc, c.rc) << r.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(names(r.instances, "ElementName"), c.settings);
        // Both the initiator without igroups and the failed call must return a null array, not an
        // empty one.
        if (c.settings.empty()) {
            EXPECT_FALSE(r.array);
        }
    }
}

TEST(AuthorizedPrivileges, OnePerIGroupAndInitiator) {
    const std::string h1 = kH1, h2 = kH2;
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_AuthorizedPrivilege"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    std::vector<cimom::InstanceData> m6;
    for (const auto &i : o.instances)
        if (prop(i, "InstanceID").rfind("KALIX:m6:", 0) == 0)
            m6.push_back(i);
    // The order is that of the igroups and of the initiators within each. The igroup spare has no
    // initiators and so adds nothing, which leaves three privileges.
    EXPECT_EQ(names(m6, "InstanceID"),
              (std::vector<std::string>{"KALIX:m6:linuxhosts|" + h1, "KALIX:m6:linuxhosts|" + h2,
                                        std::string("KALIX:m6:winfc|") + kWinWWPN}));
    // Stops the test here, since the lines below read the first element.
    ASSERT_FALSE(m6.empty());
    EXPECT_EQ(prop(m6[0], "Activities"), "1,2,3,4,5,6,7");
    EXPECT_EQ(prop(m6[0], "ElementName"), "Root Privilege");
    EXPECT_EQ(prop(m6[0], "PrivilegeGranted"), "TRUE");

    o = cimom::getInstance(idPath("KALIX_AuthorizedPrivilege", "KALIX:m6:linuxhosts|" + h2));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    EXPECT_EQ(prop(o.instances.at(0), "InstanceID"), "KALIX:m6:linuxhosts|" + h2);
    // Three ways to miss: the igroup exists but does not hold the initiator, the initiator part is
    // absent, and the filer is unknown. All must end in the same answer.
    const std::vector<std::string> gone = {"KALIX:m6:spare|" + h1, "KALIX:m6:linuxhosts",
                                           "KALIX:nosuch:linuxhosts|" + h1};
    for (const std::string &id : gone) {
        SCOPED_TRACE(id);
        o = cimom::getInstance(idPath("KALIX_AuthorizedPrivilege", id));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(o.message, "No such instance");
    }

    Related byGroup = related(KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE, "m6", "KALIX_AuthorizedPrivilege",
                              nullptr, const_cast<char *>("linuxhosts"));
    EXPECT_EQ(byGroup.instances.size(), 2u);
    // On m11 h1 is in two igroups, so it has two privileges. The OS type plan9, which makes the
    // settings model fail, does not matter here.
    Related byInitiator = related(KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE, "m11",
                                  "KALIX_AuthorizedPrivilege", const_cast<char *>(kH1), nullptr);
    EXPECT_EQ(names(byInitiator.instances, "InstanceID"),
              (std::vector<std::string>{"KALIX:m11:linuxhosts|" + h1, "KALIX:m11:odd|" + h1}));
    // An existing igroup without initiators is a success with a null array.
    Related none = related(KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE, "m6", "KALIX_AuthorizedPrivilege",
                           nullptr, const_cast<char *>("spare"));
    EXPECT_EQ(none.rc, CMPI_RC_OK);
    EXPECT_FALSE(none.array);
}

} // namespace
