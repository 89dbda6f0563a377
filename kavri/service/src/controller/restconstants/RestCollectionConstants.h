#pragma once
// Names shared by the REST adapter and the controller stand-in.

namespace restconst {
// Count annotation of a Redfish collection.
constexpr const char *kMembersCount = "Members@odata.count";
} // namespace restconst
