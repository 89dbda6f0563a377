#pragma once
// Byte offsets of the fields the IR library reads and writes in the ZMI2
// configuration pages and RAID structures, by their standard names.
#include <cstddef>

namespace parvelir {

// Manufacturing page 4 (108 bytes) and the fields of page 10 the library uses.
enum : size_t {
    kMfg4Flags = 8,
    kMfg4InquirySize = 12,
    kMfg4InquiryData = 16, // 56 bytes
    kMfg4Raid0VolumeSettings = 72,
    kMfg4Raid1EVolumeSettings = 76,
    kMfg4Raid1VolumeSettings = 80,
    kMfg4Raid10VolumeSettings = 84,
    kMfg4MaxOCEDisks = 100,
    kMfg4ResyncRate = 101,
    kMfg4DataScrubDuration = 102, // 16 bits
    kMfg4MaxHotSpares = 104,
    kMfg4MaxPhysDisksPerVol = 105,
    kMfg4MaxPhysDisks = 106,
    kMfg4MaxVolumes = 107,
    kMfg4Size = 108,
    kMfg10Oem = 4,
    kMfg10Flags = 12,
};

// RAID physical disk page 0 (120 bytes).
enum : size_t {
    kPd0DevHandle = 4,
    kPd0PhysDiskNum = 7,
    kPd0HotSparePool = 10, // in PhysDiskSettings (bytes 8-11)
    kPd0InquiryData = 16,  // 60 bytes
    kPd0PhysDiskState = 80,
    kPd0OfflineReason = 81,
    kPd0IncompatibleReason = 82,
    kPd0PhysDiskAttributes = 83,
    kPd0PhysDiskStatusFlags = 84, // 32 bits
    kPd0DeviceMaxLBA = 88,        // 64 bits each
    kPd0HostMaxLBA = 96,
    kPd0CoercedMaxLBA = 104,
    kPd0BlockSize = 112, // 16 bits
    kPd0Size = 120,
};

// RAID physical disk page 1: a 12-byte head, then one 24-byte entry per path.
enum : size_t {
    kPd1NumPhysDiskPaths = 4,
    kPd1PhysDiskNum = 5,
    kPd1Paths = 12,
    kPd1PathSize = 24,
    kPd1PathDevHandle = 0,
    kPd1PathWWID = 4,
    kPd1PathOwnerWWID = 12,
    kPd1PathOwnerIdentifier = 20,
    kPd1PathFlags = 22, // 16 bits
    kPd1Size = 36,
};

// Flags of a path: INVALID, BROKEN.
enum : unsigned { kPd1PathInvalid = 0x0001, kPd1PathBroken = 0x0002 };

// RAID volume page 0 (44 bytes with one member).
enum : size_t {
    kVol0DevHandle = 4,
    kVol0VolumeState = 6,
    kVol0VolumeType = 7,
    kVol0VolumeStatusFlags = 8,
    kVol0VolumeSettings = 12,
    kVol0MaxLBA = 16,
    kVol0StripeSize = 24,
    kVol0BlockSize = 28, // 16 bits
    kVol0NumPhysDisks = 36,
    kVol0InactiveStatus = 39,
    kVol0PhysDisk = 40, // 4-byte entries: RAIDSetNum, PhysDiskMap, PhysDiskNum, reserved
    kVol0PhysDiskNum = 2,
};

// The RAID volume creation structure: 44 bytes, then one 4-byte entry per disk.
enum : size_t {
    kCreateNumPhysDisks = 0,
    kCreateVolumeType = 1,
    kCreateVolumeCreationFlags = 4,
    kCreateVolumeSettings = 8,
    kCreateResyncRate = 13,
    kCreateDataScrubDuration = 14,
    kCreateVolumeMaxLBA = 16,
    kCreateStripeSize = 24,
    kCreateName = 28, // 16 bytes
    kCreatePhysDisk = 44,
    kCreatePhysDiskSize = 4,
    kCreateRAIDSetNum = 0,
    kCreatePhysDiskMap = 1,
    kCreatePhysDiskDevHandle = 2,
};

// The input structure of COMPATIBILITY_CHECK (16 bytes, to the controller).
enum : size_t { kCompatSourceDevHandle = 0, kCompatCandidateDevHandle = 2, kCompatFlags = 4 };

// SAS PHY page 0 (32 bytes).
enum : size_t {
    kPhy0AttachedDevHandle = 12,
    kPhy0AttachedPhyIdentifier = 14,
    kPhy0NegotiatedLinkRate = 28,
};

} // namespace parvelir
