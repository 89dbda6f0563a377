#pragma once
// Member names of the controller's Redfish collections.

namespace restconst {
// Count annotation of a Redfish collection.
constexpr const char *kMembersCount = "Members@odata.count";
} // namespace restconst
