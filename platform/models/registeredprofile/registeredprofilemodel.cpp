// KALIX_RegisteredProfile: the SMI-S profiles the agent implements, the same
// for every filer; the subprofiles hang from them.
#include <kvr_profiletable.h>

namespace {

using kalix::model::profiles::ProfileRow;
using kalix::model::profiles::ProfileTable;

constexpr CMPIUint16 kSNIA = 11;
constexpr CMPIUint16 kNotAdvertised = 2;

const ProfileRow kProfiles[] = {
    {"KALIX:Array:1.4.0", kSNIA, nullptr, "Array", "1.4.0", kNotAdvertised},
    {"KALIX:NAS Head:1.4.0", kSNIA, nullptr, "NAS Head", "1.4.0", kNotAdvertised},
    {"KALIX:Server:1.4.0", kSNIA, nullptr, "Server", "1.4.0", kNotAdvertised},
    {"KALIX:Profile Registration:1.4.0", kSNIA, nullptr, "Profile Registration", "1.4.0", kNotAdvertised},
};

const ProfileTable kRegisteredProfiles = {
    .className = "KALIX_RegisteredProfile",
    .notFound = "KALIX_RegisteredProfile Instance not found",
    .rows = kProfiles,
    .empties = {},
    .idFilter = false,
};

}  // namespace

KVR_PROFILE_TABLE_ENTRY_POINTS(kRegisteredProfiles);
