#pragma once
// The layouts the stand-in builds its pages and reply frames from, and reads
// the requests it answers through: each field's name, offset and size, in
// the standard's order. This file holds the layout type and the pages and
// messages that both the IT and the IR firmware serve.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace esxisim {
namespace layout {

struct Field {
    const char *name;
    size_t offset, size;
};

struct Layout {
    const char *name;
    size_t size; // bytes of the page or frame
    const Field *begin, *end;
};

inline const Field &field(const Layout &l, const char *name) {
    for (const Field *f = l.begin; f != l.end; ++f)
        if (std::strcmp(f->name, name) == 0)
            return *f;
    std::fprintf(stderr, "esxisim: %s has no field %s\n", l.name, name);
    std::abort();
}

// A zeroed page or frame of the layout's size.
inline std::vector<uint8_t> blank(const Layout &l) { return std::vector<uint8_t>(l.size, 0); }

// A number written little-endian over field `f` of the entry at `base`, as far
// as the buffer reaches.
inline void put(std::vector<uint8_t> &b, const Field &f, uint64_t v, size_t base = 0) {
    for (size_t i = 0; i < f.size && base + f.offset + i < b.size(); ++i)
        b[base + f.offset + i] = static_cast<uint8_t>(i < 8 ? v >> (8 * i) : 0);
}

// The little-endian number of field `f` of the entry at `base`; 0 past `len`.
inline uint64_t get(const uint8_t *p, size_t len, const Field &f, size_t base = 0) {
    uint64_t v = 0;
    for (size_t i = 0; i < f.size && i < 8 && base + f.offset + i < len; ++i)
        v |= static_cast<uint64_t>(p[base + f.offset + i]) << (8 * i);
    return v;
}

// A number written little-endian over the whole field, the buffer grown to hold it.
inline void set(std::vector<uint8_t> &b, const Layout &l, const char *name, uint64_t v) {
    const Field &f = field(l, name);
    if (b.size() < f.offset + f.size)
        b.resize(f.offset + f.size, 0);
    put(b, f, v);
}

// Bytes copied into the field, as many as it holds.
inline void setBytes(std::vector<uint8_t> &b, const Layout &l, const char *name, const void *p, size_t n) {
    const Field &f = field(l, name);
    if (b.size() < f.offset + f.size)
        b.resize(f.offset + f.size, 0);
    std::memcpy(b.data() + f.offset, p, n < f.size ? n : f.size);
}

// The little-endian number of a named field of `len` bytes at `p`; 0 past the end.
inline uint64_t get(const uint8_t *p, size_t len, const Layout &l, const char *name) {
    return get(p, len, field(l, name));
}

// The extended page header, the first 8 bytes of every page below.
inline constexpr Field kExtHeaderFields[] = {
    {"PageVersion", 0, 1},   {"Reserved1", 1, 1},   {"PageNumber", 2, 1}, {"PageType", 3, 1},
    {"ExtPageLength", 4, 2}, {"ExtPageType", 6, 1}, {"Reserved2", 7, 1},
};
inline constexpr Layout kExtHeader{"extended page header", 8, kExtHeaderFields, std::end(kExtHeaderFields)};

// SAS device page 0 (extended type 0x12).
inline constexpr Field kSasDevice0Fields[] = {
    {"Header", 0, 8},
    {"Slot", 8, 2},
    {"EnclosureHandle", 10, 2},
    {"SASAddress", 12, 8},
    {"ParentDevHandle", 20, 2},
    {"PhyNum", 22, 1},
    {"AccessStatus", 23, 1},
    {"DevHandle", 24, 2},
    {"AttachedPhyIdentifier", 26, 1},
    {"ZoneGroup", 27, 1},
    {"DeviceInfo", 28, 4},
    {"Flags", 32, 2},
    {"PhysicalPort", 34, 1},
    {"MaxPortConnections", 35, 1},
    {"DeviceName", 36, 8},
    {"PortGroups", 44, 1},
    {"DmaGroup", 45, 1},
    {"ControlGroup", 46, 1},
    {"EnclosureLevel", 47, 1},
    {"ConnectorName", 48, 4},
    {"Reserved3", 52, 4},
};
inline constexpr Layout kSasDevice0{"SAS device page 0", 56, kSasDevice0Fields, std::end(kSasDevice0Fields)};

// SAS enclosure page 0 (extended type 0x15). The byte at 0x20 is read as the
// enclosure's position when its flags say so.
inline constexpr Field kSasEnclosure0Fields[] = {
    {"Header", 0, 8},           {"Reserved1", 8, 4},     {"EnclosureLogicalID", 12, 8}, {"Flags", 20, 2},
    {"EnclosureHandle", 22, 2}, {"NumSlots", 24, 2},     {"StartSlot", 26, 2},          {"ChassisSlot", 28, 1},
    {"EnclosureLevel", 29, 1},  {"SEPDevHandle", 30, 2}, {"Position", 32, 1},           {"Reserved2", 33, 1},
    {"Reserved3", 34, 2},       {"Reserved4", 36, 4},
};
inline constexpr Layout kSasEnclosure0{"SAS enclosure page 0", 40, kSasEnclosure0Fields,
                                       std::end(kSasEnclosure0Fields)};

// SAS expander page 0 (extended type 0x11, number 0).
inline constexpr Field kSasExpander0Fields[] = {
    {"Header", 0, 8},
    {"PhysicalPort", 8, 1},
    {"ReportGenLength", 9, 1},
    {"EnclosureHandle", 10, 2},
    {"SASAddress", 12, 8},
    {"DiscoveryStatus", 20, 4},
    {"DevHandle", 24, 2},
    {"ParentDevHandle", 26, 2},
    {"ExpanderChangeCount", 28, 2},
    {"ExpanderRouteIndexes", 30, 2},
    {"NumPhys", 32, 1},
    {"SASLevel", 33, 1},
    {"Flags", 34, 2},
    {"STPBusInactivityTimeLimit", 36, 2},
    {"STPMaxConnectTimeLimit", 38, 2},
    {"STP_SMP_NexusLossTime", 40, 2},
    {"MaxNumRoutedSasAddresses", 42, 2},
    {"ActiveZoneManagerSASAddress", 44, 8},
    {"ZoneLockInactivityLimit", 52, 2},
    {"Reserved1", 54, 2},
    {"TimeToReducedFunc", 56, 1},
    {"InitialTimeToReducedFunc", 57, 1},
    {"MaxReducedFuncTime", 58, 1},
    {"Reserved2", 59, 1},
};
inline constexpr Layout kSasExpander0{"SAS expander page 0", 60, kSasExpander0Fields, std::end(kSasExpander0Fields)};

// SAS expander page 1 (extended type 0x11, number 1): one phy of an expander.
inline constexpr Field kSasExpander1Fields[] = {
    {"Header", 0, 8},
    {"PhysicalPort", 8, 1},
    {"Reserved1", 9, 1},
    {"Reserved2", 10, 2},
    {"NumPhys", 12, 1},
    {"Phy", 13, 1},
    {"NumTableEntriesProgrammed", 14, 2},
    {"ProgrammedLinkRate", 16, 1},
    {"HwLinkRate", 17, 1},
    {"AttachedDevHandle", 18, 2},
    {"PhyInfo", 20, 4},
    {"AttachedDeviceInfo", 24, 4},
    {"ExpanderDevHandle", 28, 2},
    {"ChangeCount", 30, 1},
    {"NegotiatedLinkRate", 31, 1},
    {"PhyIdentifier", 32, 1},
    {"AttachedPhyIdentifier", 33, 1},
    {"Reserved3", 34, 1},
    {"DiscoveryInfo", 35, 1},
    {"AttachedPhyInfo", 36, 4},
    {"ZoneGroup", 40, 1},
    {"SelfConfigStatus", 41, 1},
    {"Reserved4", 42, 2},
};
inline constexpr Layout kSasExpander1{"SAS expander page 1", 44, kSasExpander1Fields, std::end(kSasExpander1Fields)};

// SAS PHY page 0 (extended type 0x13, number 0): one controller phy.
inline constexpr Field kSasPhy0Fields[] = {
    {"Header", 0, 8},
    {"OwnerDevHandle", 8, 2},
    {"Reserved1", 10, 2},
    {"AttachedDevHandle", 12, 2},
    {"AttachedPhyIdentifier", 14, 1},
    {"Reserved2", 15, 1},
    {"AttachedPhyInfo", 16, 4},
    {"ProgrammedLinkRate", 20, 1},
    {"HwLinkRate", 21, 1},
    {"ChangeCount", 22, 1},
    {"Flags", 23, 1},
    {"PhyInfo", 24, 4},
    {"NegotiatedLinkRate", 28, 1},
    {"Reserved3", 29, 1},
    {"Reserved4", 30, 2},
};
inline constexpr Layout kSasPhy0{"SAS PHY page 0", 32, kSasPhy0Fields, std::end(kSasPhy0Fields)};

// SATA PASSTHROUGH request (function 0x1C), without its scatter-gather list.
inline constexpr Field kSataRequestFields[] = {
    {"DevHandle", 0, 2},   {"ChainOffset", 2, 1},  {"Function", 3, 1},   {"PassthroughFlags", 4, 2},
    {"Reserved1", 6, 1},   {"MsgFlags", 7, 1},     {"VP_ID", 8, 1},      {"VF_ID", 9, 1},
    {"Reserved2", 10, 2},  {"Reserved3", 12, 4},   {"Reserved4", 16, 4}, {"Reserved5", 20, 4},
    {"DataLength", 24, 4}, {"CommandFIS", 28, 20},
};
inline constexpr Layout kSataRequest{"SATA pass-through request", 48, kSataRequestFields, std::end(kSataRequestFields)};

// SATA PASSTHROUGH reply: the device's status FIS of 20 bytes, then the
// status control register and the transfer count.
inline constexpr Field kSataReplyFields[] = {
    {"DevHandle", 0, 2},
    {"MsgLength", 2, 1},
    {"Function", 3, 1},
    {"PassthroughFlags", 4, 2},
    {"Reserved1", 6, 1},
    {"MsgFlags", 7, 1},
    {"VP_ID", 8, 1},
    {"VF_ID", 9, 1},
    {"Reserved2", 10, 2},
    {"Reserved3", 12, 1},
    {"SASStatus", 13, 1},
    {"IOCStatus", 14, 2},
    {"IOCLogInfo", 16, 4},
    {"StatusFIS", 20, 20},
    {"StatusControlRegister", 40, 4},
    {"TransferCount", 44, 4},
};
inline constexpr Layout kSataReply{"SATA pass-through reply", 48, kSataReplyFields, std::end(kSataReplyFields)};

// IOC FACTS reply (function 0x03).
inline constexpr Field kIocFactsReplyFields[] = {
    {"MsgVersion", 0, 2},
    {"MsgLength", 2, 1},
    {"Function", 3, 1},
    {"HeaderVersion", 4, 2},
    {"IOCNumber", 6, 1},
    {"MsgFlags", 7, 1},
    {"VP_ID", 8, 1},
    {"VF_ID", 9, 1},
    {"Reserved1", 10, 2},
    {"IOCExceptions", 12, 2},
    {"IOCStatus", 14, 2},
    {"IOCLogInfo", 16, 4},
    {"MaxChainDepth", 20, 1},
    {"WhoInit", 21, 1},
    {"NumberOfPorts", 22, 1},
    {"MaxMSIxVectors", 23, 1},
    {"RequestCredit", 24, 2},
    {"ProductID", 26, 2},
    {"IOCCapabilities", 28, 4},
    {"FWVersion", 32, 4},
    {"IOCRequestFrameSize", 36, 2},
    {"IOCMaxChainSegmentSize", 38, 2},
    {"MaxInitiators", 40, 2},
    {"MaxTargets", 42, 2},
    {"MaxSasExpanders", 44, 2},
    {"MaxEnclosures", 46, 2},
    {"ProtocolFlags", 48, 2},
    {"HighPriorityCredit", 50, 2},
    {"MaxReplyDescriptorPostQueueDepth", 52, 2},
    {"ReplyFrameSize", 54, 1},
    {"MaxVolumes", 55, 1},
    {"MaxDevHandle", 56, 2},
    {"MaxPersistentEntries", 58, 2},
    {"MinDevHandle", 60, 2},
    {"CurrentHostPageSize", 62, 1},
    {"Reserved4", 63, 1},
    {"SGEModifierMask", 64, 1},
    {"SGEModifierValue", 65, 1},
    {"SGEModifierShift", 66, 1},
    {"Reserved5", 67, 1},
};
inline constexpr Layout kIocFactsReply{"IOC FACTS reply", 68, kIocFactsReplyFields, std::end(kIocFactsReplyFields)};

// PORT FACTS reply (function 0x05).
inline constexpr Field kPortFactsReplyFields[] = {
    {"Reserved1", 0, 2},  {"MsgLength", 2, 1},  {"Function", 3, 1},   {"Reserved2", 4, 2},
    {"PortNumber", 6, 1}, {"MsgFlags", 7, 1},   {"VP_ID", 8, 1},      {"VF_ID", 9, 1},
    {"Reserved3", 10, 2}, {"Reserved4", 12, 2}, {"IOCStatus", 14, 2}, {"IOCLogInfo", 16, 4},
    {"Reserved5", 20, 1}, {"PortType", 21, 1},  {"Reserved6", 22, 2}, {"MaxPostedCmdBuffers", 24, 2},
    {"Reserved7", 26, 2},
};
inline constexpr Layout kPortFactsReply{"PORT FACTS reply", 28, kPortFactsReplyFields, std::end(kPortFactsReplyFields)};

// Log page 0 (extended type 0x14): its head, then NumLogEntries entries.
inline constexpr Field kLog0HeadFields[] = {
    {"Header", 0, 8}, {"Reserved1", 8, 4}, {"Reserved2", 12, 4}, {"NumLogEntries", 16, 2}, {"Reserved3", 18, 2},
};
inline constexpr Layout kLog0Head{"log page 0 head", 20, kLog0HeadFields, std::end(kLog0HeadFields)};
inline constexpr Field kLog0EntryFields[] = {
    {"TimeStamp", 0, 8}, {"Reserved1", 8, 4}, {"LogSequence", 12, 2}, {"LogEntryQualifier", 14, 2},
    {"VP_ID", 16, 1},    {"VF_ID", 17, 1},    {"Reserved2", 18, 2},   {"LogData", 20, 28},
};
inline constexpr Layout kLog0Entry{"log page 0 entry", 48, kLog0EntryFields, std::end(kLog0EntryFields)};

inline constexpr const Layout *kSasLayouts[] = {&kExtHeader,     &kSasDevice0,     &kSasEnclosure0, &kSasExpander0,
                                                &kSasExpander1,  &kSasPhy0,        &kSataRequest,   &kSataReply,
                                                &kIocFactsReply, &kPortFactsReply, &kLog0Head,      &kLog0Entry};

} // namespace layout
} // namespace esxisim
