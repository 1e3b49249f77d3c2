// The quota configuration entry and quota capabilities models: through their providers in the
// stand-in CIMOM and, for the entry filter record, loaded directly.
#include "quota_world.h"

#include "block_world.h"

#include <string>
#include <vector>

using namespace quotaworld;
using blockworld::ModelLibrary;

namespace {

// Gives a pointer into the outcome, so the outcome must outlive it and stay unchanged. Null means
// that no instance has the ID, which the callers assert against before they read properties.
const cimom::InstanceData *withID(const cimom::Outcome &o, const std::string &id) {
    for (const auto &i : o.instances)
        if (keyText(i.path, "InstanceID") == id)
            return &i;
    return nullptr;
}

// Collects the IDs that begin with the prefix, in the order of the answer. Searching backwards
// from position 0 can match at the start alone. Callers end a filer's prefix with a colon, so one
// filer's name cannot match the beginning of a longer one.
std::vector<std::string> ids(const cimom::Outcome &o, const std::string &prefix) {
    std::vector<std::string> out;
    for (const auto &i : o.instances)
        if (keyText(i.path, "InstanceID").rfind(prefix, 0) == 0)
            out.push_back(keyText(i.path, "InstanceID"));
    for (const auto &p : o.paths)
        if (keyText(p, "InstanceID").rfind(prefix, 0) == 0)
            out.push_back(keyText(p, "InstanceID"));
    return out;
}

// An unlimited limit in HardLimit and SoftLimit.
std::string limits(std::string text) {
    // The tables write U for 2^64 - 1, so "1073741824,U" becomes
    // "1073741824,18446744073709551615". The loop ends because the replacement contains no U.
    for (std::size_t at; (at = text.find('U')) != std::string::npos;)
        text.replace(at, 1, "18446744073709551615");
    return text;
}

// Compares a sample of entries property by property, and the rest by count.
TEST(FSQuotaConfigEntry, OneInstancePerEntryWithItsLimits) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_FSQuotaConfigEntry"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // Ten entries belong to vol1 and 230 to the volume big. The large number shows that a long
    // listing arrives complete.
    EXPECT_EQ(ids(o, "KALIX:quotas:").size(), 10u + 230u);
    EXPECT_TRUE(ids(o, "KALIX:bare:").empty());
    EXPECT_TRUE(ids(o, "KALIX:faulty:").empty()) << "a filer whose entries cannot be read is left out";
    EXPECT_TRUE(ids(o, "KALIX:down:").empty());

    // The rows cover the kinds of entry: QuotaType is 2 for a user, 3 for a group and 4 for a
    // tree, and becomes 5 or 6 when the user or group is limited within a tree. A tree entry has
    // no principal, and the default tree entry shows the volume's own path as its TreeName.
    struct Case {
        const char *id, *quotaType, *tree, *principal, *hard, *soft, *isDefault;
    } cases[] = {
        {"KALIX:quotas:tree:home:vol1:-", "4", "/vol/vol1/home", "<none>", "1073741824,U", "U,U", "FALSE"},
        {"KALIX:quotas:user:jdoe:vol1:-", "2", "<none>", "jdoe", "10485760,100", "U,U", "FALSE"},
        {"KALIX:quotas:user:DOM\\jdoe,asmith:vol1:home", "5", "/vol/vol1/home", "DOM\\jdoe,asmith", "U,U",
         "2097152,U", "FALSE"},
        {"KALIX:quotas:group:jdoe:vol1:proj", "6", "/vol/vol1/proj", "jdoe", "U,U", "U,U", "FALSE"},
        {"KALIX:quotas:group:staff:vol1:-", "3", "<none>", "staff", "U,5000", "U,U", "FALSE"},
        {"KALIX:quotas:user:*:vol1:-", "2", "<none>", "*", "U,U", "U,U", "TRUE"},
        {"KALIX:quotas:tree:*:vol1:-", "4", "/vol/vol1", "<none>", "U,U", "U,U", "TRUE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const cimom::InstanceData *i = withID(o, c.id);
        // Stops before a null pointer is followed; the trace names the entry that was not found.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(propText(*i, "QuotaType"), c.quotaType);
        EXPECT_EQ(propText(*i, "TreeName"), c.tree);
        EXPECT_EQ(propText(*i, "PrincipalID"), c.principal);
        EXPECT_EQ(propText(*i, "ManagedElement"), "vol1");
        EXPECT_EQ(propText(*i, "HardLimit"), limits(c.hard));
        EXPECT_EQ(propText(*i, "SoftLimit"), limits(c.soft));
        EXPECT_EQ(propText(*i, "ResourceType"), "2,5");
        EXPECT_EQ(propText(*i, "Default"), c.isDefault);
        EXPECT_EQ(propText(*i, "Error"), "<none>");
    }
    const cimom::InstanceData *broken = withID(o, "KALIX:quotas:user:broken:vol1:-");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(propText(*broken, "Error"), "quota file line 7 is bad");

    cimom::Outcome names = cimom::enumerateInstanceNames(classPath("KALIX_FSQuotaConfigEntry"));
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    // Names and instances must agree in content and in order, so a client can match one list to
    // the other.
    EXPECT_EQ(ids(names, "KALIX:quotas:"), ids(o, "KALIX:quotas:"));
}

TEST(FSQuotaConfigEntry, GetInstanceAnswersOnlyForAnEntryTheFilerHas) {
    cimom::Outcome got = cimom::getInstance(instanceIDPath("KALIX_FSQuotaConfigEntry", "KALIX:quotas:user:jdoe:vol1:-"),
                                            std::vector<std::string>{"HardLimit"});
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    EXPECT_EQ(propText(got.instances[0], "HardLimit"), "10485760,100");
    EXPECT_EQ(propText(got.instances[0], "QuotaType"), "<none>");

    // The IDs differ from a real entry in the volume, the tree, the principal or the filer, or are
    // cut short. The ID has to match the filer's own spelling exactly, so variants that might
    // parse to the same entry are refused, and a filer whose entries cannot be read gives the same
    // answer.
    for (const char *id : {"KALIX:quotas:user:jdoe:vol2:-", "KALIX:quotas:user:jdoe:vol1:home",
                           "KALIX:quotas:user:nobody:vol1:-", "KALIX:unmanaged:user:jdoe:vol1:-",
                           "KALIX:quotas:user", "KALIX:faulty:user:huge:vol0:-", "KALIX",
                           // other spellings of an existing entry's key
                           "KALIX:quotas:user:jdoe:vol1:--none", "KALIX:quotas:user:jdoe:vol1",
                           "KALIX:quotas:tree:home:vol1:-:"}) {
        cimom::Outcome gone = cimom::getInstance(instanceIDPath("KALIX_FSQuotaConfigEntry", id));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(gone.message, "KALIX_FSQuotaConfigEntry No such instance") << id;
    }
}

TEST(FSQuotaConfigEntry, AssociationFilterRecordSelectsEntries) {
    ModelLibrary model(KVR_MODEL_FSQCONFIGENTRY_FILE);
    ASSERT_TRUE(model.loaded()) << model.error;
    FilerRec quotas("quotas"), bare("bare");
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_LocalFS"));
    // Hides the differing signatures of the two entry points. The caller owns the array that comes
    // back and wraps it in an ArrayPtr where one is expected.
    auto associated = [&](const Filer *filer, FSQEntryFilter *filter, bool instances, CMPIStatus *st) {
        return instances ? model.assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), st, ref, filer,
                                                     filter, nullptr, nullptr)
                         : model.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), st, ref, filer, filter,
                                                 nullptr);
    };
    struct Case {
        const char *what;
        // The members are filled by position: the third is the principal, the fourth the volume
        // and the fifth the tree. A null member sets no condition.
        FSQEntryFilter filter;
        std::vector<std::string> ids;
    } cases[] = {
        {"volume", {nullptr, nullptr, nullptr, "empty", nullptr, nullptr}, {}},
        {"principal",
         {nullptr, nullptr, "asmith", nullptr, nullptr, nullptr},
         {"KALIX:quotas:user:DOM\\jdoe,asmith:vol1:home"}},
        {"any tree of a volume",
         {nullptr, nullptr, nullptr, "vol1", KVR_QUOTA_ANY_TREE, nullptr},
         {"KALIX:quotas:user:DOM\\jdoe,asmith:vol1:home", "KALIX:quotas:tree:home:vol1:-",
          "KALIX:quotas:tree:*:vol1:-", "KALIX:quotas:group:jdoe:vol1:proj"}},
    };
    // Taken by non-const reference because the filter is passed on as a pointer to non-const. The
    // principal "asmith" finds an entry that lists two users, and any tree of vol1 selects four of
    // its ten entries, those that name a tree.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            kvr::ArrayPtr array(associated(quotas, &c.filter, instances, &st));
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(array.get(), "InstanceID"), c.ids);
            // This model answers an empty selection with a null array and an OK status, so a
            // caller has to look at the status to tell it from a failure.
            EXPECT_EQ(array == nullptr, c.ids.empty()) << "no entries give no array";
        }
    }
    FSQEntryFilter byVolume{nullptr, nullptr, nullptr, "big", nullptr, nullptr};
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    kvr::ArrayPtr big(associated(quotas, &byVolume, false, &st));
    EXPECT_EQ(keyTexts(big.get(), "InstanceID").size(), 230u);
    // A record with no conditions selects everything, and bare has no entries, so the result is
    // null without an error. Passing no record at all is a different matter and is refused as an
    // invalid parameter.
    FSQEntryFilter everything{};
    EXPECT_EQ(associated(bare, &everything, true, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(associated(quotas, nullptr, false, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
}

TEST(FSQuotaCapabilities, OneFixedDescriptionPerFiler) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_FSQuotaCapabilities"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // The filers down and faulty are listed here, although their quota entries cannot be read: the
    // description is fixed and does not depend on the quota listing.
    EXPECT_EQ(ids(o, "KALIX:"), (std::vector<std::string>{"KALIX:bare:Capabilities", "KALIX:down:Capabilities",
                                                          "KALIX:faulty:Capabilities", "KALIX:quotas:Capabilities"}));
    const cimom::InstanceData *c = withID(o, "KALIX:quotas:Capabilities");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(propText(*c, "ElementName"), "Capabilities");
    EXPECT_EQ(propText(*c, "SupportedTargetTypes"), "4");
    EXPECT_EQ(propText(*c, "SupportedPrincipalTypes"), "1,2,3,4,5");
    EXPECT_EQ(propText(*c, "ConflictingEntriesUsage"), "3");
    EXPECT_EQ(propText(*c, "SupportedResourceTypes"), "2,5");
    EXPECT_EQ(propText(*c, "DefaultSupported"), "1,2,3");
    EXPECT_EQ(propText(*c, "IsActiveSettingPerEntrySupported"), "FALSE");
    EXPECT_EQ(propText(*c, "IsMonitoredSettingPerEntrySupported"), "FALSE");
    EXPECT_EQ(propText(*c, "IsGracePeriodSupported"), "FALSE");

    cimom::Outcome got = cimom::getInstance(instanceIDPath("KALIX_FSQuotaCapabilities", "KALIX:quotas:Capabilities"));
    EXPECT_TRUE(got.ok()) << got.effectiveMessage();
    // The ID is compared exactly, so another case or an added character does not match, and
    // neither does a filer that is not managed.
    for (const char *id : {"KALIX:quotas:capabilities", "KALIX:quotas:Capabilities2", "KALIX:unmanaged:Capabilities"}) {
        cimom::Outcome gone = cimom::getInstance(instanceIDPath("KALIX_FSQuotaCapabilities", id));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(gone.message, "KALIX_FSQuotaCapabilities No such instance") << id;
    }

    ModelLibrary model(KVR_MODEL_FSQCAPABILITIES_FILE);
    ASSERT_TRUE(model.loaded()) << model.error;
    FilerRec quotas("quotas");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The filter code and text have no influence on this model: whatever is passed, the filer's
    // single description comes back.
    kvr::ArrayPtr one(model.associated(quotas, 7, "ignored", true, &st));
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(keyTexts(one.get(), "InstanceID"), std::vector<std::string>{"KALIX:quotas:Capabilities"});
}

} // namespace
