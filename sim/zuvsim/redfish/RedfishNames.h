#pragma once
// Member names of the Redfish resources the stand-in controller serves.

namespace zuvsim {

// Count annotation of a collection, beside its "Members" list.
constexpr const char *kMembersCount = "Members@odata.count";

} // namespace zuvsim
