// The concrete pool setting table and the choice of a row for an aggregate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <provkit.h>

namespace {

// Checks the pool setting table against rows written out here, then two helpers that work on the
// same settings. One test ties each index, and lookup by name, to a single table entry. The next
// feeds RAID flags and mirror text to the row chooser and compares the name of the row it returns.
// The last turns pairs of redundancies into a dual parity flag and a mirror count. The tests share
// no state and can run in any order.
TEST(PoolSettingTable, SevenRowsInIndexOrder) {
    struct Row {
        const char *name, *raid;
        int mirrored;
        CMPIUint16 package, data;
    };
    const std::vector<Row> rows = {
        {"RAID_0", "raid0", 0, 0, 1},
        {"RAID_4:Unmirrored", "raid4", 0, 1, 1},
        {"RAID_4:Mirrored_degraded", "raid4", 1, 1, 2},
        {"RAID_4:Mirrored", "raid4", 1, 2, 2},
        {"RAID_QX:Unmirrored", "raid_qx", 0, 2, 1},
        {"RAID_QX:Mirrored_degraded", "raid_qx", 1, 2, 2},
        {"RAID_QX:Mirrored", "raid_qx", 1, 4, 2},
    };
    const ConcretePoolSetting *table = nullptr;
    int count = 0;
    getAllConcretePoolSettings(&table, &count);
    ASSERT_NE(table, nullptr);
    // The loop uses one index for both the table and rows, so a setting added before SI_MAX needs
    // its expected row at the same position here.
    ASSERT_EQ(count, SI_MAX);
    EXPECT_EQ(getFilerMaxRAIDSize(), 7);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(table[i].mName, rows[i].name);
        EXPECT_STREQ(table[i].mRaidLevelString, rows[i].raid);
        EXPECT_EQ(table[i].mMirrored, rows[i].mirrored);
        EXPECT_EQ(table[i].mPackageRedundancy, rows[i].package);
        EXPECT_EQ(table[i].mDataRedundancy, rows[i].data);
        // Lookup by name hands out the same row of the one table.
        EXPECT_EQ(getConcretePoolSettingByName(rows[i].name), &table[i]);
    }
    EXPECT_EQ(getConcretePoolSettingByName("RAID_4:Mirrored"), &table[SI_RAID_4_MIRRORED]);
    // Matching is exact, including case, and a miss gives null, not a default row. A null name
    // counts as a miss.
    EXPECT_EQ(getConcretePoolSettingByName("raid_4:mirrored"), nullptr);
    EXPECT_EQ(getConcretePoolSettingByName("RAID_5"), nullptr);
    EXPECT_EQ(getConcretePoolSettingByName(nullptr), nullptr);
}

// The cases pin down precedence: the RAID 4 flag wins over RAID-QX, RAID 0 also wins over RAID-QX,
// and no flag at all falls back to RAID_0. A reconstructing RAID 0 aggregate gets
// RAID_4:Unmirrored even though its mirror text says mirrored.
TEST(PoolSettingTable, RowOfAnAggregate) {
    struct Case {
        const char *label;
        unsigned char raid4, raid0, raidQX, reconstruct;
        const char *mirror;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"reconstructing RAID 0", 0, 1, 0, 1, "mirrored", "RAID_4:Unmirrored"},
        {"RAID 4", 1, 0, 0, 0, "unmirrored", "RAID_4:Unmirrored"},
        {"RAID 4 mirrored", 1, 0, 0, 0, "mirrored", "RAID_4:Mirrored"},
        {"RAID 4 mirror degraded", 1, 0, 0, 1, "mirror degraded", "RAID_4:Mirrored_degraded"},
        {"RAID 4 without mirror status", 1, 0, 0, 0, nullptr, "RAID_4:Unmirrored"},
        {"RAID 0", 0, 1, 0, 0, "mirrored", "RAID_0"},
        {"RAID 0 and RAID-QX flags", 0, 1, 1, 0, "mirrored", "RAID_0"},
        {"no RAID flag", 0, 0, 0, 0, "mirrored", "RAID_0"},
        {"reconstructing, no RAID flag", 0, 0, 0, 1, "unmirrored", "RAID_0"},
        {"RAID-QX", 0, 0, 1, 0, "unmirrored", "RAID_QX:Unmirrored"},
        {"RAID-QX mirrored", 0, 0, 1, 0, "mirrored", "RAID_QX:Mirrored"},
        {"RAID-QX mirror degraded", 0, 0, 1, 0, "mirror degraded", "RAID_QX:Mirrored_degraded"},
        {"RAID 4 wins over RAID-QX", 1, 0, 1, 0, "mirrored", "RAID_4:Mirrored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Value initialisation zeroes the fields that no case sets.
        AggregateInfo a{};
        a.mIsRaid4 = c.raid4;
        a.mIsRaid0 = c.raid0;
        a.mIsRaidQX = c.raidQX;
        a.mIsReconstruct = c.reconstruct;
        a.mMirrorStatus = const_cast<char *>(c.mirror);
        const ConcretePoolSetting *row = getConcretePoolSettingFromAggregate(&a);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->mName, c.expected);
    }
}

// Package 2 with data 1, or 4 with 2, means dual parity, while 1 with 2 does not. The mirror count
// follows the data redundancy, except that 0 becomes 1.
TEST(PoolSettingTable, ParityAndMirrorOfRedundancies) {
    struct Case {
        CMPIUint16 package, data;
        int dualParity;
        CMPIUint16 mirror;
    };
    const std::vector<Case> cases = {
        {0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 1, 1}, {1, 2, 0, 2}, {4, 2, 1, 2}, {0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.package) + "/" + std::to_string(c.data));
        // Both start at values no case expects, so an output the call leaves unwritten fails the
        // comparison.
        int dual = -1;
        CMPIUint16 mirror = 0;
        EXPECT_EQ(getParityAndMirrorFromSettings(c.package, c.data, &dual, &mirror), 1);
        EXPECT_EQ(dual, c.dualParity);
        EXPECT_EQ(mirror, c.mirror);
    }
}

} // namespace
