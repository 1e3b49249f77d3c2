// The storage OS trap table: one row per event the storage OS can send, by
// trap number. The last digit of a number is the event's severity. Event
// names are read only to find the end row.
#include "trap_machine.h"

#include <array>

namespace kvr::trapind {

// Holds the storage OS events as rows grouped by trap number and derives from them a flat list
// that has each number once. alertTrapNumbers() hands out that list; its first call runs
// distinctNumbers(), which walks the rows up to the one with the null name and skips a number
// equal to the one it stored last. That comparison looks back one entry only, so rows that share a
// number must stay next to each other, as they do in the ascending order used here. A change to
// the set of numbers must go together with kDistinct.
const TrapRow trap_list[] = {
    {2, "kalixTrap2"}, {6, "kalixTrap6.1"}, {6, "kalixTrap6.2"}, {6, "kalixTrap6.3"},
    {6, "kalixTrap6.4"}, {6, "kalixTrap6.5"}, {7, "kalixTrap7"}, {11, "kalixTrap11"},
    {12, "kalixTrap12"}, {13, "kalixTrap13"}, {14, "kalixTrap14"}, {15, "kalixTrap15"},
    {16, "kalixTrap16"}, {17, "kalixTrap17"}, {18, "kalixTrap18"}, {21, "kalixTrap21"},
    {22, "kalixTrap22.1"}, {22, "kalixTrap22.2"}, {22, "kalixTrap22.3"}, {22, "kalixTrap22.4"},
    {22, "kalixTrap22.5"}, {22, "kalixTrap22.6"}, {22, "kalixTrap22.7"}, {22, "kalixTrap22.8"},
    {22, "kalixTrap22.9"}, {22, "kalixTrap22.10"}, {22, "kalixTrap22.11"},
    {22, "kalixTrap22.12"}, {22, "kalixTrap22.13"}, {22, "kalixTrap22.14"},
    {22, "kalixTrap22.15"}, {22, "kalixTrap22.16"}, {22, "kalixTrap22.17"},
    {22, "kalixTrap22.18"}, {22, "kalixTrap22.19"}, {22, "kalixTrap22.20"},
    {22, "kalixTrap22.21"}, {22, "kalixTrap22.22"}, {22, "kalixTrap22.23"},
    {22, "kalixTrap22.24"}, {22, "kalixTrap22.25"}, {22, "kalixTrap22.26"},
    {22, "kalixTrap22.27"}, {22, "kalixTrap22.28"}, {22, "kalixTrap22.29"},
    {22, "kalixTrap22.30"}, {22, "kalixTrap22.31"}, {22, "kalixTrap22.32"},
    {22, "kalixTrap22.33"}, {22, "kalixTrap22.34"}, {22, "kalixTrap22.35"}, {26, "kalixTrap26"},
    {31, "kalixTrap31"}, {33, "kalixTrap33"}, {35, "kalixTrap35"}, {36, "kalixTrap36"},
    {41, "kalixTrap41"}, {43, "kalixTrap43"}, {45, "kalixTrap45"}, {46, "kalixTrap46"},
    {55, "kalixTrap55"}, {56, "kalixTrap56"}, {62, "kalixTrap62.1"}, {62, "kalixTrap62.2"},
    {63, "kalixTrap63.1"}, {63, "kalixTrap63.2"}, {63, "kalixTrap63.3"}, {63, "kalixTrap63.4"},
    {63, "kalixTrap63.5"}, {63, "kalixTrap63.6"}, {63, "kalixTrap63.7"}, {63, "kalixTrap63.8"},
    {72, "kalixTrap72"}, {75, "kalixTrap75.1"}, {75, "kalixTrap75.2"}, {76, "kalixTrap76.1"},
    {76, "kalixTrap76.2"}, {82, "kalixTrap82"}, {85, "kalixTrap85"}, {86, "kalixTrap86"},
    {87, "kalixTrap87"}, {91, "kalixTrap91.1"}, {91, "kalixTrap91.2"}, {91, "kalixTrap91.3"},
    {95, "kalixTrap95"}, {96, "kalixTrap96"}, {103, "kalixTrap103.1"}, {103, "kalixTrap103.2"},
    {103, "kalixTrap103.3"}, {106, "kalixTrap106.1"}, {106, "kalixTrap106.2"},
    {106, "kalixTrap106.3"}, {111, "kalixTrap111"}, {113, "kalixTrap113"},
    {115, "kalixTrap115"}, {116, "kalixTrap116"}, {126, "kalixTrap126"}, {127, "kalixTrap127"},
    {134, "kalixTrap134.1"}, {134, "kalixTrap134.2"}, {134, "kalixTrap134.3"},
    {134, "kalixTrap134.4"}, {134, "kalixTrap134.5"}, {134, "kalixTrap134.6"},
    {134, "kalixTrap134.7"}, {134, "kalixTrap134.8"}, {134, "kalixTrap134.9"},
    {134, "kalixTrap134.10"}, {134, "kalixTrap134.11"}, {134, "kalixTrap134.12"},
    {134, "kalixTrap134.13"}, {134, "kalixTrap134.14"}, {134, "kalixTrap134.15"},
    {134, "kalixTrap134.16"}, {134, "kalixTrap134.17"}, {134, "kalixTrap134.18"},
    {134, "kalixTrap134.19"}, {134, "kalixTrap134.20"}, {134, "kalixTrap134.21"},
    {134, "kalixTrap134.22"}, {134, "kalixTrap134.23"}, {134, "kalixTrap134.24"},
    {135, "kalixTrap135.1"}, {135, "kalixTrap135.2"}, {135, "kalixTrap135.3"},
    {135, "kalixTrap135.4"}, {135, "kalixTrap135.5"}, {135, "kalixTrap135.6"},
    {135, "kalixTrap135.7"}, {135, "kalixTrap135.8"}, {136, "kalixTrap136.1"},
    {136, "kalixTrap136.2"}, {136, "kalixTrap136.3"}, {136, "kalixTrap136.4"},
    {136, "kalixTrap136.5"}, {136, "kalixTrap136.6"}, {142, "kalixTrap142"},
    {143, "kalixTrap143"}, {144, "kalixTrap144"}, {145, "kalixTrap145"}, {146, "kalixTrap146"},
    {151, "kalixTrap151"}, {152, "kalixTrap152"}, {153, "kalixTrap153"}, {154, "kalixTrap154"},
    {155, "kalixTrap155"}, {156, "kalixTrap156"}, {157, "kalixTrap157"}, {158, "kalixTrap158"},
    {162, "kalixTrap162"}, {166, "kalixTrap166.1"}, {166, "kalixTrap166.2"},
    {167, "kalixTrap167"}, {176, "kalixTrap176"}, {177, "kalixTrap177"}, {186, "kalixTrap186"},
    {187, "kalixTrap187"}, {192, "kalixTrap192"}, {195, "kalixTrap195"},
    {204, "kalixTrap204.1"}, {204, "kalixTrap204.2"}, {206, "kalixTrap206.1"},
    {206, "kalixTrap206.2"}, {216, "kalixTrap216.1"}, {216, "kalixTrap216.2"},
    {222, "kalixTrap222.1"}, {222, "kalixTrap222.2"}, {224, "kalixTrap224"},
    {226, "kalixTrap226.1"}, {226, "kalixTrap226.2"}, {237, "kalixTrap237"},
    {238, "kalixTrap238"}, {245, "kalixTrap245"}, {246, "kalixTrap246"},
    {254, "kalixTrap254.1"}, {254, "kalixTrap254.2"}, {255, "kalixTrap255.1"},
    {255, "kalixTrap255.2"}, {256, "kalixTrap256.1"}, {256, "kalixTrap256.2"},
    {256, "kalixTrap256.3"}, {256, "kalixTrap256.4"}, {256, "kalixTrap256.5"},
    {256, "kalixTrap256.6"}, {256, "kalixTrap256.7"}, {256, "kalixTrap256.8"},
    {256, "kalixTrap256.9"}, {256, "kalixTrap256.10"}, {256, "kalixTrap256.11"},
    {257, "kalixTrap257"}, {266, "kalixTrap266"}, {272, "kalixTrap272.1"},
    {272, "kalixTrap272.2"}, {274, "kalixTrap274"}, {275, "kalixTrap275.1"},
    {275, "kalixTrap275.2"}, {275, "kalixTrap275.3"}, {276, "kalixTrap276.1"},
    {276, "kalixTrap276.2"}, {283, "kalixTrap283"}, {284, "kalixTrap284"},
    {294, "kalixTrap294"}, {296, "kalixTrap296"}, {297, "kalixTrap297"}, {298, "kalixTrap298"},
    {304, "kalixTrap304"}, {314, "kalixTrap314"}, {324, "kalixTrap324.1"},
    {324, "kalixTrap324.2"}, {334, "kalixTrap334"}, {344, "kalixTrap344"},
    {354, "kalixTrap354.1"}, {354, "kalixTrap354.2"}, {354, "kalixTrap354.3"},
    {354, "kalixTrap354.4"}, {354, "kalixTrap354.5"}, {364, "kalixTrap364"},
    {366, "kalixTrap366"}, {371, "kalixTrap371.1"}, {371, "kalixTrap371.2"},
    {372, "kalixTrap372.1"}, {372, "kalixTrap372.2"}, {375, "kalixTrap375"},
    {376, "kalixTrap376"}, {381, "kalixTrap381"}, {383, "kalixTrap383"}, {386, "kalixTrap386"},
    {391, "kalixTrap391"}, {392, "kalixTrap392"}, {393, "kalixTrap393"}, {394, "kalixTrap394"},
    {395, "kalixTrap395.1"}, {395, "kalixTrap395.2"}, {396, "kalixTrap396"},
    {397, "kalixTrap397"}, {403, "kalixTrap403"}, {406, "kalixTrap406"}, {412, "kalixTrap412"},
    {413, "kalixTrap413"}, {414, "kalixTrap414"}, {415, "kalixTrap415"}, {416, "kalixTrap416"},
    {424, "kalixTrap424"}, {435, "kalixTrap435"}, {436, "kalixTrap436"}, {437, "kalixTrap437"},
    {444, "kalixTrap444.1"}, {444, "kalixTrap444.2"}, {454, "kalixTrap454.1"},
    {454, "kalixTrap454.2"}, {464, "kalixTrap464"}, {467, "kalixTrap467"},
    {473, "kalixTrap473.1"}, {473, "kalixTrap473.2"}, {475, "kalixTrap475"},
    {477, "kalixTrap477.1"}, {477, "kalixTrap477.2"}, {482, "kalixTrap482"},
    {485, "kalixTrap485"}, {497, "kalixTrap497"}, {501, "kalixTrap501"}, {505, "kalixTrap505"},
    {511, "kalixTrap511"}, {515, "kalixTrap515"}, {521, "kalixTrap521"}, {532, "kalixTrap532"},
    {535, "kalixTrap535"}, {536, "kalixTrap536"}, {547, "kalixTrap547"}, {556, "kalixTrap556"},
    {562, "kalixTrap562"}, {563, "kalixTrap563.1"}, {563, "kalixTrap563.2"},
    {565, "kalixTrap565.1"}, {565, "kalixTrap565.2"}, {574, "kalixTrap574.1"},
    {574, "kalixTrap574.2"}, {587, "kalixTrap587.1"}, {587, "kalixTrap587.2"},
    {587, "kalixTrap587.3"}, {606, "kalixTrap606"}, {616, "kalixTrap616"},
    {626, "kalixTrap626"}, {627, "kalixTrap627"}, {636, "kalixTrap636"}, {637, "kalixTrap637"},
    {646, "kalixTrap646.1"}, {646, "kalixTrap646.2"}, {656, "kalixTrap656"},
    {666, "kalixTrap666"},
    {0, nullptr},
};

namespace {

// Count of different trap numbers in the table, not of its rows: the five rows for 6 count once,
// and so do the 35 rows for 22. Nothing ties it to the table at compile time. A new number without
// a raised count makes at() below throw std::out_of_range, while a count that is too high gives a
// list ending in zeros. Another row for a number already listed needs no change here.
constexpr std::size_t kDistinct = 161;

// Collects the numbers in table order by comparing each row with the last number stored. The rows
// 2, 6, 6, 6, 6, 6, 7 become 2, 6, 7, with n going from 0 to 3. Were a 6 to stand again after the
// 7, it would be stored a second time and push the total past the array's size.
std::array<long, kDistinct> distinctNumbers() {
    // The braces set every entry to zero, so a slot that no row fills reads as 0 and not as an
    // undefined value.
    std::array<long, kDistinct> numbers{};
    std::size_t n = 0;
    // The end is recognised by the null name and not by the number 0, so a nameless row placed
    // earlier would cut off all rows after it. The n == 0 test must come first: at the first row
    // nothing is stored yet, and n - 1 would wrap round to the largest std::size_t value and index
    // far outside the array.
    for (const TrapRow *row = trap_list; row->message_id != nullptr; ++row)
        if (n == 0 || numbers[n - 1] != row->trap_num)
            numbers.at(n++) = row->trap_num;
    // The fill count n is not passed on, so a caller cannot tell a spare slot from a filled one.
    // The list is right only if n has reached kDistinct here, as it does with the 161 numbers from
    // 2 to 666.
    return numbers;
}

}  // namespace

// Gives a view and not a copy: the span points into the static array, so callers may keep it for
// the life of the program but cannot write through it.
std::span<const long> alertTrapNumbers() {
    // Built on the first call and reused after that; concurrent first callers wait until it is
    // complete. If distinctNumbers() throws, the array counts as not initialised and the next call
    // tries again. Without static, the span would point at storage that is gone after the return.
    static const std::array<long, kDistinct> numbers = distinctNumbers();
    return numbers;
}

}  // namespace kvr::trapind
