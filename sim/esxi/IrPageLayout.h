#pragma once
// Layouts of the ZMI2 pages and RAID structures the simulated IR firmware
// builds and reads: every field with its offset and size, in the standard's
// order, reserved ones included, so that each table runs without a gap to
// the size of its page. Lists (members, elements, paths) have a layout of
// their own for one entry, placed after the head.
#include "SasPageLayout.h"

namespace esxisim::irlayout {

using layout::Field;
using layout::get;
using layout::Layout;
using layout::put;

template <size_t N>
constexpr Layout table(const char *name, const Field (&fields)[N], size_t size) {
    return {name, size, fields, fields + N};
}

// RAID physical disk page 0.
namespace pd0 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, DevHandle{"DevHandle", 4, 2}, Reserved1{"Reserved1", 6, 1},
    PhysDiskNum{"PhysDiskNum", 7, 1}, SettingsReserved1{"PhysDiskSettings.Reserved1", 8, 2},
    HotSparePool{"PhysDiskSettings.HotSparePool", 10, 1}, SettingsReserved2{"PhysDiskSettings.Reserved2", 11, 1},
    Reserved2{"Reserved2", 12, 4}, VendorID{"InquiryData.VendorID", 16, 8}, ProductID{"InquiryData.ProductID", 24, 16},
    ProductRevLevel{"InquiryData.ProductRevLevel", 40, 4}, SerialNum{"InquiryData.SerialNum", 44, 32},
    Reserved3{"Reserved3", 76, 4}, PhysDiskState{"PhysDiskState", 80, 1}, OfflineReason{"OfflineReason", 81, 1},
    IncompatibleReason{"IncompatibleReason", 82, 1}, PhysDiskAttributes{"PhysDiskAttributes", 83, 1},
    PhysDiskStatusFlags{"PhysDiskStatusFlags", 84, 4}, DeviceMaxLBA{"DeviceMaxLBA", 88, 8},
    HostMaxLBA{"HostMaxLBA", 96, 8}, CoercedMaxLBA{"CoercedMaxLBA", 104, 8}, BlockSize{"BlockSize", 112, 2},
    Reserved5{"Reserved5", 114, 2}, Reserved6{"Reserved6", 116, 4};
constexpr Field kAll[] = {PageVersion,         PageLength,    PageNumber,        PageType,           DevHandle,
                          Reserved1,           PhysDiskNum,   SettingsReserved1, HotSparePool,       SettingsReserved2,
                          Reserved2,           VendorID,      ProductID,         ProductRevLevel,    SerialNum,
                          Reserved3,           PhysDiskState, OfflineReason,     IncompatibleReason, PhysDiskAttributes,
                          PhysDiskStatusFlags, DeviceMaxLBA,  HostMaxLBA,        CoercedMaxLBA,      BlockSize,
                          Reserved5,           Reserved6};
constexpr size_t kSize = 120;
// PhysDiskStatusFlags: OUT_OF_SYNC, INACTIVE_VOLUME.
constexpr uint32_t kOutOfSync = 0x01, kInactiveVolume = 0x04;
} // namespace pd0

// RAID physical disk page 1: the head, then one entry per path.
namespace pd1 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, NumPhysDiskPaths{"NumPhysDiskPaths", 4, 1}, PhysDiskNum{"PhysDiskNum", 5, 1},
    Reserved1{"Reserved1", 6, 2}, Reserved2{"Reserved2", 8, 4};
constexpr Field kHead[] = {PageVersion,      PageLength,  PageNumber, PageType,
                           NumPhysDiskPaths, PhysDiskNum, Reserved1,  Reserved2};
constexpr size_t kHeadSize = 12;
constexpr Field DevHandle{"DevHandle", 0, 2}, PathReserved1{"Reserved1", 2, 2}, WWID{"WWID", 4, 8},
    OwnerWWID{"OwnerWWID", 12, 8}, OwnerIdentifier{"OwnerIdentifier", 20, 1}, PathReserved2{"Reserved2", 21, 1},
    Flags{"Flags", 22, 2};
constexpr Field kPath[] = {DevHandle, PathReserved1, WWID, OwnerWWID, OwnerIdentifier, PathReserved2, Flags};
constexpr size_t kPathSize = 24;
constexpr size_t kSize = kHeadSize + kPathSize; // with one path
} // namespace pd1

// RAID volume page 0: the head, then one entry per member disk.
namespace vol0 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, DevHandle{"DevHandle", 4, 2}, VolumeState{"VolumeState", 6, 1},
    VolumeType{"VolumeType", 7, 1}, VolumeStatusFlags{"VolumeStatusFlags", 8, 4},
    Settings{"VolumeSettings.Settings", 12, 2}, HotSparePool{"VolumeSettings.HotSparePool", 14, 1},
    SettingsReserved{"VolumeSettings.Reserved", 15, 1}, MaxLBA{"MaxLBA", 16, 8}, StripeSize{"StripeSize", 24, 4},
    BlockSize{"BlockSize", 28, 2}, Reserved1{"Reserved1", 30, 2}, SupportedPhysDisks{"SupportedPhysDisks", 32, 1},
    ResyncRate{"ResyncRate", 33, 1}, DataScrubDuration{"DataScrubDuration", 34, 2}, NumPhysDisks{"NumPhysDisks", 36, 1},
    Reserved2{"Reserved2", 37, 1}, Reserved3{"Reserved3", 38, 1}, InactiveStatus{"InactiveStatus", 39, 1};
constexpr Field kHead[] = {PageVersion,        PageLength,    PageNumber,        PageType,     DevHandle,
                           VolumeState,        VolumeType,    VolumeStatusFlags, Settings,     HotSparePool,
                           SettingsReserved,   MaxLBA,        StripeSize,        BlockSize,    Reserved1,
                           SupportedPhysDisks, ResyncRate,    DataScrubDuration, NumPhysDisks, Reserved2,
                           Reserved3,          InactiveStatus};
constexpr size_t kHeadSize = 40;
constexpr Field RAIDSetNum{"RAIDSetNum", 0, 1}, PhysDiskMap{"PhysDiskMap", 1, 1}, PhysDiskNum{"PhysDiskNum", 2, 1},
    DiskReserved{"Reserved", 3, 1};
constexpr Field kPhysDisk[] = {RAIDSetNum, PhysDiskMap, PhysDiskNum, DiskReserved};
constexpr size_t kPhysDiskSize = 4;
constexpr size_t kSize = kHeadSize + kPhysDiskSize; // with one member
} // namespace vol0

// RAID volume page 1.
namespace vol1 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, DevHandle{"DevHandle", 4, 2}, Reserved0{"Reserved0", 6, 2}, GUID{"GUID", 8, 24},
    Name{"Name", 32, 16}, WWID{"WWID", 48, 8}, Reserved1{"Reserved1", 56, 4}, Reserved2{"Reserved2", 60, 4};
constexpr Field kAll[] = {PageVersion, PageLength, PageNumber, PageType,  DevHandle, Reserved0,
                          GUID,        Name,       WWID,       Reserved1, Reserved2};
constexpr size_t kSize = 64;
} // namespace vol1

// RAID configuration page 0 (an extended page): the head, then one entry per element.
namespace cfg0 {
constexpr Field PageVersion{"PageVersion", 0, 1}, HeaderReserved1{"Header.Reserved1", 1, 1},
    PageNumber{"PageNumber", 2, 1}, PageType{"PageType", 3, 1}, ExtPageLength{"ExtPageLength", 4, 2},
    ExtPageType{"ExtPageType", 6, 1}, HeaderReserved2{"Header.Reserved2", 7, 1}, NumHotSpares{"NumHotSpares", 8, 1},
    NumPhysDisks{"NumPhysDisks", 9, 1}, NumVolumes{"NumVolumes", 10, 1}, ConfigNum{"ConfigNum", 11, 1},
    Flags{"Flags", 12, 4}, ConfigGUID{"ConfigGUID", 16, 24}, Reserved1{"Reserved1", 40, 4},
    NumElements{"NumElements", 44, 1}, Reserved2{"Reserved2", 45, 1}, Reserved3{"Reserved3", 46, 2};
constexpr Field kHead[] = {PageVersion,     HeaderReserved1, PageNumber,   PageType,   ExtPageLength, ExtPageType,
                           HeaderReserved2, NumHotSpares,    NumPhysDisks, NumVolumes, ConfigNum,     Flags,
                           ConfigGUID,      Reserved1,       NumElements,  Reserved2,  Reserved3};
constexpr size_t kHeadSize = 48;
constexpr Field ElementFlags{"ElementFlags", 0, 2}, VolDevHandle{"VolDevHandle", 2, 2},
    HotSparePool{"HotSparePool", 4, 1}, PhysDiskNum{"PhysDiskNum", 5, 1}, PhysDiskDevHandle{"PhysDiskDevHandle", 6, 2};
constexpr Field kElement[] = {ElementFlags, VolDevHandle, HotSparePool, PhysDiskNum, PhysDiskDevHandle};
constexpr size_t kElementSize = 8;
constexpr size_t kSize = kHeadSize + kElementSize; // with one element
} // namespace cfg0

// Manufacturing page 4.
namespace mfg4 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, Reserved1{"Reserved1", 4, 4}, Flags{"Flags", 8, 4}, InquirySize{"InquirySize", 12, 1},
    Reserved2{"Reserved2", 13, 1}, Reserved3{"Reserved3", 14, 2}, InquiryData{"InquiryData", 16, 56},
    RAID0VolumeSettings{"RAID0VolumeSettings", 72, 4}, RAID1EVolumeSettings{"RAID1EVolumeSettings", 76, 4},
    RAID1VolumeSettings{"RAID1VolumeSettings", 80, 4}, RAID10VolumeSettings{"RAID10VolumeSettings", 84, 4},
    Reserved4{"Reserved4", 88, 4}, Reserved5{"Reserved5", 92, 4}, Reserved6{"Reserved6", 96, 4},
    MaxOCEDisks{"MaxOCEDisks", 100, 1}, ResyncRate{"ResyncRate", 101, 1},
    DataScrubDuration{"DataScrubDuration", 102, 2}, MaxHotSpares{"MaxHotSpares", 104, 1},
    MaxPhysDisksPerVol{"MaxPhysDisksPerVol", 105, 1}, MaxPhysDisks{"MaxPhysDisks", 106, 1},
    MaxVolumes{"MaxVolumes", 107, 1};
constexpr Field kAll[] = {PageVersion,         PageLength,
                          PageNumber,          PageType,
                          Reserved1,           Flags,
                          InquirySize,         Reserved2,
                          Reserved3,           InquiryData,
                          RAID0VolumeSettings, RAID1EVolumeSettings,
                          RAID1VolumeSettings, RAID10VolumeSettings,
                          Reserved4,           Reserved5,
                          Reserved6,           MaxOCEDisks,
                          ResyncRate,          DataScrubDuration,
                          MaxHotSpares,        MaxPhysDisksPerVol,
                          MaxPhysDisks,        MaxVolumes};
constexpr size_t kSize = 108;
} // namespace mfg4

// IOC page 6.
namespace ioc6 {
constexpr Field PageVersion{"PageVersion", 0, 1}, PageLength{"PageLength", 1, 1}, PageNumber{"PageNumber", 2, 1},
    PageType{"PageType", 3, 1}, CapabilitiesFlags{"CapabilitiesFlags", 4, 4}, MaxDrivesRAID0{"MaxDrivesRAID0", 8, 1},
    MaxDrivesRAID1{"MaxDrivesRAID1", 9, 1}, MaxDrivesRAID1E{"MaxDrivesRAID1E", 10, 1},
    MaxDrivesRAID10{"MaxDrivesRAID10", 11, 1}, MinDrivesRAID0{"MinDrivesRAID0", 12, 1},
    MinDrivesRAID1{"MinDrivesRAID1", 13, 1}, MinDrivesRAID1E{"MinDrivesRAID1E", 14, 1},
    MinDrivesRAID10{"MinDrivesRAID10", 15, 1}, Reserved1{"Reserved1", 16, 4},
    MaxGlobalHotSpares{"MaxGlobalHotSpares", 20, 1}, MaxPhysDisks{"MaxPhysDisks", 21, 1},
    MaxVolumes{"MaxVolumes", 22, 1}, MaxConfigs{"MaxConfigs", 23, 1}, MaxOCEDisks{"MaxOCEDisks", 24, 1},
    Reserved2{"Reserved2", 25, 1}, Reserved3{"Reserved3", 26, 2},
    SupportedStripeSizeMapRAID0{"SupportedStripeSizeMapRAID0", 28, 4},
    SupportedStripeSizeMapRAID1E{"SupportedStripeSizeMapRAID1E", 32, 4},
    SupportedStripeSizeMapRAID10{"SupportedStripeSizeMapRAID10", 36, 4}, Reserved4{"Reserved4", 40, 4},
    Reserved5{"Reserved5", 44, 4}, DefaultMetadataSize{"DefaultMetadataSize", 48, 2}, Reserved6{"Reserved6", 50, 2},
    MaxBadBlockTableEntries{"MaxBadBlockTableEntries", 52, 2}, Reserved7{"Reserved7", 54, 2},
    IRNvsramVersion{"IRNvsramVersion", 56, 4};
constexpr Field kAll[] = {PageVersion,
                          PageLength,
                          PageNumber,
                          PageType,
                          CapabilitiesFlags,
                          MaxDrivesRAID0,
                          MaxDrivesRAID1,
                          MaxDrivesRAID1E,
                          MaxDrivesRAID10,
                          MinDrivesRAID0,
                          MinDrivesRAID1,
                          MinDrivesRAID1E,
                          MinDrivesRAID10,
                          Reserved1,
                          MaxGlobalHotSpares,
                          MaxPhysDisks,
                          MaxVolumes,
                          MaxConfigs,
                          MaxOCEDisks,
                          Reserved2,
                          Reserved3,
                          SupportedStripeSizeMapRAID0,
                          SupportedStripeSizeMapRAID1E,
                          SupportedStripeSizeMapRAID10,
                          Reserved4,
                          Reserved5,
                          DefaultMetadataSize,
                          Reserved6,
                          MaxBadBlockTableEntries,
                          Reserved7,
                          IRNvsramVersion};
constexpr size_t kSize = 60;
} // namespace ioc6

// The RAID volume creation structure (the data of CREATE_VOLUME): the head,
// then one entry per disk.
namespace create {
constexpr Field NumPhysDisks{"NumPhysDisks", 0, 1}, VolumeType{"VolumeType", 1, 1}, Reserved1{"Reserved1", 2, 2},
    VolumeCreationFlags{"VolumeCreationFlags", 4, 4}, Settings{"VolumeSettings.Settings", 8, 2},
    HotSparePool{"VolumeSettings.HotSparePool", 10, 1}, SettingsReserved{"VolumeSettings.Reserved", 11, 1},
    Reserved2{"Reserved2", 12, 1}, ResyncRate{"ResyncRate", 13, 1}, DataScrubDuration{"DataScrubDuration", 14, 2},
    VolumeMaxLBA{"VolumeMaxLBA", 16, 8}, StripeSize{"StripeSize", 24, 4}, Name{"Name", 28, 16};
constexpr Field kHead[] = {NumPhysDisks, VolumeType,       Reserved1, VolumeCreationFlags, Settings,
                           HotSparePool, SettingsReserved, Reserved2, ResyncRate,          DataScrubDuration,
                           VolumeMaxLBA, StripeSize,       Name};
constexpr size_t kHeadSize = 44;
constexpr Field RAIDSetNum{"RAIDSetNum", 0, 1}, PhysDiskMap{"PhysDiskMap", 1, 1},
    PhysDiskDevHandle{"PhysDiskDevHandle", 2, 2};
constexpr Field kPhysDisk[] = {RAIDSetNum, PhysDiskMap, PhysDiskDevHandle};
constexpr size_t kPhysDiskSize = 4;
} // namespace create

// The RAID action request (up to its action data word) and reply, and the
// two forms of the reply's action data the firmware fills.
namespace action {
constexpr Field Action{"Action", 0, 1}, Reserved1{"Reserved1", 1, 1}, ChainOffset{"ChainOffset", 2, 1},
    Function{"Function", 3, 1}, VolDevHandle{"VolDevHandle", 4, 2}, PhysDiskNum{"PhysDiskNum", 6, 1},
    MsgFlags{"MsgFlags", 7, 1}, VP_ID{"VP_ID", 8, 1}, VF_ID{"VF_ID", 9, 1}, Reserved2{"Reserved2", 10, 2},
    Reserved3{"Reserved3", 12, 4}, ActionDataWord{"ActionDataWord", 16, 4};
constexpr Field kRequest[] = {Action,   Reserved1, ChainOffset, Function,  VolDevHandle, PhysDiskNum,
                              MsgFlags, VP_ID,     VF_ID,       Reserved2, Reserved3,    ActionDataWord};
constexpr size_t kRequestSize = 20;
constexpr Field ReplyAction{"Action", 0, 1}, ReplyReserved1{"Reserved1", 1, 1}, MsgLength{"MsgLength", 2, 1},
    ReplyFunction{"Function", 3, 1}, ReplyVolDevHandle{"VolDevHandle", 4, 2}, ReplyPhysDiskNum{"PhysDiskNum", 6, 1},
    ReplyMsgFlags{"MsgFlags", 7, 1}, ReplyVP_ID{"VP_ID", 8, 1}, ReplyVF_ID{"VF_ID", 9, 1},
    ReplyReserved2{"Reserved2", 10, 2}, ReplyReserved3{"Reserved3", 12, 2}, IOCStatus{"IOCStatus", 14, 2},
    IOCLogInfo{"IOCLogInfo", 16, 4}, ActionData{"ActionData", 20, 24};
constexpr Field kReply[] = {ReplyAction,      ReplyReserved1, MsgLength,  ReplyFunction, ReplyVolDevHandle,
                            ReplyPhysDiskNum, ReplyMsgFlags,  ReplyVP_ID, ReplyVF_ID,    ReplyReserved2,
                            ReplyReserved3,   IOCStatus,      IOCLogInfo, ActionData};
constexpr size_t kReplySize = 44;
// Over ActionData: the new volume's handle; the volume indicator; the compatibility result.
constexpr size_t kActionData = 20;
constexpr Field CreatedVolDevHandle{"VolDevHandle", 0, 2};
constexpr Field TotalBlocks{"TotalBlocks", 0, 8}, BlocksRemaining{"BlocksRemaining", 8, 8},
    IndicatorFlags{"Flags", 16, 4}, ElapsedSeconds{"ElapsedSeconds", 20, 4};
constexpr Field kIndicator[] = {TotalBlocks, BlocksRemaining, IndicatorFlags, ElapsedSeconds};
constexpr size_t kIndicatorSize = 24;
constexpr Field State{"State", 0, 1}, ResultReserved1{"Reserved1", 1, 3}, GenericAttributes{"GenericAttributes", 4, 4},
    OEMSpecificAttributes{"OEMSpecificAttributes", 8, 4}, ResultReserved2{"Reserved2", 12, 4},
    ResultReserved3{"Reserved3", 16, 4};
constexpr Field kCompatibilityResult[] = {State,           ResultReserved1, GenericAttributes, OEMSpecificAttributes,
                                          ResultReserved2, ResultReserved3};
constexpr size_t kCompatibilityResultSize = 20;
// The input structure of COMPATIBILITY_CHECK, the data sent with it.
constexpr Field SourceDevHandle{"SourceDevHandle", 0, 2}, CandidateDevHandle{"CandidateDevHandle", 2, 2},
    CompatibilityFlags{"Flags", 4, 4}, InputReserved1{"Reserved1", 8, 4}, InputReserved2{"Reserved2", 12, 4};
constexpr Field kCompatibilityInput[] = {SourceDevHandle, CandidateDevHandle, CompatibilityFlags, InputReserved1,
                                         InputReserved2};
constexpr size_t kCompatibilityInputSize = 16;
// Flags: the source is a volume.
constexpr uint32_t kSourceIsVolume = 0x02;
} // namespace action

// The pages and structures with the sizes their tables must reach.
constexpr Layout kIrLayouts[] = {
    table("RAID physical disk page 0", pd0::kAll, pd0::kSize),
    table("RAID physical disk page 1 head", pd1::kHead, pd1::kHeadSize),
    table("RAID physical disk page 1 path", pd1::kPath, pd1::kPathSize),
    table("RAID volume page 0 head", vol0::kHead, vol0::kHeadSize),
    table("RAID volume page 0 member", vol0::kPhysDisk, vol0::kPhysDiskSize),
    table("RAID volume page 1", vol1::kAll, vol1::kSize),
    table("RAID configuration page 0 head", cfg0::kHead, cfg0::kHeadSize),
    table("RAID configuration page 0 element", cfg0::kElement, cfg0::kElementSize),
    table("manufacturing page 4", mfg4::kAll, mfg4::kSize),
    table("IOC page 6", ioc6::kAll, ioc6::kSize),
    table("RAID volume creation head", create::kHead, create::kHeadSize),
    table("RAID volume creation disk", create::kPhysDisk, create::kPhysDiskSize),
    table("RAID action request", action::kRequest, action::kRequestSize),
    table("RAID action reply", action::kReply, action::kReplySize),
    table("RAID volume indicator", action::kIndicator, action::kIndicatorSize),
    table("RAID compatibility result", action::kCompatibilityResult, action::kCompatibilityResultSize),
    table("RAID compatibility input", action::kCompatibilityInput, action::kCompatibilityInputSize),
};

} // namespace esxisim::irlayout
