// The model of KALIX_RegisteredSubProfile: the SMI-S subprofiles the agent
// implements, one fixed table for every filer.
#include <kvr_profiletable.h>

namespace {

using kalix::model::profiles::ProfileRow;
using kalix::model::profiles::ProfileTable;

// Rows with this code leave the third field null, because the code alone names the organization.
constexpr CMPIUint16 kSNIA = 11;
// Needs the organization's name as text in the third field of the row, as the "Capacity
// Utilization" row shows with "Data KALIX".
constexpr CMPIUint16 kOther = 1;
// The last field of every row has this value, so no subprofile of the table is announced on its
// own.
constexpr CMPIUint16 kNotAdvertised = 2;

// Each row gives an instance ID, the organization code, the organization's text when the code is
// kOther, the name, the version and the advertise code. The ID repeats name and version, as in
// "KALIX:Software:1.4.0" for "Software" and "1.4.0", because a subprofile offered in two versions
// has two rows that only the version tells apart. The "Capacity Utilization" row leaves the
// version out of its ID. Clients may keep these IDs in object paths, so a changed ID makes a
// stored path stop matching.
const ProfileRow ALL_SUBPROFILES[] = {
    {"KALIX:iSCSI Target Ports:1.2.0", kSNIA, nullptr, "iSCSI Target Ports", "1.2.0", kNotAdvertised},
    {"KALIX:Software:1.4.0", kSNIA, nullptr, "Software", "1.4.0", kNotAdvertised},
    {"KALIX:Software:1.2.0", kSNIA, nullptr, "Software", "1.2.0", kNotAdvertised},
    {"KALIX:Disk Drive Lite:1.4.0", kSNIA, nullptr, "Disk Drive Lite", "1.4.0", kNotAdvertised},
    {"KALIX:Disk Drive Lite:1.2.0", kSNIA, nullptr, "Disk Drive Lite", "1.2.0", kNotAdvertised},
    {"KALIX:Multiple Computer System:1.2.0", kSNIA, nullptr, "Multiple Computer System", "1.2.0", kNotAdvertised},
    {"KALIX:Access Points:1.3.0", kSNIA, nullptr, "Access Points", "1.3.0", kNotAdvertised},
    {"KALIX:Access Points:1.2.0", kSNIA, nullptr, "Access Points", "1.2.0", kNotAdvertised},
    {"KALIX:FC Target Ports:1.2.0", kSNIA, nullptr, "FC Target Ports", "1.2.0", kNotAdvertised},
    {"KALIX:FC Initiator Ports:1.3.0", kSNIA, nullptr, "FC Initiator Ports", "1.3.0", kNotAdvertised},
    {"KALIX:FC Initiator Ports:1.2.0", kSNIA, nullptr, "FC Initiator Ports", "1.2.0", kNotAdvertised},
    {"KALIX:Masking and Mapping:1.4.0", kSNIA, nullptr, "Masking and Mapping", "1.4.0", kNotAdvertised},
    {"KALIX:Masking and Mapping:1.2.0", kSNIA, nullptr, "Masking and Mapping", "1.2.0", kNotAdvertised},
    {"KALIX:Extent Composition:1.2.0", kSNIA, nullptr, "Extent Composition", "1.2.0", kNotAdvertised},
    {"KALIX:Block Server Performance:1.4.0", kSNIA, nullptr, "Block Server Performance", "1.4.0", kNotAdvertised},
    {"KALIX:Block Server Performance:1.2.0", kSNIA, nullptr, "Block Server Performance", "1.2.0", kNotAdvertised},
    {"KALIX:Physical Package:1.3.0", kSNIA, nullptr, "Physical Package", "1.3.0", kNotAdvertised},
    {"KALIX:Physical Package:1.2.0", kSNIA, nullptr, "Physical Package", "1.2.0", kNotAdvertised},
    {"KALIX:Block Services:1.4.0", kSNIA, nullptr, "Block Services", "1.4.0", kNotAdvertised},
    {"KALIX:Block Services:1.2.0", kSNIA, nullptr, "Block Services", "1.2.0", kNotAdvertised},
    {"KALIX:Health:1.2.0", kSNIA, nullptr, "Health", "1.2.0", kNotAdvertised},
    {"KALIX:FileSystem:1.4.0", kSNIA, nullptr, "FileSystem", "1.4.0", kNotAdvertised},
    {"KALIX:FileSystem:1.2.0", kSNIA, nullptr, "FileSystem", "1.2.0", kNotAdvertised},
    {"KALIX:File Storage:1.4.0", kSNIA, nullptr, "File Storage", "1.4.0", kNotAdvertised},
    {"KALIX:File Storage:1.2.0", kSNIA, nullptr, "File Storage", "1.2.0", kNotAdvertised},
    {"KALIX:File Export:1.4.0", kSNIA, nullptr, "File Export", "1.4.0", kNotAdvertised},
    {"KALIX:File Export:1.2.0", kSNIA, nullptr, "File Export", "1.2.0", kNotAdvertised},
    {"KALIX:File Export Manipulation:1.4.0", kSNIA, nullptr, "File Export Manipulation", "1.4.0", kNotAdvertised},
    {"KALIX:File Export Manipulation:1.2.0", kSNIA, nullptr, "File Export Manipulation", "1.2.0", kNotAdvertised},
    {"KALIX:Filesystem Manipulation:1.4.0", kSNIA, nullptr, "Filesystem Manipulation", "1.4.0", kNotAdvertised},
    {"KALIX:Filesystem Manipulation:1.2.0", kSNIA, nullptr, "Filesystem Manipulation", "1.2.0", kNotAdvertised},
    {"KALIX:FileSystem Quotas:1.4.0", kSNIA, nullptr, "FileSystem Quotas", "1.4.0", kNotAdvertised},
    {"KALIX:FileSystem Quotas:1.2.0", kSNIA, nullptr, "FileSystem Quotas", "1.2.0", kNotAdvertised},
    {"KALIX:Job Control:1.3.0", kSNIA, nullptr, "Job Control", "1.3.0", kNotAdvertised},
    {"KALIX:Location:1.4.0", kSNIA, nullptr, "Location", "1.4.0", kNotAdvertised},
    {"KALIX:Capacity Utilization", kOther, "Data KALIX", "Capacity Utilization", "1.4.0", kNotAdvertised},
};
// Stops the build when a row is added or lost by accident. Change the number together with the
// table.
static_assert(std::size(ALL_SUBPROFILES) == 36);

// Pairs property names with their CMPI types, since even a property without a value has a type;
// the A in CMPI_stringA marks an array. The table carries no count, so the entry with the null
// name ends it and new entries must go before that one.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "OtherRegisteredOrganization"},
    {CMPI_stringA, "AdvertiseTypeDescriptions"},
    {CMPI_string, "ElementName"},
    {0, nullptr},
};

// Ties the rows and the empty properties to the class name. The designated initializers must stay
// in the order in which ProfileTable declares its members, or the code does not compile. Both
// arrays have static storage, so they stay valid for as long as the table does.
const ProfileTable kSubProfiles = {
    .className = "KALIX_RegisteredSubProfile",
    .notFound = "KALIX_RegisteredSubProfile No such instance",
    .rows = ALL_SUBPROFILES,
    .empties = kEmpties,
    .idFilter = true,
};

}  // namespace

// Stands outside the unnamed namespace, where functions would get internal linkage and could not
// be found from other modules. kSubProfiles itself is local to this source, so the macro has to be
// used here.
KVR_PROFILE_TABLE_ENTRY_POINTS(kSubProfiles);
