/*
 * Maps the controller firmware's binary records onto C++ types, so that a reply buffer can be
 * read, and a request buffer filled, through named members. The reference, progress and bitmap
 * types come first and are embedded by the larger drive, configuration, event and schedule
 * records, so a change of size in one of them moves fields in many others. A large share of the
 * list records are a header plus one declared element; their real length comes from a count or
 * size field, not from sizeof. The types hold data without behaviour: bounds, union choice and bit
 * tests are left to the code that uses them. The one-byte packing opened after the macros stays in
 * force to the end, which is what makes the asserted offsets hold.
 */
#pragma once
// Firmware structures carried in DCMD data buffers. All little-endian and
// packed; every size and every field offset below is checked at build time.
// Records whose inner fields no code of this tree reads yet are declared as
// raw bytes of their fixed size, to be completed field by field by their users.
#include <cstddef>
#include "ZfiTypes.h"

// Stops the build when a type's packed size drifts from the firmware's. The type name is turned
// into text and joined to " size", so a failure on TZ_PD_REF reads "TZ_PD_REF size" and points
// straight at the record to look at.
#define TZ_CHECK_SIZE(T, n) static_assert(sizeof(T) == (n), #T " size")
// Pins one field to its byte position. The field may be a dotted path into nested members:
// TZ_CHECK_OFF(TZ_CTRL_INFO, pci.devId, 2) expands to offsetof on pci.devId and fails with
// "TZ_CTRL_INFO.pci.devId offset". A size check alone would miss two fields of equal width that
// had been swapped; this one catches the swap.
#define TZ_CHECK_OFF(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " offset")
// Declares a record as n opaque bytes and checks its size in the same step. The last line of the
// macro has no semicolon, so each use supplies its own. When such a record is later given real
// fields, they have to add up to the same n, or whatever embeds it shifts.
#define TZ_RAW(T, n)                                                                                                   \
    struct T {                                                                                                         \
        U8 raw[n];                                                                                                     \
    };                                                                                                                 \
    TZ_CHECK_SIZE(T, n)

#pragma pack(push, 1)

// ---- references, progress, time ----
union TZ_PD_REF {
    // The named view of the two halves, for code that spells the path out through mrPdRef. It
    // covers the same four bytes as the unnamed struct and as ref, so a write through one view
    // changes what the others read.
    struct {
        U16 deviceId;
        U16 seqNum;
    } mrPdRef;
    // Unnamed, so that its fields are reached directly as x.deviceId and x.seqNum. Unnamed structs
    // inside a union are a compiler extension in C++, so the compiler used has to accept them.
    struct {
        U16 deviceId;
        U16 seqNum;
    };
    // Both halves as one little-endian word: deviceId in the low 16 bits, seqNum in the high 16.
    // Device 0x0012 with sequence 0x0003 gives ref 0x00030012. Comparing ref therefore compares
    // the sequence number too, and two references to one device can differ.
    U32 ref;
};
TZ_CHECK_SIZE(TZ_PD_REF, 4);

// Names a virtual drive by an 8-bit target id plus a sequence number. Target 5 with sequence 2 is
// stored as bytes 05 00 02 00 and reads as ref 0x00020005. The reserved byte is part of ref, so it
// has to be cleared when a reference is built field by field and then compared or sent as a word.
union TZ_LD_REF {
    struct {
        U8 targetId;
        U8 reserved;
        U16 seqNum;
    };
    U32 ref;
    U8 b[4];
};
TZ_CHECK_SIZE(TZ_LD_REF, 4);
TZ_CHECK_OFF(TZ_LD_REF, seqNum, 2);

// One operation's progress in a single word: the progress figure in the low half, the seconds in
// the high half. elapsedSecs and elapsedSecsForLastPercent are two names for the same 16 bits.
// Those bits reach 65535 seconds, a little over 18 hours, so a longer time needs a wider field
// such as totalElapsedSecs in the event arguments.
union TZ_PROGRESS {
    struct {
        U16 progress;
        union {
            U16 elapsedSecs;
            U16 elapsedSecsForLastPercent;
        };
    };
    U32 w;
};
TZ_CHECK_OFF(TZ_PROGRESS, elapsedSecs, 2);
TZ_CHECK_SIZE(TZ_PROGRESS, 4);

// A calendar time broken into fields, unlike the plain U32 times found in other records such as
// TZ_EVT_DETAIL::timeStamp, so the two kinds cannot be compared without conversion. The year takes
// two bytes, the five parts after it one each, and the reserved byte rounds the record to 8.
struct TZ_TIME_STAMP {
    U16 year;
    U8 month;
    U8 day;
    U8 hour;
    U8 min;
    U8 sec;
    U8 reserved;
};
TZ_CHECK_SIZE(TZ_TIME_STAMP, 8);
TZ_CHECK_OFF(TZ_TIME_STAMP, month, 2);
TZ_CHECK_OFF(TZ_TIME_STAMP, day, 3);
TZ_CHECK_OFF(TZ_TIME_STAMP, hour, 4);
TZ_CHECK_OFF(TZ_TIME_STAMP, min, 5);
TZ_CHECK_OFF(TZ_TIME_STAMP, sec, 6);
TZ_CHECK_OFF(TZ_TIME_STAMP, reserved, 7);

// ---- driver and PCI ----
struct TZ_DRV_PCI_LINK_CAPABILITY {
    // The register is kept as one undivided word, so masking out single bit ranges is left to the
    // reader. The wrapper adds no bytes; it gives the word a type of its own, distinct from the
    // status word below.
    U32 linkCapability;
};
TZ_CHECK_SIZE(TZ_DRV_PCI_LINK_CAPABILITY, 4);
struct TZ_DRV_PCI_LINK_STATUS_CAPABILITY {
    U32 linkStatusCapability;
};
TZ_CHECK_SIZE(TZ_DRV_PCI_LINK_STATUS_CAPABILITY, 4);
struct TZ_DRV_PCI_CAPABILITIES {
    // The members repeat the names of their wrapped words, so the value itself is reached as
    // linkCapability.linkCapability. The two words lie next to each other without padding, which
    // gives the 8 bytes that TZ_DRV_PCI_INFORMATION reserves between offsets 72 and 80.
    TZ_DRV_PCI_LINK_CAPABILITY linkCapability;
    TZ_DRV_PCI_LINK_STATUS_CAPABILITY linkStatusCapability;
};
TZ_CHECK_SIZE(TZ_DRV_PCI_CAPABILITIES, 8);
// The three possible tails of a PCI configuration header, kept as raw bytes. They have one size,
// 48, so the union that holds them has the same length whichever applies and the header as a whole
// stays at 64 bytes.
TZ_RAW(TZ_DRV_PCI_HEADER_TYPE_0, 48);
TZ_RAW(TZ_DRV_PCI_HEADER_TYPE_1, 48);
TZ_RAW(TZ_DRV_PCI_HEADER_TYPE_2, 48);
// The first 64 bytes of PCI configuration space: 16 bytes common to every kind of function, then
// 48 whose layout depends on the header type. The order and widths follow the PCI standard, so a
// raw copy of the configuration header can be laid over it on a little-endian host.
struct TZ_DRV_PCI_COMMON_HEADER {
    U16 vendorID;
    U16 deviceID;
    U16 command;
    U16 status;
    U8 revisionID;
    U8 progIf;
    U8 subClass;
    U8 baseClass;
    U8 cacheLineSize;
    U8 latencyTimer;
    U8 headerType;
    U8 BIST;
    // The low seven bits of headerType pick the member; bit 7 marks a multi-function device and
    // has to be masked off first. A value of 0x81 thus means type1 on a multi-function device, and
    // comparing the whole byte with 1 would miss it.
    union {
        TZ_DRV_PCI_HEADER_TYPE_0 type0;
        TZ_DRV_PCI_HEADER_TYPE_1 type1;
        TZ_DRV_PCI_HEADER_TYPE_2 type2;
    } u;
};
TZ_CHECK_SIZE(TZ_DRV_PCI_COMMON_HEADER, 64);
TZ_CHECK_OFF(TZ_DRV_PCI_COMMON_HEADER, u, 16);

// Where a controller sits on the PCI bus, with its configuration header. The parts add up as 8
// bytes of address, 64 of header ending at 72, 8 of capabilities ending at 80, then the domain and
// the reserve up to 112. The domain stands far from the bus number, yet a system with several PCI
// domains needs both to name a function.
struct TZ_DRV_PCI_INFORMATION {
    U32 busNumber;
    U8 deviceNumber;
    U8 functionNumber;
    U8 interruptVector;
    U8 reserved;
    TZ_DRV_PCI_COMMON_HEADER pciHeaderInfo;
    TZ_DRV_PCI_CAPABILITIES capability;
    U32 domainID;
    U8 reserved2[28];
};
TZ_CHECK_SIZE(TZ_DRV_PCI_INFORMATION, 112);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, deviceNumber, 4);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, functionNumber, 5);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, interruptVector, 6);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, pciHeaderInfo, 8);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, capability, 72);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, domainID, 80);
TZ_CHECK_OFF(TZ_DRV_PCI_INFORMATION, reserved2, 84);

// Six fixed-width texts that identify the host driver, 112 bytes in total. A text that fills its
// field leaves no room for a terminating zero, so copies have to be bounded by the size of the
// field; an unbounded read of osName, for example, would run on into osVersion.
struct TZ_DRV_DRIVER_VERSION {
    char driverSignature[12];
    char osName[16];
    char osVersion[12];
    char driverName[20];
    char driverVersion[32];
    char driverReleaseDate[20];
};
TZ_CHECK_SIZE(TZ_DRV_DRIVER_VERSION, 112);
TZ_CHECK_OFF(TZ_DRV_DRIVER_VERSION, osName, 12);
TZ_CHECK_OFF(TZ_DRV_DRIVER_VERSION, osVersion, 28);
TZ_CHECK_OFF(TZ_DRV_DRIVER_VERSION, driverName, 40);
TZ_CHECK_OFF(TZ_DRV_DRIVER_VERSION, driverVersion, 60);
TZ_CHECK_OFF(TZ_DRV_DRIVER_VERSION, driverReleaseDate, 92);

// ---- controller ----
struct TZ_FLASH_COMP_INFO {
    // One firmware image component: an 8-byte name and 64 bytes of version text. The union offers
    // that text either as one package version or as version, build date and build time (32 + 16 +
    // 16 = 64). Both start at offset 8, so pkgVer and version begin with the same characters.
    char name[8];
    union {
        char pkgVer[64];
        struct {
            char version[32];
            char buildDate[16];
            char buildTime[16];
        };
    };
};
TZ_CHECK_SIZE(TZ_FLASH_COMP_INFO, 72);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO, pkgVer, 8);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO, version, 8);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO, buildDate, 40);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO, buildTime, 56);
// Declared with one component; the firmware returns count of them.
struct TZ_FLASH_COMP_INFO_LIST {
    // A reply with n components takes 8 + 72 * n bytes: three of them need 224. sizeof gives 80
    // because one component is already counted in it, so a buffer sized as sizeof plus n
    // components is one component too long, and one sized by sizeof holds a single component.
    U32 size;
    U32 count;
    TZ_FLASH_COMP_INFO components[1];
};
TZ_CHECK_SIZE(TZ_FLASH_COMP_INFO_LIST, 80);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO_LIST, count, 4);
TZ_CHECK_OFF(TZ_FLASH_COMP_INFO_LIST, components, 8);

// The adjustable controller settings, 64 bytes. The record is embedded in TZ_CTRL_INFO at offset
// 1536 and forms the first half of TZ_CTRL_PROP_EXT, so growing it would move everything behind it
// in both. Its last byte, fwReserved at 63, is the one byte declared as spare.
struct TZ_CTRL_PROP {
    U16 seqNum;
    U16 predFailPollInterval;
    U16 intThrottleCount;
    U16 intThrottleTimeUs;
    U8 rebuildRate;
    U8 patrolReadRate;
    U8 bgiRate;
    U8 ccRate;
    U8 reconRate;
    U8 cacheFlushInterval;
    U8 spinupDriveCount;
    U8 spinupDelay;
    U8 clusterEnable;
    U8 coercionMode;
    U8 alarmEnable;
    U8 disableAutoRebuild;
    U8 disableBatteryWarning;
    U8 eccBucketSize;
    U16 eccBucketLeakRate;
    U8 restoreHotSpareOnInsertion;
    U8 exposeEnclosureDevices;
    U8 maintainPdFailHistory;
    U8 disallowHostRequestReordering;
    U8 abortCCOnError;
    U8 loadBalanceMode;
    U8 disableAutoDetectBackplane;
    U8 snapVDSpace;
    // A word of on/off switches kept whole, without bit names. TZ_CTRL_PROP_2 has a member of the
    // same name that is a struct of bit fields, so an expression written for one does not compile
    // for the other.
    U32 OnOffProperties;
    // The two byte members are both members of the union itself, so autoSnapVDSpace and viewSpace
    // are the same byte, offset 36. A write to either also changes the low half of
    // OnOffProperties2. The high half, byte 37, is reachable through the 16-bit member alone.
    union {
        U8 autoSnapVDSpace;
        U8 viewSpace;
        U16 OnOffProperties2;
    };
    U16 spinDownTime;
    U8 defaultLdPSPolicy;
    U8 disableLdPSInterval;
    U16 disableLdPSTime;
    U8 spinupEnclDriveCount;
    U8 spinupEnclDelay;
    U8 defaultCtrlPowerPolicy;
    U8 perfTuners;
    // Four rows of two bytes, stored row by row from offset 48. Element [i][j] lies at 48 + 2 * i
    // + j, so [3][1] is byte 55, just before the thermal poll intervals.
    U8 perfTunerValues[4][2];
    U16 HDDThermalPollInterval;
    U16 SSDThermalPollInterval;
    U8 diskCacheSettingForSysPDs;
    U8 pdDegradedMediaOptions;
    U8 sriovOptions;
    U8 fwReserved;
};
TZ_CHECK_SIZE(TZ_CTRL_PROP, 64);
TZ_CHECK_OFF(TZ_CTRL_PROP, predFailPollInterval, 2);
TZ_CHECK_OFF(TZ_CTRL_PROP, rebuildRate, 8);
TZ_CHECK_OFF(TZ_CTRL_PROP, reconRate, 12);
TZ_CHECK_OFF(TZ_CTRL_PROP, spinupDelay, 15);
TZ_CHECK_OFF(TZ_CTRL_PROP, coercionMode, 17);
TZ_CHECK_OFF(TZ_CTRL_PROP, eccBucketLeakRate, 22);
TZ_CHECK_OFF(TZ_CTRL_PROP, restoreHotSpareOnInsertion, 24);
TZ_CHECK_OFF(TZ_CTRL_PROP, abortCCOnError, 28);
TZ_CHECK_OFF(TZ_CTRL_PROP, snapVDSpace, 31);
TZ_CHECK_OFF(TZ_CTRL_PROP, OnOffProperties, 32);
TZ_CHECK_OFF(TZ_CTRL_PROP, OnOffProperties2, 36);
TZ_CHECK_OFF(TZ_CTRL_PROP, spinDownTime, 38);
TZ_CHECK_OFF(TZ_CTRL_PROP, defaultLdPSPolicy, 40);
TZ_CHECK_OFF(TZ_CTRL_PROP, disableLdPSTime, 42);
TZ_CHECK_OFF(TZ_CTRL_PROP, perfTuners, 47);
TZ_CHECK_OFF(TZ_CTRL_PROP, perfTunerValues, 48);
TZ_CHECK_OFF(TZ_CTRL_PROP, HDDThermalPollInterval, 56);
TZ_CHECK_OFF(TZ_CTRL_PROP, SSDThermalPollInterval, 58);
TZ_CHECK_OFF(TZ_CTRL_PROP, diskCacheSettingForSysPDs, 60);
TZ_CHECK_OFF(TZ_CTRL_PROP, pdDegradedMediaOptions, 61);
TZ_CHECK_OFF(TZ_CTRL_PROP, sriovOptions, 62);
TZ_CHECK_OFF(TZ_CTRL_PROP, fwReserved, 63);
// A second block of settings with the same 64-byte length as the first. It is a separate type
// although the size matches, so the compiler rejects a mix-up of the two halves of
// TZ_CTRL_PROP_EXT.
struct TZ_CTRL_PROP_2 {
    U16 predFailDAInterval;
    U8 enablePdSpindownAtShutdown; // bits: SATA HDD, SAS HDD, SATA SSD, SAS SSD, NVMe SSD
    U8 reserved0;
    // The bit fields use U32 so that the group takes exactly four bytes, offsets 4 to 7. The
    // compilers for little-endian targets hand out bits from the lowest up, which puts
    // enableInactivityPrint at 0x1 and disableAutoSelectBootDrive at 0x2. A new flag has to be cut
    // from reserved1, so that the widths still add up to 32.
    struct {
        U32 enableInactivityPrint : 1;
        U32 disableAutoSelectBootDrive : 1;
        U32 reserved1 : 30;
    } OnOffProperties;
    U16 nvmeThermalPollInterval;
    // Fills the record: 10 bytes of fields plus 54 make 64. A field added here has to take its
    // bytes from this array.
    U8 reserved[54];
};
TZ_CHECK_SIZE(TZ_CTRL_PROP_2, 64);
TZ_CHECK_OFF(TZ_CTRL_PROP_2, enablePdSpindownAtShutdown, 2);
TZ_CHECK_OFF(TZ_CTRL_PROP_2, reserved0, 3);
TZ_CHECK_OFF(TZ_CTRL_PROP_2, OnOffProperties, 4);
TZ_CHECK_OFF(TZ_CTRL_PROP_2, nvmeThermalPollInterval, 8);
TZ_CHECK_OFF(TZ_CTRL_PROP_2, reserved, 10);
// Both settings blocks back to back, the second at offset 64. Code that handles the first block
// alone can work on ctrlProp1, since it sits at offset 0 and has the type of the short record.
struct TZ_CTRL_PROP_EXT {
    TZ_CTRL_PROP ctrlProp1;
    TZ_CTRL_PROP_2 ctrlProp2;
};
TZ_CHECK_SIZE(TZ_CTRL_PROP_EXT, 128);
TZ_CHECK_OFF(TZ_CTRL_PROP_EXT, ctrlProp2, 64);

// The PCI identity at the head of the controller record. It has no size check of its own: its 32
// bytes (five 16-bit ids, 2 bytes of revision, 20 reserved) are pinned by the check that
// hostInterface, the next field, lies at 32.
struct TZ_CTRL_PCI_BLOCK {
    U16 vendorId;
    U16 devId;
    U16 subVendorId;
    U16 subDevId;
    U16 ctrlId;
    U8 chipRevision[2];
    U8 reserved[20];
};

// The controller's main information record, 2488 bytes of identity, limits, counters, capability
// words and embedded settings. Fields have been asserted by offset group by group, so an edit that
// shifts something shows up at the first check behind it. New fields have to come out of a
// reserved range and leave the total as it is.
struct TZ_CTRL_INFO {
    TZ_CTRL_PCI_BLOCK pci;
    U8 hostInterface;
    U8 hostMaxPciLinkSpeed;
    U8 hostPciLinkSpeed;
    U8 hostMaxPciLaneWidth;
    U8 hostNegPciLaneWidth;
    U8 hostReserved1[2];
    U8 hostPortCount;
    // Eight slots that are present whatever hostPortCount says: 40 + 8 * 8 = 104, where the device
    // side begins with the same pattern. A loop over the ports has to be bounded by the count and
    // by these eight slots.
    U64 hostPortAddr[8];
    U8 deviceInterface;
    U8 deviceInterfaceType;
    U8 deviceMaxPciLinkSpeed;
    U8 devicePciLinkSpeed;
    U8 deviceReserved1[3];
    U8 devicePortCount;
    U64 devicePortAddr[8];
    U32 imageCheckWord;
    U32 imageComponentCount;
    // A fixed table, unlike TZ_FLASH_COMP_INFO_LIST: 8 * 72 = 576 bytes are present even when
    // imageComponentCount is smaller. The count is a 32-bit number from the firmware, so a loop
    // has to stop at 8 as well as at the count.
    TZ_FLASH_COMP_INFO imageComponent[8];
    U32 pendingImageComponentCount;
    // Follows its own count at offset 764, which is no multiple of 8, and ends at 1340. The same
    // bound holds as for the table above: the smaller of pendingImageComponentCount and 8.
    TZ_FLASH_COMP_INFO pendingImageComponent[8];
    U8 maxArms;
    U8 maxSpans;
    U8 maxArrays;
    U8 maxLDs;
    char productName[80];
    char serialNo[32];
    U32 hwPresent;
    U32 currentFwTime;
    U16 maxConcurrentCmds;
    U16 maxSGECount;
    U32 maxRequestSize;
    // Three drive-state counts for virtual drives, then four for physical ones, each 16 bits wide.
    // They are totals as reported; which drives they stand for has to be read from the drive
    // lists.
    U16 ldPresentCount;
    U16 ldDegradedCount;
    U16 ldOfflineCount;
    U16 pdPresentCount;
    U16 pdDiskPresentCount;
    U16 pdDiskPredFailureCount;
    U16 pdDiskFailedCount;
    U16 nvramSize;
    U16 memorySize;
    U16 flashSize;
    U16 memCorrectableErrorCount;
    U16 memUnCorrectableErrorCount;
    U8 maxHANodes;
    U8 clusterActive;
    U16 maxStripsPerIo;
    // The capability words that start here are plain bit masks without names in this record, so
    // code that tests them has to bring its own bit constants.
    U32 raidLevels;
    U32 adapterOperations;
    U32 ldOperations;
    U8 stripeSizeMin;
    U8 stripeSizeMax;
    U8 stripeSizeReserved[2];
    U32 pdOperations;
    U32 pdMixSupport;
    U16 eccBucketCount;
    U8 reserved2[2];
    U16 adapterStatus;
    U16 tzAPIVersion;
    U16 tzAPIFwdCompatibility;
    U16 tzAPIBkwdCompatibility;
    // The complete settings block, typed, at 1536 to 1599. The second block of settings is present
    // too, but as raw bytes: see prop2 near the end.
    TZ_CTRL_PROP properties;
    char packageVersion[96];
    U64 deviceInterfacePortAddr2[16];
    U8 reserved3[64];
    // Ten entries in use and six in reserve, together 32 bytes up to maxPds at 1920. The reserve
    // has the same element type, so the table can be lengthened into it without moving what
    // follows.
    U16 pdsForRaidLevels[10];
    U16 pdsForRaidLevelsReserved[6];
    U16 maxPds;
    U16 maxDedHSPs;
    U16 maxGlobalHSPs;
    U16 ddfSize;
    U8 maxLdsPerArray;
    U8 partitionsInDDF;
    U8 lockKeyBinding;
    U8 maxPITsPerLd;
    U8 maxViewsPerLd;
    U8 maxTargetId;
    U16 maxBvlVdSize;
    U16 maxConfigurableSSCSize;
    U16 currentSSCsize;
    char expanderFwVersion[12];
    // Carried without a reading. It occupies bytes 1952 and 1953 and has to stay, because it keeps
    // cacheMemorySize at 1954.
    U16 uninterpreted5;
    U16 cacheMemorySize;
    U32 adapterOperations2;
    U8 driverVersion[32];
    U8 maxDAPdCountSpinup60;
    U8 temperatureROC;
    U8 temperatureCtrl;
    U8 reserved4;
    U16 maxConfigurablePds;
    U8 maxTransportableVDs;
    U8 maxTransportableVDsMsb;
    U32 cluster;
    char clusterId[16];
    U8 iovMaxVFsSupported;
    U8 iovNumVFsEnabled;
    U8 iovRequestorId;
    U8 iovReserved;
    U32 adapterOperations3;
    U8 cpld;
    U8 cpldReserved1[3];
    U8 cpldUserCodeDefinition[12];
    U16 adapterOperations4;
    U8 pad[2];
    // A size field in the middle of the record, at offset 2048 exactly; the two pad bytes before
    // it put it there. Code that looks for a length at offset 0, as in the list records, finds the
    // PCI vendor id instead.
    U32 size;
    U32 pad1;
    // This block and the one from supportedFWConfig have one shape: nine 16-bit entries, a maximum
    // and 13 reserved bytes, 32 in all. The first runs from 2056 to 2087, the second from 2088 to
    // 2119.
    U16 supportedProfileConfig[9];
    U8 profileMaxDevicePhy;
    U8 profileReserved[13];
    U16 supportedFWConfig[9];
    U8 fwMaxDevicePhy;
    U8 fwReserved[13];
    U32 adapterOperations5;
    U32 adapterOperations6;
    // 62 spare words, 248 bytes, that hold the place between the capability words and
    // minConfigurableSSCSize at 2376. Another capability word can be taken from the front of this
    // array.
    U32 rsvdForAdptOp[62];
    U16 minConfigurableSSCSize;
    U8 maxSSCDs;
    U8 NVMeTaskAbortTO;
    U8 NVMeMaxControllerResetTO;
    U8 adapterStatus2;
    U8 secureBootHashSlotsRemaining;
    U8 secureBootDetails;
    // Raw bytes as long as TZ_CTRL_PROP_2, at 2384 to 2447. They are left untyped here, so field
    // access needs a copy into a typed record or a view of the bytes as one.
    U8 prop2[64];
    U16 pSoCFirmwareVer;
    U16 pSoCHardwareVer;
    U8 pSoCDeviceChemistry[10];
    U8 pSoCReserved[2];
    U8 pSoCPartNumber[16];
    U8 supportedPDFWDownloadChunkSize;
    U8 pdFwDownloadOptions;
    U8 minReqTimeForSD;
    U8 maxReqTimeForSD;
    // Reserved in a controller's own record. The IT library's record holds
    // there the status of the controller's IOC facts when they could not be
    // read (0 when they were): the fields drawn from them are not known.
    U32 itFactsStatus;
};
TZ_CHECK_SIZE(TZ_CTRL_INFO, 2488);
TZ_CHECK_OFF(TZ_CTRL_INFO, pci.devId, 2);
TZ_CHECK_OFF(TZ_CTRL_INFO, pci.subVendorId, 4);
TZ_CHECK_OFF(TZ_CTRL_INFO, pci.subDevId, 6);
TZ_CHECK_OFF(TZ_CTRL_INFO, pci.ctrlId, 8);
TZ_CHECK_OFF(TZ_CTRL_INFO, pci.chipRevision, 10);
TZ_CHECK_OFF(TZ_CTRL_INFO, hostInterface, 32);
TZ_CHECK_OFF(TZ_CTRL_INFO, hostPortCount, 39);
TZ_CHECK_OFF(TZ_CTRL_INFO, hostPortAddr, 40);
TZ_CHECK_OFF(TZ_CTRL_INFO, deviceInterface, 104);
TZ_CHECK_OFF(TZ_CTRL_INFO, devicePortCount, 111);
TZ_CHECK_OFF(TZ_CTRL_INFO, devicePortAddr, 112);
TZ_CHECK_OFF(TZ_CTRL_INFO, imageCheckWord, 176);
TZ_CHECK_OFF(TZ_CTRL_INFO, imageComponentCount, 180);
TZ_CHECK_OFF(TZ_CTRL_INFO, imageComponent, 184);
TZ_CHECK_OFF(TZ_CTRL_INFO, pendingImageComponentCount, 760);
TZ_CHECK_OFF(TZ_CTRL_INFO, pendingImageComponent, 764);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxArms, 1340);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxSpans, 1341);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxArrays, 1342);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxLDs, 1343);
TZ_CHECK_OFF(TZ_CTRL_INFO, productName, 1344);
TZ_CHECK_OFF(TZ_CTRL_INFO, serialNo, 1424);
TZ_CHECK_OFF(TZ_CTRL_INFO, hwPresent, 1456);
TZ_CHECK_OFF(TZ_CTRL_INFO, currentFwTime, 1460);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxConcurrentCmds, 1464);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxRequestSize, 1468);
TZ_CHECK_OFF(TZ_CTRL_INFO, ldPresentCount, 1472);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdPresentCount, 1478);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdDiskFailedCount, 1484);
TZ_CHECK_OFF(TZ_CTRL_INFO, memorySize, 1488);
TZ_CHECK_OFF(TZ_CTRL_INFO, memUnCorrectableErrorCount, 1494);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxHANodes, 1496);
TZ_CHECK_OFF(TZ_CTRL_INFO, clusterActive, 1497);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxStripsPerIo, 1498);
TZ_CHECK_OFF(TZ_CTRL_INFO, raidLevels, 1500);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations, 1504);
TZ_CHECK_OFF(TZ_CTRL_INFO, ldOperations, 1508);
TZ_CHECK_OFF(TZ_CTRL_INFO, stripeSizeMin, 1512);
TZ_CHECK_OFF(TZ_CTRL_INFO, stripeSizeMax, 1513);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdOperations, 1516);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdMixSupport, 1520);
TZ_CHECK_OFF(TZ_CTRL_INFO, eccBucketCount, 1524);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterStatus, 1528);
TZ_CHECK_OFF(TZ_CTRL_INFO, tzAPIVersion, 1530);
TZ_CHECK_OFF(TZ_CTRL_INFO, tzAPIFwdCompatibility, 1532);
TZ_CHECK_OFF(TZ_CTRL_INFO, tzAPIBkwdCompatibility, 1534);
TZ_CHECK_OFF(TZ_CTRL_INFO, properties, 1536);
TZ_CHECK_OFF(TZ_CTRL_INFO, packageVersion, 1600);
TZ_CHECK_OFF(TZ_CTRL_INFO, deviceInterfacePortAddr2, 1696);
TZ_CHECK_OFF(TZ_CTRL_INFO, reserved3, 1824);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdsForRaidLevels, 1888);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxPds, 1920);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxDedHSPs, 1922);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxGlobalHSPs, 1924);
TZ_CHECK_OFF(TZ_CTRL_INFO, ddfSize, 1926);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxLdsPerArray, 1928);
TZ_CHECK_OFF(TZ_CTRL_INFO, partitionsInDDF, 1929);
TZ_CHECK_OFF(TZ_CTRL_INFO, lockKeyBinding, 1930);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxTargetId, 1933);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxConfigurableSSCSize, 1936);
TZ_CHECK_OFF(TZ_CTRL_INFO, currentSSCsize, 1938);
TZ_CHECK_OFF(TZ_CTRL_INFO, expanderFwVersion, 1940);
TZ_CHECK_OFF(TZ_CTRL_INFO, cacheMemorySize, 1954);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations2, 1956);
TZ_CHECK_OFF(TZ_CTRL_INFO, driverVersion, 1960);
TZ_CHECK_OFF(TZ_CTRL_INFO, temperatureROC, 1993);
TZ_CHECK_OFF(TZ_CTRL_INFO, temperatureCtrl, 1994);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxConfigurablePds, 1996);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxTransportableVDs, 1998);
TZ_CHECK_OFF(TZ_CTRL_INFO, cluster, 2000);
TZ_CHECK_OFF(TZ_CTRL_INFO, clusterId, 2004);
TZ_CHECK_OFF(TZ_CTRL_INFO, iovMaxVFsSupported, 2020);
TZ_CHECK_OFF(TZ_CTRL_INFO, iovNumVFsEnabled, 2021);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations3, 2024);
TZ_CHECK_OFF(TZ_CTRL_INFO, cpld, 2028);
TZ_CHECK_OFF(TZ_CTRL_INFO, cpldUserCodeDefinition, 2032);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations4, 2044);
TZ_CHECK_OFF(TZ_CTRL_INFO, size, 2048);
TZ_CHECK_OFF(TZ_CTRL_INFO, supportedProfileConfig, 2056);
TZ_CHECK_OFF(TZ_CTRL_INFO, profileMaxDevicePhy, 2074);
TZ_CHECK_OFF(TZ_CTRL_INFO, supportedFWConfig, 2088);
TZ_CHECK_OFF(TZ_CTRL_INFO, fwMaxDevicePhy, 2106);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations5, 2120);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterOperations6, 2124);
TZ_CHECK_OFF(TZ_CTRL_INFO, rsvdForAdptOp, 2128);
TZ_CHECK_OFF(TZ_CTRL_INFO, minConfigurableSSCSize, 2376);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxSSCDs, 2378);
TZ_CHECK_OFF(TZ_CTRL_INFO, adapterStatus2, 2381);
TZ_CHECK_OFF(TZ_CTRL_INFO, secureBootDetails, 2383);
TZ_CHECK_OFF(TZ_CTRL_INFO, prop2, 2384);
TZ_CHECK_OFF(TZ_CTRL_INFO, pSoCFirmwareVer, 2448);
TZ_CHECK_OFF(TZ_CTRL_INFO, pSoCHardwareVer, 2450);
TZ_CHECK_OFF(TZ_CTRL_INFO, pSoCDeviceChemistry, 2452);
TZ_CHECK_OFF(TZ_CTRL_INFO, pSoCPartNumber, 2464);
TZ_CHECK_OFF(TZ_CTRL_INFO, supportedPDFWDownloadChunkSize, 2480);
TZ_CHECK_OFF(TZ_CTRL_INFO, pdFwDownloadOptions, 2481);
TZ_CHECK_OFF(TZ_CTRL_INFO, minReqTimeForSD, 2482);
TZ_CHECK_OFF(TZ_CTRL_INFO, maxReqTimeForSD, 2483);
TZ_CHECK_OFF(TZ_CTRL_INFO, itFactsStatus, 2484);

// A key with its length kept apart from the bytes: key material is binary and may contain zeros,
// so the length byte is what ends it, not a terminator. The length can express 255 while the array
// holds 32, so it has to be checked against 32 before it drives a copy.
struct TZ_CTRL_ESCROW_LOCK_KEY {
    U8 escrowLockKeyLength;
    U8 pad[3];
    U8 escrowLockKey[32];
    U8 reserved[32];
};
TZ_CHECK_SIZE(TZ_CTRL_ESCROW_LOCK_KEY, 68);
TZ_CHECK_OFF(TZ_CTRL_ESCROW_LOCK_KEY, pad, 1);
TZ_CHECK_OFF(TZ_CTRL_ESCROW_LOCK_KEY, escrowLockKey, 4);
TZ_CHECK_OFF(TZ_CTRL_ESCROW_LOCK_KEY, reserved, 36);
// 32 bytes of which one bit is named. The capability group is a full U32, which puts the reserve
// at offset 4; a new capability comes out of the 31 reserved bits.
struct TZ_CTRL_IOV_PRIVATE_INFO {
    struct {
        U32 supportResetNowEx : 1;
        U32 reserved : 31;
    } ctrlCapabilities;
    U8 reserved[28];
};
TZ_CHECK_SIZE(TZ_CTRL_IOV_PRIVATE_INFO, 32);
TZ_CHECK_OFF(TZ_CTRL_IOV_PRIVATE_INFO, reserved, 4);
// Room for 32 characters and a terminating zero; the three pad bytes bring the record to 36, a
// multiple of 4, so that several of them can follow one another as in TZ_CTRL_LOCK_KEY_PARAMS.
struct TZ_CTRL_LOCK_KEY_PASSPHRASE {
    char passPhrase[33];
    U8 pad[3];
};
TZ_CHECK_SIZE(TZ_CTRL_LOCK_KEY_PASSPHRASE, 36);
TZ_CHECK_OFF(TZ_CTRL_LOCK_KEY_PASSPHRASE, pad, 33);
// A passphrase of 36 bytes followed by the 68-byte escrow record, 104 together. The escrow part
// keeps its own length byte, now at offset 36.
struct TZ_CTRL_LOCK_KEY_FROM_ESCROW {
    TZ_CTRL_LOCK_KEY_PASSPHRASE lockKeyPassPhrase;
    TZ_CTRL_ESCROW_LOCK_KEY escrow;
};
TZ_CHECK_SIZE(TZ_CTRL_LOCK_KEY_FROM_ESCROW, 104);
TZ_CHECK_OFF(TZ_CTRL_LOCK_KEY_FROM_ESCROW, escrow, 36);
// Three texts of one type, 36 bytes apart, then a 256-byte key id from offset 108. Because the
// three share a type, the compiler will not notice if two of them are exchanged; the offsets 0, 36
// and 72 are what tells them apart.
struct TZ_CTRL_LOCK_KEY_PARAMS {
    TZ_CTRL_LOCK_KEY_PASSPHRASE lockKeyPassPhrase;
    TZ_CTRL_LOCK_KEY_PASSPHRASE secretKey;
    TZ_CTRL_LOCK_KEY_PASSPHRASE backupPassPhrase;
    char keyId[256];
};
TZ_CHECK_SIZE(TZ_CTRL_LOCK_KEY_PARAMS, 364);
TZ_CHECK_OFF(TZ_CTRL_LOCK_KEY_PARAMS, secretKey, 36);
TZ_CHECK_OFF(TZ_CTRL_LOCK_KEY_PARAMS, backupPassPhrase, 72);
TZ_CHECK_OFF(TZ_CTRL_LOCK_KEY_PARAMS, keyId, 108);
struct TZ_CTRL_PERSONALITY_INFO {
    U8 personalityBitmap;
    U8 requestedPersonality;
    U8 reserved[6];
    // Eight pairs are present at all times and the record has no count for them, so the number of
    // entries in use has to be judged from the entries themselves. Pair i begins at offset 8 + 2 *
    // i.
    struct {
        U8 personality;
        U8 compatiblePersonalities;
    } supportedPersonalities[8];
};
TZ_CHECK_SIZE(TZ_CTRL_PERSONALITY_INFO, 24);
TZ_CHECK_OFF(TZ_CTRL_PERSONALITY_INFO, requestedPersonality, 1);
TZ_CHECK_OFF(TZ_CTRL_PERSONALITY_INFO, reserved, 2);
TZ_CHECK_OFF(TZ_CTRL_PERSONALITY_INFO, supportedPersonalities, 8);
// A 4-byte head and 12 bytes with three readings. minimum and maximum lie at the same place in
// both named views, offsets 4 and 6; powerUsed adds the two actual values behind them. raw is the
// largest member and fixes the size at 16, so the last four bytes can be reached through it and
// through no named field.
struct TZ_POWER_SLAB {
    U16 flags;
    U16 reserved;
    union {
        struct {
            U16 minimum;
            U16 maximum;
            U16 actualPowerUsed;
            U16 actualVoltage;
        } powerUsed;
        struct {
            U16 minimum;
            U16 maximum;
        } slab;
        U8 raw[12];
    };
};
TZ_CHECK_SIZE(TZ_POWER_SLAB, 16);
TZ_CHECK_OFF(TZ_POWER_SLAB, reserved, 2);
TZ_CHECK_OFF(TZ_POWER_SLAB, powerUsed, 4);
TZ_CHECK_OFF(TZ_POWER_SLAB, powerUsed.actualPowerUsed, 8);
TZ_CHECK_OFF(TZ_POWER_SLAB, powerUsed.actualVoltage, 10);
TZ_CHECK_OFF(TZ_POWER_SLAB, slab, 4);
// One selectable power option: 4 bytes of its own and a 16-byte slab. The whole is 20 bytes, which
// is the step between entries of the scheme array in TZ_CTRL_POWER_USAGE.
struct TZ_POWER_OPTION_SCHEME {
    U8 runtime;
    U8 pad;
    U16 options;
    TZ_POWER_SLAB slab;
};
TZ_CHECK_SIZE(TZ_POWER_OPTION_SCHEME, 20);
TZ_CHECK_OFF(TZ_POWER_OPTION_SCHEME, pad, 1);
TZ_CHECK_OFF(TZ_POWER_OPTION_SCHEME, options, 2);
TZ_CHECK_OFF(TZ_POWER_OPTION_SCHEME, slab, 4);
// Declared with one scheme entry.
struct TZ_CTRL_POWER_USAGE {
    // The length with n schemes is 24 + 20 * n, so three options take 84 bytes while sizeof is 44.
    // The member powerUsed is itself a TZ_POWER_SLAB with a powerUsed view, hence the doubled path
    // powerUsed.powerUsed.actualPowerUsed at offset 16.
    U16 size;
    U16 seqNum;
    U8 countOfOptions;
    U8 deafultOption;
    U8 currentOption;
    U8 pad;
    TZ_POWER_SLAB powerUsed;
    TZ_POWER_OPTION_SCHEME scheme[1];
};
TZ_CHECK_SIZE(TZ_CTRL_POWER_USAGE, 44);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, seqNum, 2);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, countOfOptions, 4);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, deafultOption, 5);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, currentOption, 6);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, pad, 7);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, powerUsed, 8);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, powerUsed.powerUsed.actualPowerUsed, 16);
TZ_CHECK_OFF(TZ_CTRL_POWER_USAGE, scheme, 24);
// One controller profile, 64 bytes, with its limits for each kind of device as 16-bit counts from
// offset 8.
struct TZ_CTRL_PROFILE_ENTRY {
    U16 profileId;
    U8 personalityMode;
    U8 reserved1[5];
    U16 maxPdCount;
    U16 maxLdCount;
    U16 maxAHCICount;
    U16 maxNVMeCount;
    // Five flags and 27 reserved bits fill the word at offset 16 completely. The widths have to
    // keep adding up to 32, or a second word would be opened and the reserve pushed away from 20.
    U32 isDefaultProfile : 1;
    U32 isCompatibleWithCurTopology : 1;
    U32 isOptimizedProfile : 1;
    U32 isNVMeOnlyProfile : 1;
    U32 isWBSupported : 1;
    U32 reserved3 : 27;
    U8 reserved2[44];
};
TZ_CHECK_SIZE(TZ_CTRL_PROFILE_ENTRY, 64);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, personalityMode, 2);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, reserved1, 3);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, maxPdCount, 8);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, maxLdCount, 10);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, maxAHCICount, 12);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, maxNVMeCount, 14);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_ENTRY, reserved2, 20);
// Declared with one entry; the firmware fills as many as the buffer holds.
struct TZ_CTRL_PROFILE_LIST {
    // The record reports the size of an entry and the offset of the list beside the count. In the
    // layout declared here they are 64 and 16, so entry 2 begins at 16 + 2 * 64 = 144. Indexing
    // profileList assumes these two values; a reader that steps by the reported ones does not.
    U16 curProfileId;
    U16 requestedProfileId;
    U16 profileEntrySize;
    U16 profileEntryCount;
    U8 profileListOffset;
    U8 reserved[3];
    U32 support;
    TZ_CTRL_PROFILE_ENTRY profileList[1];
};
TZ_CHECK_SIZE(TZ_CTRL_PROFILE_LIST, 80);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, requestedProfileId, 2);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, profileEntrySize, 4);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, profileEntryCount, 6);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, profileListOffset, 8);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, support, 12);
TZ_CHECK_OFF(TZ_CTRL_PROFILE_LIST, profileList, 16);
// A certificate chain for one slot: 8 bytes of addressing, then 4096 bytes of data. There is no
// field for the used length, so the extent of the chain has to come from the data itself. The
// sealed flag is the lowest bit of byte 2.
struct TZ_CTRL_PSEC_CER_CHAIN_REQ {
    U8 slotGroup;
    U8 slot;
    U8 sealed : 1;
    U8 reserved : 7;
    U8 res[5];
    U8 cerChainData[4096];
};
TZ_CHECK_SIZE(TZ_CTRL_PSEC_CER_CHAIN_REQ, 4104);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CER_CHAIN_REQ, slot, 1);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CER_CHAIN_REQ, res, 3);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CER_CHAIN_REQ, cerChainData, 8);
// The request half of a signing request. rSubNameLen says how much of the 256-byte name counts;
// being 16 bits wide, it can hold more than the array does, so it has to be limited to 256. The
// three reserved words place the name at offset 16.
struct TZ_CTRL_PSEC_CSR_REQ {
    U32 rBaseAsymAlgo;
    U32 rBaseHashAlgo;
    U16 rSubNameLen;
    U16 res1[3];
    U8 rSubName[256];
};
TZ_CHECK_SIZE(TZ_CTRL_PSEC_CSR_REQ, 272);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ, rBaseHashAlgo, 4);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ, rSubNameLen, 8);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ, res1, 10);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ, rSubName, 16);
// The answer half. csrDataLen ends the data, since the buffer keeps its 1024 bytes whatever the
// length, and as a 16-bit number it has to be held against 1024 before a copy.
struct TZ_CTRL_PSEC_CSR_RES {
    U16 csrDataLen;
    U16 res[3];
    U8 csrData[1024];
};
TZ_CHECK_SIZE(TZ_CTRL_PSEC_CSR_RES, 1032);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_RES, res, 2);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_RES, csrData, 8);
// Request and answer at separate places in one buffer: 8 bytes of addressing, 272 of request, and
// the answer from 280. The request is thus not overlaid by the reply fields. The name check at 24
// and the data check at 288 cover the nested records at their final positions.
struct TZ_CTRL_PSEC_CSR_REQ_RES {
    U8 slotGroup;
    U8 slot;
    U8 res[6];
    TZ_CTRL_PSEC_CSR_REQ csrReq;
    TZ_CTRL_PSEC_CSR_RES csrRes;
};
TZ_CHECK_SIZE(TZ_CTRL_PSEC_CSR_REQ_RES, 1312);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, slot, 1);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, res, 2);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrReq, 8);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrReq.rBaseHashAlgo, 12);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrReq.rSubNameLen, 16);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrReq.res1, 18);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrReq.rSubName, 24);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrRes, 280);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrRes.res, 282);
TZ_CHECK_OFF(TZ_CTRL_PSEC_CSR_REQ_RES, csrRes.csrData, 288);
// Starts with the same slotGroup and slot bytes as the other two slot records above, so the
// addressing is filled in the same way; the action follows as a 16-bit code at offset 2.
struct TZ_CTRL_PSEC_SLOT_MGMT_REQ {
    U8 slotGroup;
    U8 slot;
    U16 action;
    U32 res;
};
TZ_CHECK_SIZE(TZ_CTRL_PSEC_SLOT_MGMT_REQ, 8);
TZ_CHECK_OFF(TZ_CTRL_PSEC_SLOT_MGMT_REQ, slot, 1);
TZ_CHECK_OFF(TZ_CTRL_PSEC_SLOT_MGMT_REQ, action, 2);
TZ_CHECK_OFF(TZ_CTRL_PSEC_SLOT_MGMT_REQ, res, 4);
struct TZ_CTRL_SSC_FLUSH_STATUS {
    U32 windowSize;
    U32 forceFlushCount;
    U32 totalDirtyWindows;
    U32 reserved[3];
};
TZ_CHECK_SIZE(TZ_CTRL_SSC_FLUSH_STATUS, 24);
TZ_CHECK_OFF(TZ_CTRL_SSC_FLUSH_STATUS, forceFlushCount, 4);
TZ_CHECK_OFF(TZ_CTRL_SSC_FLUSH_STATUS, totalDirtyWindows, 8);
TZ_CHECK_OFF(TZ_CTRL_SSC_FLUSH_STATUS, reserved, 12);

// ---- manufacturing ----
struct TZ_MFC_DATE {
    // A date packed in 16 bits: day in bits 0 to 4, month in 5 to 8, year in 9 to 15. Year field
    // 40, month 3, day 15 gives 40 * 512 + 3 * 32 + 15 = 20591, or 0x506F. The seven-bit year
    // field counts to 127, so it needs a base year that this record does not state.
    U16 day : 5;
    U16 month : 4;
    U16 year : 7;
};
TZ_CHECK_SIZE(TZ_MFC_DATE, 2);
struct TZ_MFC_DEFAULTS {
    // Factory defaults of the controller, 80 bytes. From offset 8 to 55 the settings are one byte
    // each, so a byte inserted or lost in that run moves the remainder; the checks are spaced
    // through it to show where. A part of the names recurs in TZ_CTRL_PROP at other offsets, so
    // the two cannot be copied onto each other.
    U64 sasAddr;
    U8 phyPolarity;
    U8 backgroundRate;
    U8 stripeSize;
    U8 flushTime;
    U8 writeBack;
    U8 readAhead;
    U8 cacheWhenBBUBad;
    U8 cachedIo;
    U8 smartMode;
    U8 alarmDisable;
    U8 coercion;
    U8 zcrConfig;
    U8 dirtyLedShowsDriveActivity;
    U8 biosContinueOnError;
    U8 spindownMode;
    U8 allowedDeviceTypes;
    U8 allowMixInEnclosure;
    U8 allowMixInLD;
    U8 allowSataInCluster;
    U8 maxChainedEnclosures;
    U8 disableCtrlR;
    U8 enableCorvane;
    U8 phyPolaritySplit;
    U8 directPdMapping;
    U8 biosEnumerateLds;
    U8 restoreHotSpareOnInsertion;
    U8 exposeEnclosureDevices;
    U8 maintainPdFailHistory;
    U8 disablePuncturing;
    U8 zeroBasedEnclEnumeration;
    U8 disableBootCLI;
    U8 quadPortConnectorMap;
    U8 driveActivityLed;
    U8 disableAutoDetectBackplane;
    U8 useFdeOnly;
    U8 enableLedHeaders;
    U8 allowSSDMixInLD;
    U8 allowMixSSDHDDInLD;
    U8 delayPOST;
    U8 enableCrashDump;
    U8 enableLDBBM;
    U8 allowUnCertifiedHDDs;
    U8 treatR1EAsR10;
    U8 maxLdsPerArray;
    U8 failPdOnSMARTer;
    U8 nonRevertibleSpares;
    U8 disableOnlineCtrlReset;
    U8 disablePowerSavings;
    // The one 16-bit setting among the bytes, at offset 56. The 48 single bytes before it leave it
    // on an even offset.
    U16 spinDownTime;
    U8 snapVDSpace;
    U8 autoSnapVDSpace;
    U8 viewSpace;
    U8 disableCacheBypass;
    U8 length;
    U8 enableJBOD;
    // From here the bit fields use up one U32 at offset 64 with no bit left over. Wider ones among
    // them are perfTunerMode in bits 16 and 17, autoCfgOption in bits 23 to 26 and maxLDs in bits
    // 27 to 30. One more bit would spill into a new word and move detectCMETimer from 68.
    U32 ttyLogInFlash : 1;
    U32 autoEnhancedImport : 1;
    U32 breakMirrorRAIDSupport : 2;
    U32 disableJoinMirror : 1;
    U32 enablePI : 1;
    U32 preventPIImport : 1;
    U32 enableShieldState : 1;
    U32 enableDriveWCEforRebuild : 1;
    U32 enableEmergencySpare : 1;
    U32 useGlobalSparesForEmergency : 1;
    U32 useUnconfGoodForEmergency : 1;
    U32 blockSSDWriteCacheChange : 1;
    U32 disableHII : 1;
    U32 SMARTerEnabled : 1;
    U32 SSDSMARTerEnabled : 1;
    U32 perfTunerMode : 2;
    U32 enable512eSupport : 1;
    U32 disableImmediateIO : 1;
    U32 veltroOption : 2;
    U32 ignore64ldRestriction : 1;
    U32 autoCfgOption : 4;
    U32 maxLDs : 4;
    U32 predictiveFailureLED : 1;
    U8 detectCMETimer;
    U8 adapterPersonality;
    U8 deviceExposure;
    U8 pdDegradedMediaOptions;
    U8 enableLargeIOSupport;
    U8 enableLargeQD;
    U8 enableTransportReady;
    // Eight one-bit fields in byte 75. They are declared as U8, not U32, so that they occupy this
    // single byte and leave the pad at 76.
    U8 SESVPDAssociationTypeInMultiPathCfg : 1;
    U8 SSCWriteBufferMode : 1;
    U8 enableUnmapSupport : 1;
    U8 enableFDETypeMix : 1;
    U8 enableParallelPDFwUpdate : 1;
    U8 disableSafeModeOnOcr : 1;
    U8 parityReadCacheBypass : 1;
    U8 reserved : 1;
    U8 pad[4];
};
TZ_CHECK_SIZE(TZ_MFC_DEFAULTS, 80);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, phyPolarity, 8);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, stripeSize, 10);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, writeBack, 12);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, smartMode, 16);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, coercion, 18);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, spindownMode, 22);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, allowMixInEnclosure, 24);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, maxChainedEnclosures, 27);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, disableCtrlR, 28);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, directPdMapping, 31);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, biosEnumerateLds, 32);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, maintainPdFailHistory, 35);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, disablePuncturing, 36);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, disableBootCLI, 38);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, driveActivityLed, 40);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, enableLedHeaders, 43);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, allowSSDMixInLD, 44);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, delayPOST, 46);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, enableLDBBM, 48);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, treatR1EAsR10, 50);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, maxLdsPerArray, 51);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, disableOnlineCtrlReset, 54);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, disablePowerSavings, 55);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, spinDownTime, 56);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, snapVDSpace, 58);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, viewSpace, 60);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, length, 62);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, enableJBOD, 63);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, detectCMETimer, 68);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, adapterPersonality, 69);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, pdDegradedMediaOptions, 71);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, enableTransportReady, 74);
TZ_CHECK_OFF(TZ_MFC_DEFAULTS, pad, 76);
// Board manufacturing data: two packed dates with the serial text between them, so the dates lie
// at offsets 0 and 18. The 16-character sn and the 8-character rev may fill their fields
// completely, which calls for bounded copies.
struct TZ_MFC_MFG {
    TZ_MFC_DATE mfgDate;
    char sn[16];
    TZ_MFC_DATE reworkDate;
    char rev[8];
    U8 reserved[4];
};
TZ_CHECK_SIZE(TZ_MFC_MFG, 32);
TZ_CHECK_OFF(TZ_MFC_MFG, sn, 2);
TZ_CHECK_OFF(TZ_MFC_MFG, reworkDate, 18);
TZ_CHECK_OFF(TZ_MFC_MFG, rev, 20);
TZ_CHECK_OFF(TZ_MFC_MFG, reserved, 28);
// Only the two FRU texts are read; the tail is carried as read.
struct TZ_MFC_MFG_2 {
    char batteryFRU[8];
    char tmmFRU[8];
    U8 reserved[16];
};
TZ_CHECK_SIZE(TZ_MFC_MFG_2, 32);
TZ_CHECK_OFF(TZ_MFC_MFG_2, tmmFRU, 8);
TZ_CHECK_OFF(TZ_MFC_MFG_2, reserved, 16);

// ---- physical drives ----
struct TZ_PD_ADDRESS {
    // Identifies a drive by device id, by enclosure and slot, and by up to two SAS addresses. The
    // record is 24 bytes wherever it appears: as the element of TZ_PD_LIST and as an event
    // argument.
    U16 deviceId;
    U16 enclDeviceId;
    U8 enclIndex;
    U8 slotNumber;
    U8 scsiDevType;
    U8 connectedPortBitmap;
    U64 sasAddr[2];
};
TZ_CHECK_SIZE(TZ_PD_ADDRESS, 24);
TZ_CHECK_OFF(TZ_PD_ADDRESS, enclDeviceId, 2);
TZ_CHECK_OFF(TZ_PD_ADDRESS, enclIndex, 4);
TZ_CHECK_OFF(TZ_PD_ADDRESS, slotNumber, 5);
TZ_CHECK_OFF(TZ_PD_ADDRESS, scsiDevType, 6);
TZ_CHECK_OFF(TZ_PD_ADDRESS, connectedPortBitmap, 7);
TZ_CHECK_OFF(TZ_PD_ADDRESS, sasAddr, 8);

struct TZ_PD_LIST {
    // Holds count addresses from offset 8, so a list of ten takes 8 + 24 * 10 = 248 bytes. sizeof,
    // 32, covers one. When a buffer of guessed length is used, the count has to be compared with
    // what fits before the array is walked.
    U32 size;
    U32 count;
    TZ_PD_ADDRESS addr[1];
};
TZ_CHECK_SIZE(TZ_PD_LIST, 32);
TZ_CHECK_OFF(TZ_PD_LIST, count, 4);
TZ_CHECK_OFF(TZ_PD_LIST, addr, 8);

// The type as two halves or as one word; pdType is the low 16 bits. Comparing the whole word also
// compares the reserved half.
union TZ_PD_DDF_TYPE {
    struct {
        U16 pdType;
        U16 reserved;
    } ddf;
    U32 type;
};
TZ_CHECK_SIZE(TZ_PD_DDF_TYPE, 4);

// What the firmware will accept for a drive at the moment, one bit each. foreignImportNotAllowed
// (bit 13) and fwDownloadNotAllowed (bit 16) work the other way round: set means refused, so a
// zero word still permits those two. The order of the declarations is the order of the bits;
// locate, the twelfth, is 0x800 in w and 0x08 in b[1].
union TZ_PD_ALLOWED_OPS {
    U32 w;
    U8 b[4];
    struct {
        U32 makeOnline : 1;
        U32 makeOffline : 1;
        U32 makeFailed : 1;
        U32 makeBad : 1;
        U32 makeUnconfigured : 1;
        U32 makeSpare : 1;
        U32 removeSpare : 1;
        U32 replaceMissing : 1;
        U32 markMissing : 1;
        U32 startRebuild : 1;
        U32 stopRebuild : 1;
        U32 locate : 1;
        U32 pdClear : 1;
        U32 foreignImportNotAllowed : 1;
        U32 startCopyBack : 1;
        U32 stopCopyBack : 1;
        U32 fwDownloadNotAllowed : 1;
        U32 reprovision : 1;
        U32 makeSystem : 1;
        U32 T10PowerModeSupported : 1;
        U32 suspendRebuild : 1;
        U32 resumeRebuild : 1;
        U32 suspendCopyback : 1;
        U32 resumeCopyback : 1;
        U32 startSecureEraseNonSED : 1;
        U32 stopSecureEraseNonSED : 1;
        U32 SMARTSupported : 1;
        U32 prepareForRemoval : 1;
        U32 enableSecurityonJBOD : 1;
        U32 sanitize : 1;
        U32 hardReset : 1;
        U32 reserved : 1;
    };
};
TZ_CHECK_SIZE(TZ_PD_ALLOWED_OPS, 4);

// The progress of a drive's background work. active and pause are masks over the operations, while
// the single progress words have fixed places, so a progress word says nothing by itself about
// whether its operation runs.
struct TZ_PD_PROGRESS {
    U32 active;
    TZ_PROGRESS rbld;
    TZ_PROGRESS patrol;
    // clear, erase and sanitize share the word at offset 12. The word does not tell which of the
    // three it describes; that has to be learned elsewhere in the record before the figure is
    // shown under one of the names.
    union {
        TZ_PROGRESS clear;
        TZ_PROGRESS erase;
        TZ_PROGRESS sanitize;
    };
    U32 pause;
    U16 operation;
    U16 previousStatus;
    TZ_PROGRESS reserved[2];
};
TZ_CHECK_SIZE(TZ_PD_PROGRESS, 32);
TZ_CHECK_OFF(TZ_PD_PROGRESS, rbld, 4);
TZ_CHECK_OFF(TZ_PD_PROGRESS, patrol, 8);
TZ_CHECK_OFF(TZ_PD_PROGRESS, clear, 12);
TZ_CHECK_OFF(TZ_PD_PROGRESS, pause, 16);
TZ_CHECK_OFF(TZ_PD_PROGRESS, operation, 20);
TZ_CHECK_OFF(TZ_PD_PROGRESS, previousStatus, 22);
TZ_CHECK_OFF(TZ_PD_PROGRESS, reserved, 24);

// The paths to a drive, two at most, as the two-element arrays show. Its size is checked further
// down beside that of TZ_PD_INFO, where it fills bytes 192 to 231.
struct TZ_PD_PATH_INFO {
    U8 count;
    // Not a yes/no value in spite of the name. 0x80 says wide-port capable with no broken path, so
    // a plain test for nonzero would report a fault; masking with 0x0F gives the broken paths.
    U8 isPathBroken; // bits 0-3 broken paths, bit 7 wide-port capable
    U8 connectorIndex[2];
    U8 connectedPortNumbers[2];
    U8 reserved[2];
    U64 sasAddr[2];
    U8 enclLogicalID[8];
    U8 reserved2[8];
};
TZ_CHECK_OFF(TZ_PD_PATH_INFO, connectorIndex, 2);
TZ_CHECK_OFF(TZ_PD_PATH_INFO, connectedPortNumbers, 4);
TZ_CHECK_OFF(TZ_PD_PATH_INFO, sasAddr, 8);
TZ_CHECK_OFF(TZ_PD_PATH_INFO, enclLogicalID, 24);
TZ_CHECK_OFF(TZ_PD_PATH_INFO, reserved2, 32);

// Everything the firmware reports on one physical drive, 512 bytes. The head holds identity, then
// come error counts, state, paths, sizes, progress and allowed operations, then bridge, NVMe and
// wear data. Nested records have their own checks, so if an offset here fails while those pass,
// the change is in this list of fields.
struct TZ_PD_INFO {
    TZ_PD_REF ref;
    // Raw SCSI INQUIRY data, 96 bytes. By the SCSI standard the vendor is in bytes 8 to 15, the
    // product in 16 to 31 and the revision in 32 to 35, space-padded and without a terminator. In
    // this record the vendor text therefore begins at 4 + 8 = 12.
    U8 inquiryData[96];
    // The first 64 bytes kept of the device identification page. vpdPage83Ext holds 64 more but
    // lies at 294, not behind this array, so the two parts have to be joined in a separate buffer
    // before a descriptor that crosses byte 64 can be read.
    U8 vpdPage83[64];
    U8 notSupported;
    U8 scsiDevType;
    U8 connectedPortBitmap;
    U8 deviceSpeed;
    U32 mediaErrCount;
    U32 otherErrCount;
    U32 predFailCount;
    U32 lastPredFailEventSeqNum;
    // Takes the TZ_PD_STATE values below; the enum is declared on U16 so that it matches this
    // field and the fwState of the array records.
    U16 fwState;
    U8 disabledForRemoval;
    U8 linkSpeed;
    TZ_PD_DDF_TYPE state;
    TZ_PD_PATH_INFO pathInfo;
    // Three capacities side by side at 232, 240 and 248. They are of one type and close in value,
    // so a mix-up is easily overlooked; coercedSize is the last of them.
    U64 rawSize;
    U64 nonCoercedSize;
    U64 coercedSize;
    U16 enclDeviceId;
    U8 enclIndex;
    U8 slotNumber;
    TZ_PD_PROGRESS progInfo;
    U8 badBlockTableFull;
    U8 unusableInCurrentConfig;
    U8 vpdPage83Ext[64];
    U8 powerState;
    U8 enclPosition;
    TZ_PD_ALLOWED_OPS allowedOps;
    U16 copyBackPartnerId;
    U16 enclPartnerDeviceId;
    U16 security;
    U8 mediaType;
    U8 notCertified;
    U8 bridgeVendor[8];
    U8 bridgeProductIdentification[16];
    U8 bridgeProductRevisionLevel[4];
    U8 satBridgeExists;
    U8 interfaceType;
    U8 temperature;
    U8 emulatedBlockSize;
    U16 userDataBlockSize;
    U8 width;
    U8 reserved2;
    U32 properties;
    // Eight bytes of calendar time at 412, followed by the counter at 420, linkSpeedOther at 421
    // and two reserved bytes that keep bbmErr on 424.
    TZ_TIME_STAMP shieldDiagCompletionTime;
    U8 shieldCounter;
    U8 linkSpeedOther;
    U8 reserved4[2];
    U32 bbmErr;
    U8 boxNumber;
    U8 ssdPercentUsed;
    U16 ssdLifeRemainingInDays;
    U8 nvmePciConfig[12];
    U32 pendingDefectCount;
    U8 linkSpeedPhysical;
    // The remainder up to 512. It starts at the odd offset 449, so a wider field placed here is
    // unaligned unless some bytes are skipped.
    U8 reserved1[63];
};
TZ_CHECK_SIZE(TZ_PD_PATH_INFO, 40);
TZ_CHECK_SIZE(TZ_PD_INFO, 512);
TZ_CHECK_OFF(TZ_PD_INFO, inquiryData, 4);
TZ_CHECK_OFF(TZ_PD_INFO, vpdPage83, 100);
TZ_CHECK_OFF(TZ_PD_INFO, notSupported, 164);
TZ_CHECK_OFF(TZ_PD_INFO, scsiDevType, 165);
TZ_CHECK_OFF(TZ_PD_INFO, connectedPortBitmap, 166);
TZ_CHECK_OFF(TZ_PD_INFO, deviceSpeed, 167);
TZ_CHECK_OFF(TZ_PD_INFO, mediaErrCount, 168);
TZ_CHECK_OFF(TZ_PD_INFO, otherErrCount, 172);
TZ_CHECK_OFF(TZ_PD_INFO, predFailCount, 176);
TZ_CHECK_OFF(TZ_PD_INFO, lastPredFailEventSeqNum, 180);
TZ_CHECK_OFF(TZ_PD_INFO, fwState, 184);
TZ_CHECK_OFF(TZ_PD_INFO, disabledForRemoval, 186);
TZ_CHECK_OFF(TZ_PD_INFO, linkSpeed, 187);
TZ_CHECK_OFF(TZ_PD_INFO, state, 188);
TZ_CHECK_OFF(TZ_PD_INFO, pathInfo, 192);
TZ_CHECK_OFF(TZ_PD_INFO, rawSize, 232);
TZ_CHECK_OFF(TZ_PD_INFO, nonCoercedSize, 240);
TZ_CHECK_OFF(TZ_PD_INFO, coercedSize, 248);
TZ_CHECK_OFF(TZ_PD_INFO, enclDeviceId, 256);
TZ_CHECK_OFF(TZ_PD_INFO, enclIndex, 258);
TZ_CHECK_OFF(TZ_PD_INFO, slotNumber, 259);
TZ_CHECK_OFF(TZ_PD_INFO, progInfo, 260);
TZ_CHECK_OFF(TZ_PD_INFO, badBlockTableFull, 292);
TZ_CHECK_OFF(TZ_PD_INFO, vpdPage83Ext, 294);
TZ_CHECK_OFF(TZ_PD_INFO, powerState, 358);
TZ_CHECK_OFF(TZ_PD_INFO, enclPosition, 359);
TZ_CHECK_OFF(TZ_PD_INFO, allowedOps, 360);
TZ_CHECK_OFF(TZ_PD_INFO, copyBackPartnerId, 364);
TZ_CHECK_OFF(TZ_PD_INFO, enclPartnerDeviceId, 366);
TZ_CHECK_OFF(TZ_PD_INFO, security, 368);
TZ_CHECK_OFF(TZ_PD_INFO, mediaType, 370);
TZ_CHECK_OFF(TZ_PD_INFO, bridgeVendor, 372);
TZ_CHECK_OFF(TZ_PD_INFO, bridgeProductIdentification, 380);
TZ_CHECK_OFF(TZ_PD_INFO, bridgeProductRevisionLevel, 396);
TZ_CHECK_OFF(TZ_PD_INFO, satBridgeExists, 400);
TZ_CHECK_OFF(TZ_PD_INFO, interfaceType, 401);
TZ_CHECK_OFF(TZ_PD_INFO, emulatedBlockSize, 403);
TZ_CHECK_OFF(TZ_PD_INFO, userDataBlockSize, 404);
TZ_CHECK_OFF(TZ_PD_INFO, width, 406);
TZ_CHECK_OFF(TZ_PD_INFO, properties, 408);
TZ_CHECK_OFF(TZ_PD_INFO, shieldDiagCompletionTime, 412);
TZ_CHECK_OFF(TZ_PD_INFO, linkSpeedOther, 421);
TZ_CHECK_OFF(TZ_PD_INFO, bbmErr, 424);
TZ_CHECK_OFF(TZ_PD_INFO, ssdLifeRemainingInDays, 430);
TZ_CHECK_OFF(TZ_PD_INFO, nvmePciConfig, 432);
TZ_CHECK_OFF(TZ_PD_INFO, pendingDefectCount, 444);
TZ_CHECK_OFF(TZ_PD_INFO, linkSpeedPhysical, 448);
TZ_CHECK_OFF(TZ_PD_INFO, reserved1, 449);

// Drive firmware states.
enum TZ_PD_STATE : U16 {
    // The values are the firmware's own codes with gaps between them, so they serve in comparisons
    // and switches but not as an array index. The shield states have bit 0x80 set, yet clearing it
    // does not give back a usable state: 0x90 would become 0x10, which is the code for offline.
    TZ_PD_STATE_UNCONFIGURED_GOOD = 0x00,
    TZ_PD_STATE_UNCONFIGURED_BAD = 0x01,
    TZ_PD_STATE_HOT_SPARE = 0x02,
    TZ_PD_STATE_OFFLINE = 0x10,
    TZ_PD_STATE_FAILED = 0x11,
    TZ_PD_STATE_REBUILD = 0x14,
    TZ_PD_STATE_ONLINE = 0x18,
    TZ_PD_STATE_SYSTEM = 0x40,
    TZ_PD_STATE_SHIELD_UNCONFIGURED = 0x80,
    TZ_PD_STATE_SHIELD_HOT_SPARE = 0x82,
    TZ_PD_STATE_SHIELD_CONFIGURED = 0x90,
};

// One bit per target id: id n is bit n % 8 of byte n / 8.
union TZ_PD_BITMAP {
    // The four views share 32 bytes, room for ids 0 to 255; a larger id falls outside. On a
    // little-endian host the wider views agree with the byte rule: id 77 is bit 5 of b[9], and
    // equally bit 13 of w[2] and bit 13 of d[1].
    U8 b[32];
    U16 s[16];
    U32 w[8];
    U64 d[4];
};
TZ_CHECK_SIZE(TZ_PD_BITMAP, 32);
// Declared with one id; a list of n ids takes (n + 5) * 2 bytes.
struct TZ_PD_DEVICEID_LIST {
    // With four ids the formula gives (4 + 5) * 2 = 18 bytes: 10 before the array and 8 in it. The
    // two pad bytes belong to those 10, so ids are found from offset 10 and not directly behind
    // count.
    U32 size;
    U32 count;
    U8 pad[2];
    U16 deviceId[1];
};
TZ_CHECK_SIZE(TZ_PD_DEVICEID_LIST, 12);
TZ_CHECK_OFF(TZ_PD_DEVICEID_LIST, count, 4);
TZ_CHECK_OFF(TZ_PD_DEVICEID_LIST, pad, 8);
TZ_CHECK_OFF(TZ_PD_DEVICEID_LIST, deviceId, 10);
// The same 256 counters under two names. The record has no field that says whether it holds drive
// or slot errors, so the reader has to remember which of them was asked for.
struct TZ_PD_ERROR_STATS {
    U32 size;
    union {
        U16 driveErrorCounter[256];
        U16 slotErrorCounter[256];
    };
};
TZ_CHECK_SIZE(TZ_PD_ERROR_STATS, 516);
TZ_CHECK_OFF(TZ_PD_ERROR_STATS, driveErrorCounter, 4);
TZ_CHECK_OFF(TZ_PD_ERROR_STATS, slotErrorCounter, 4);
// Describes a firmware image to be sent to drives. The map here is 1024 bytes, while the member of
// the same name in TZ_PD_FW_DOWNLOAD_STATUS has 32, so a copy between them has to use the shorter
// length.
struct TZ_PD_FW_DOWNLOAD_PARAMS {
    U8 cdbCount;
    U8 updateTime;
    U8 options;
    U8 pad;
    U32 imageSize;
    U8 pdFwDownloadMap[1024];
};
TZ_CHECK_SIZE(TZ_PD_FW_DOWNLOAD_PARAMS, 1032);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_PARAMS, updateTime, 1);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_PARAMS, options, 2);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_PARAMS, pad, 3);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_PARAMS, imageSize, 4);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_PARAMS, pdFwDownloadMap, 8);
// The outcome for up to 256 drives: a 32-byte map (256 bits), one status byte and 64 bytes of
// sense data each. The sense data of index i starts at 288 + 64 * i, for instance 480 for index 3.
// The record is nearly 17 KB, so a small fixed buffer will not hold it.
struct TZ_PD_FW_DOWNLOAD_STATUS {
    U8 pdFwDownloadMap[32];
    U8 pdFwDownloadStatus[256];
    U8 senseBuffer[256][64];
    U8 reserved[256];
};
TZ_CHECK_SIZE(TZ_PD_FW_DOWNLOAD_STATUS, 16928);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_STATUS, pdFwDownloadStatus, 32);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_STATUS, senseBuffer, 288);
TZ_CHECK_OFF(TZ_PD_FW_DOWNLOAD_STATUS, reserved, 16672);
struct TZ_PD_SMART_INFO {
    U32 size;
    U8 mediaType;
    U8 reserved[3];
    // 24 bytes with one spelled-out reading, the flash one; pad keeps the size when another is
    // added. The flash view fills them exactly: eight single bytes, a 16-bit status and 14
    // reserved.
    union {
        struct {
            U8 flashType;
            U8 temperatureWarningThreshold;
            U8 temperatureErrorThreshold;
            U8 lifeCurveStatus;
            U8 lifeLeft;
            U8 lifeLeftWarningThreshold;
            U8 lifeLeftErrorThreshold;
            U8 lifeLeftPrecision;
            // Status flags in a U16 at offset 16 of the whole record, thermalThrottle being 0x1
            // and onboard 0x8. serviceable and onboard describe the part rather than a fault, so a
            // nonzero word is not an alarm by itself.
            struct {
                U16 thermalThrottle : 1;
                U16 lockedUp : 1;
                U16 serviceable : 1;
                U16 onboard : 1;
                U16 reserved : 12;
            } status;
            U8 reserved1[14];
        } ssmFlashSmart;
        U8 pad[24];
    };
};
TZ_CHECK_SIZE(TZ_PD_SMART_INFO, 32);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, mediaType, 4);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, reserved, 5);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart, 8);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, pad, 8);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.temperatureWarningThreshold, 9);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.temperatureErrorThreshold, 10);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.lifeCurveStatus, 11);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.lifeLeft, 12);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.lifeLeftWarningThreshold, 13);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.lifeLeftErrorThreshold, 14);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.lifeLeftPrecision, 15);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.status, 16);
TZ_CHECK_OFF(TZ_PD_SMART_INFO, ssmFlashSmart.reserved1, 18);

// ---- virtual drives ----
union TZ_LD_ALLOWED_OPS {
    // What may be done with a virtual drive now, one bit each, in all 32 bits. fullFGDisallow (bit
    // 24) is a refusal, so set means not allowed, against the sense of the bits around it.
    U32 w;
    U8 b[4];
    struct {
        U32 startFGI : 1;
        U32 stopFGI : 1;
        U32 startCC : 1;
        U32 stopCC : 1;
        U32 startRecon : 1;
        U32 deleteLD : 1;
        U32 secure : 1;
        U32 enableSnapshot : 1;
        U32 disableSnapshot : 1;
        U32 rollbackPIT : 1;
        U32 createPITView : 1;
        U32 deleteView : 1;
        U32 enableAutoSnapshot : 1;
        U32 disableAutoSnapshot : 1;
        U32 SSCCacheable : 1;
        U32 breakMirror : 1;
        U32 joinMirror : 1;
        U32 suspendCCBGI : 1;
        U32 resumeCCBGI : 1;
        U32 suspendRecon : 1;
        U32 resumeRecon : 1;
        U32 startSecureEraseNonSED : 1;
        U32 stopSecureEraseNonSED : 1;
        U32 forceDeleteLD : 1;
        U32 fullFGDisallow : 1;
        U32 disassociatedSSC : 1;
        U32 disablePI : 1;
        U32 enableHAShare : 1;
        U32 scsiUnmap : 1;
        U32 hideLD : 1;
        U32 unhideLD : 1;
        U32 atomicityChangeable : 1;
    };
};
TZ_CHECK_SIZE(TZ_LD_ALLOWED_OPS, 4);
struct TZ_LD_ALLOWED_OPS_EXT {
    // The 64-bit form of the same mask. Its first word keeps the positions of TZ_LD_ALLOWED_OPS,
    // with the seven snapshot bits 7 to 13 left as reserved1. The second word adds
    // setTransportReady, clearTransportReady and disableLDSetProperty as its bits 0, 2 and 3; the
    // last of these is again a refusal.
    U32 startFGI : 1;
    U32 stopFGI : 1;
    U32 startCC : 1;
    U32 stopCC : 1;
    U32 startRecon : 1;
    U32 deleteLD : 1;
    U32 secure : 1;
    U32 reserved1 : 7;
    U32 SSCCacheable : 1;
    U32 breakMirror : 1;
    U32 joinMirror : 1;
    U32 suspendCCBGI : 1;
    U32 resumeCCBGI : 1;
    U32 suspendRecon : 1;
    U32 resumeRecon : 1;
    U32 startSecureEraseNonSED : 1;
    U32 stopSecureEraseNonSED : 1;
    U32 forceDeleteLD : 1;
    U32 fullFGDisallow : 1;
    U32 disassociatedSSC : 1;
    U32 disablePI : 1;
    U32 enableHAShare : 1;
    U32 scsiUnmap : 1;
    U32 hideLD : 1;
    U32 unhideLD : 1;
    U32 atomicityChangeable : 1;
    U32 setTransportReady : 1;
    U32 reserved2 : 1;
    U32 clearTransportReady : 1;
    U32 disableLDSetProperty : 1;
    U32 reserved : 28;
};
TZ_CHECK_SIZE(TZ_LD_ALLOWED_OPS_EXT, 8);
struct TZ_LD_BBM_LOG {
    // Corrected and uncorrected counts as 64-bit numbers. With the reserve an entry takes 32
    // bytes, the step of the array below.
    U64 numCorrected;
    U64 numUnCorrected;
    U8 rsvd[16];
};
TZ_CHECK_SIZE(TZ_LD_BBM_LOG, 32);
TZ_CHECK_OFF(TZ_LD_BBM_LOG, numUnCorrected, 8);
TZ_CHECK_OFF(TZ_LD_BBM_LOG, rsvd, 16);
// Declared at full length: 8 + 8192 * 32 = 262152 bytes. That is a quarter of a megabyte, which
// does not belong on the stack. sizeof gives this figure whatever count says, and a walk over the
// entries has to end at the smaller of count and 8192.
struct TZ_LD_BBM_LOG_LIST {
    U32 count;
    U32 pad;
    TZ_LD_BBM_LOG bbmLog[8192];
};
TZ_CHECK_SIZE(TZ_LD_BBM_LOG_LIST, 262152);
TZ_CHECK_OFF(TZ_LD_BBM_LOG_LIST, pad, 4);
TZ_CHECK_OFF(TZ_LD_BBM_LOG_LIST, bbmLog, 8);
// One bit per target id: id n is bit n % 8 of byte n / 8.
union TZ_LD_BITMAP {
    // Laid out like TZ_PD_BITMAP but a type of its own, so a map of physical drives cannot be
    // passed or assigned where one of virtual drives is wanted.
    U8 b[32];
    U16 s[16];
    U32 w[8];
    U64 d[4];
};
TZ_CHECK_SIZE(TZ_LD_BITMAP, 32);
union TZ_LD_CACHE_STRUCT {
    // Cache policy flags in one byte, writeBack being 0x01 and allowReadCache 0x40. writeBack,
    // readAhead and both allow bits together give 0x01 + 0x04 + 0x20 + 0x40 = 0x65. b reads or
    // sets them in one step; changing a single policy through b means keeping the other bits.
    struct {
        U8 writeBack : 1;
        U8 writeBackAdaptive : 1;
        U8 readAhead : 1;
        U8 readAheadAdaptive : 1;
        U8 writeCacheBadBbu : 1;
        U8 allowWriteCache : 1;
        U8 allowReadCache : 1;
        U8 reserved : 1;
    };
    U8 b;
};
TZ_CHECK_SIZE(TZ_LD_CACHE_STRUCT, 1);
struct TZ_LD_GUID {
    // Ties a drive reference to its 24-byte identifier. The identifier is binary, so it is to be
    // compared over its full length and not as a string.
    TZ_LD_REF ref;
    U8 guid[24];
    U8 reserved[4];
};
TZ_CHECK_SIZE(TZ_LD_GUID, 32);
TZ_CHECK_OFF(TZ_LD_GUID, guid, 4);
struct TZ_LD_GUID_LIST {
    // n entries take 8 + 32 * n bytes. The array has the same name as the member inside each
    // entry, so the identifier bytes are reached as guid[i].guid.
    U32 size;
    U32 count;
    TZ_LD_GUID guid[1];
};
TZ_CHECK_SIZE(TZ_LD_GUID_LIST, 40);
TZ_CHECK_OFF(TZ_LD_GUID_LIST, guid, 8);
// One point-in-time copy of a logical drive; its view (when it has one) is
// named by the view's own reference.
struct TZ_LD_PIT_INFO {
    // pitRtc is the time that marks this copy; viewRtc and viewLdRef have a meaning when hasView
    // is set. An entry is 88 bytes, which is the step used when several of them follow
    // TZ_LD_SNAPSHOT_ALL_INFO.
    U32 pitRtc;
    U8 pitNum;
    U8 hasView;
    U8 reserved[2];
    U64 usedBlocks;
    U32 viewRtc;
    TZ_LD_REF viewLdRef;
    char description[32];
    U8 reserved2[32];
};
TZ_CHECK_SIZE(TZ_LD_PIT_INFO, 88);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, pitNum, 4);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, hasView, 5);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, usedBlocks, 8);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, viewRtc, 16);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, viewLdRef, 20);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, description, 24);
TZ_CHECK_OFF(TZ_LD_PIT_INFO, reserved2, 56);
// Snapshot state of one logical drive.
struct TZ_LD_SNAPSHOT_INFO {
    // ldRef is the drive itself and repositoryLdRef the one named for its snapshot storage, so the
    // two must not be exchanged. numPITs and numViews also serve as the lengths of the two record
    // runs behind TZ_LD_SNAPSHOT_ALL_INFO.
    TZ_LD_REF ldRef;
    TZ_LD_REF repositoryLdRef;
    U64 repositoryBlocks;
    U64 usedBlocks;
    U8 numPITs;
    U8 numViews;
    U8 maxPITs;
    U8 maxViews;
    // bit 0 autoSnapshot, bit 1 disableAutoDeleteOldestPIT
    U8 flags;
    U8 reserved[3];
    U8 reserved2[248];
};
TZ_CHECK_SIZE(TZ_LD_SNAPSHOT_INFO, 280);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, repositoryLdRef, 4);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, repositoryBlocks, 8);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, usedBlocks, 16);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, numPITs, 24);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, numViews, 25);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, maxPITs, 26);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, maxViews, 27);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, flags, 28);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_INFO, reserved2, 32);
TZ_RAW(TZ_LD_SNAPSHOT_ENABLE_PARAMS, 16);
// Sent with a point-in-time or view creation; the firmware answers the times
// it gave them in the same record.
struct TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS {
    // Serves in both directions: ldRef, description and, for a view, viewLdRef go in, and pitRtc
    // and viewRtc are filled on the way back. The buffer therefore has to be kept until the answer
    // has been read from it.
    TZ_LD_REF ldRef;
    U32 pitRtc;
    U32 viewRtc;
    TZ_LD_REF viewLdRef;
    // bit 0 createView: a view of the new copy under viewLdRef's target id
    U8 flags;
    U8 reserved[7];
    char description[32];
    U8 reserved2[16];
};
TZ_CHECK_SIZE(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, 72);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, pitRtc, 4);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, viewRtc, 8);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, viewLdRef, 12);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, flags, 16);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, description, 24);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS, reserved2, 56);
// The snapshot information of a drive as read: `count` information records
// (the declared record has room for the first); the first record's numPITs
// TZ_LD_PIT_INFO records follow these 288 bytes, then its numViews
// TZ_LD_VIEW_INFO records.
struct TZ_LD_SNAPSHOT_ALL_INFO {
    // A worked walk: with numPITs 2 and numViews 1 the copies lie at 288 and 376, the view at 288
    // + 2 * 88 = 464, and the data ends at 464 + 144 = 608. The place of the views depends on
    // numPITs, so that has to be read first and both counts checked against the length received.
    U32 size;
    U32 count;
    TZ_LD_SNAPSHOT_INFO info[1];
};
TZ_CHECK_SIZE(TZ_LD_SNAPSHOT_ALL_INFO, 288);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_ALL_INFO, count, 4);
TZ_CHECK_OFF(TZ_LD_SNAPSHOT_ALL_INFO, info, 8);
// The two sums give the positions of the counts in the raw reply: info starts at 8 and numPITs
// lies 24 bytes into it, which makes 32, with numViews next at 33. Both offsets are added because
// info is an array and the count sits inside its element.
static_assert(offsetof(TZ_LD_SNAPSHOT_ALL_INFO, info) + offsetof(TZ_LD_SNAPSHOT_INFO, numPITs) == 32,
              "TZ_LD_SNAPSHOT_ALL_INFO numPITs offset");
static_assert(offsetof(TZ_LD_SNAPSHOT_ALL_INFO, info) + offsetof(TZ_LD_SNAPSHOT_INFO, numViews) == 33,
              "TZ_LD_SNAPSHOT_ALL_INFO numViews offset");
struct TZ_LD_TARGETID_LIST {
    // Byte-wide ids begin at the odd offset 11. The declared record has one of them, and a second
    // would already lie on the first byte of targetIdExt, so that member can be used under its
    // name just as long as a single byte id is present.
    U32 size;
    U32 count;
    U8 pad[3];
    U8 targetId[1];
    U16 targetIdExt[2];
};
TZ_CHECK_SIZE(TZ_LD_TARGETID_LIST, 16);
TZ_CHECK_OFF(TZ_LD_TARGETID_LIST, targetId, 11);
TZ_CHECK_OFF(TZ_LD_TARGETID_LIST, targetIdExt, 12);
// Virtual-function affiliation of one logical drive: one policy byte per
// virtual function.
struct TZ_LD_VF_AFFILIATION_ENTRY {
    // Fixed at 32 bytes: 24 policy bytes are there whatever vfCount says, and vfCount, which can
    // express more, has to be limited to 24 when it drives a loop.
    TZ_LD_REF ldRef;
    U8 vfCount;
    U8 reserved[3];
    U8 policy[24];
};
TZ_CHECK_SIZE(TZ_LD_VF_AFFILIATION_ENTRY, 32);
TZ_CHECK_OFF(TZ_LD_VF_AFFILIATION_ENTRY, vfCount, 4);
TZ_CHECK_OFF(TZ_LD_VF_AFFILIATION_ENTRY, policy, 8);
// The affiliation list: this header, then `ldCount` entries from offset 32;
// `size` is the length of the whole list.
struct TZ_LD_VF_AFFILIATION {
    // Unlike the lists that declare one element, this header contains none, so sizeof is the
    // offset of the first entry. Entry i begins at 32 + 32 * i, and a list of five takes 192
    // bytes.
    U32 size;
    U32 ldCount;
    U8 vfCount;
    U8 reserved[23];
};
TZ_CHECK_SIZE(TZ_LD_VF_AFFILIATION, 32);
TZ_CHECK_OFF(TZ_LD_VF_AFFILIATION, ldCount, 4);
TZ_CHECK_OFF(TZ_LD_VF_AFFILIATION, vfCount, 8);
TZ_CHECK_OFF(TZ_LD_VF_AFFILIATION, reserved, 9);
// A view: a logical drive that exposes one point-in-time copy of another.
struct TZ_LD_VIEW_INFO {
    // viewLdRef is the drive that hosts see, sourceLdRef the one it was taken from. viewRtc comes
    // before pitRtc here, the reverse of TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS; as both are U32, a
    // field-by-field copy has to go by name.
    TZ_LD_REF viewLdRef;
    TZ_LD_REF sourceLdRef;
    U32 viewRtc;
    U32 pitRtc;
    U64 size;
    char description[32];
    U8 reserved[88];
};
TZ_CHECK_SIZE(TZ_LD_VIEW_INFO, 144);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, sourceLdRef, 4);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, viewRtc, 8);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, pitRtc, 12);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, size, 16);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, description, 24);
TZ_CHECK_OFF(TZ_LD_VIEW_INFO, reserved, 56);
// The views of the controller: `count` records from offset 8.
struct TZ_LD_VIEW_LIST {
    // The length with three views is 8 + 3 * 144 = 440 bytes, against a sizeof of 152. count has
    // to be checked against the bytes at hand before view is indexed.
    U32 size;
    U32 count;
    TZ_LD_VIEW_INFO view[1];
};
TZ_CHECK_SIZE(TZ_LD_VIEW_LIST, 152);
TZ_CHECK_OFF(TZ_LD_VIEW_LIST, count, 4);
TZ_CHECK_OFF(TZ_LD_VIEW_LIST, view, 8);
TZ_RAW(TZ_SNAPSHOT_SCHEDULE_PROPERTIES, 8);

// The settings of a virtual drive, 32 bytes. The 16-byte name has no byte set aside for a
// terminator, so it needs a bounded copy. The packed bytes are taken apart by shift and mask: a
// cacheBypass of 0x49 means enabledAtomicityType 1, cacheBypassIOSize 2 and cacheBypassMode 2.
// Writing one of them back has to preserve its neighbours.
struct TZ_LD_PROPERTIES {
    TZ_LD_REF ldRef;
    char name[16];
    U8 defaultCachePolicy;
    U8 accessPolicy;
    U8 diskCachePolicy;
    U8 currentCachePolicy;
    U8 noBGI;
    // bit 0 autoSnapshot, 1 disableAutoDeleteOldestPIT, 2 exclusiveAccess,
    // 3 emulationType, 4 scsiUnmapEnabled, 5 forceEmulation, 6 SSCWriteBuferMode
    U8 bits;
    U8 defaultPSPolicy;
    U8 currentPSPolicy;
    // bits 0-1 enabledAtomicityType, 2-4 cacheBypassIOSize, 5-7 cacheBypassMode
    U8 cacheBypass;
    U8 reserved1[3];
};
TZ_CHECK_SIZE(TZ_LD_PROPERTIES, 32);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, name, 4);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, defaultCachePolicy, 20);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, accessPolicy, 21);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, diskCachePolicy, 22);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, currentCachePolicy, 23);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, bits, 25);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, defaultPSPolicy, 26);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, noBGI, 24);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, currentPSPolicy, 27);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, cacheBypass, 28);
TZ_CHECK_OFF(TZ_LD_PROPERTIES, reserved1, 29);

// The shape and condition of a virtual drive, as opposed to the adjustable settings above.
// numDrives and spanDepth are the figures that give sense to the span table in TZ_LD_CONFIG; the
// flags that follow state are a byte each.
struct TZ_LD_PARAMETERS {
    U8 PRL;
    U8 RLQ;
    U8 SRL;
    U8 stripeSize;
    U8 numDrives;
    U8 spanDepth;
    U8 state;
    U8 initState;
    U8 isConsistent;
    U8 isMorphing;
    U8 encryptionType;
    U8 isCachePinned;
    U8 badBlocksExist;
    U8 snapshotEnabled;
    U8 notReady;
    // One byte under two names, as a flag or as a type code. A test for nonzero suits either,
    // while a comparison with 1 is right for a flag but misses other type codes.
    union {
        U8 isSSCD;
        U8 SSCDType;
    };
    U8 powerSavingOptions;
    U8 piType;
    U8 accessPolicyStatus;
    U8 currentAccessPolicy;
    // bit 0 rapidelWBEnabled, 1 ldSmartEnabled, 2 isEPD, 3 scsiUnmapEnabled
    U8 characteristics;
    U8 pad;
    // A 16-bit count with two companion bytes, one for cleared and one for overflow. The count
    // alone cannot show that it has overflowed, so the bytes at 24 and 25 belong to any reading of
    // it.
    U16 rbldErrorCount;
    U8 rbldCounterCleared;
    U8 rbldCounterOverflow;
    U8 rsvd2[6];
};
TZ_CHECK_SIZE(TZ_LD_PARAMETERS, 32);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, isConsistent, 8);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, encryptionType, 10);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, notReady, 14);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, isSSCD, 15);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, piType, 17);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, currentAccessPolicy, 19);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, characteristics, 20);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, rbldErrorCount, 22);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, rbldCounterCleared, 24);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, rsvd2, 26);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, numDrives, 4);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, spanDepth, 5);
TZ_CHECK_OFF(TZ_LD_PARAMETERS, state, 6);

// The piece of one drive array that a virtual drive occupies, as start and length in blocks.
// arrayRef names the array; it is the value found in the arrayRef of the array records, and not an
// index into their table.
struct TZ_SPAN {
    U64 startBlock;
    U64 numBlocks;
    U16 arrayRef;
    U8 stateBits;
    U8 reserved[5];
};
TZ_CHECK_SIZE(TZ_SPAN, 24);
TZ_CHECK_OFF(TZ_SPAN, numBlocks, 8);
TZ_CHECK_OFF(TZ_SPAN, arrayRef, 16);
TZ_CHECK_OFF(TZ_SPAN, stateBits, 18);

struct TZ_LD_CONFIG {
    // Settings, parameters and eight span slots: 32 + 32 + 8 * 24 = 256. Span i lies at 64 + 24 *
    // i. All eight are present in every record, so the slots beyond spanDepth carry nothing to act
    // on.
    TZ_LD_PROPERTIES properties;
    TZ_LD_PARAMETERS params;
    TZ_SPAN span[8];
};
TZ_CHECK_SIZE(TZ_LD_CONFIG, 256);
TZ_CHECK_OFF(TZ_LD_CONFIG, params, 32);
TZ_CHECK_OFF(TZ_LD_CONFIG, span, 64);

// The counterpart of TZ_PD_PROGRESS for virtual drives, with one fixed word for each operation
// between the active and pause masks. It is 36 bytes long, four more than the drive record, so the
// two are not interchangeable.
struct TZ_LD_PROGRESS {
    U32 active;
    // The consistency check and the erase share the word at offset 4, which does not itself tell
    // the two apart.
    union {
        TZ_PROGRESS cc;
        TZ_PROGRESS erase;
    };
    TZ_PROGRESS bgi;
    TZ_PROGRESS fgi;
    TZ_PROGRESS recon;
    TZ_PROGRESS disassociate;
    U32 pause;
    TZ_PROGRESS reserved[2];
};
TZ_CHECK_SIZE(TZ_LD_PROGRESS, 36);
TZ_CHECK_OFF(TZ_LD_PROGRESS, cc, 4);
TZ_CHECK_OFF(TZ_LD_PROGRESS, bgi, 8);
TZ_CHECK_OFF(TZ_LD_PROGRESS, fgi, 12);
TZ_CHECK_OFF(TZ_LD_PROGRESS, recon, 16);
TZ_CHECK_OFF(TZ_LD_PROGRESS, disassociate, 20);
TZ_CHECK_OFF(TZ_LD_PROGRESS, pause, 24);
TZ_CHECK_OFF(TZ_LD_PROGRESS, reserved, 28);

// Everything reported on one virtual drive, 384 bytes. The configuration takes the first 256, so
// the size follows at 256; progress ends at 300, and the page and the allowed operations fill the
// part up to 376.
struct TZ_LD_INFO {
    TZ_LD_CONFIG ldConfig;
    U64 size;
    TZ_LD_PROGRESS progInfo;
    U16 clusterOwnerDeviceId;
    U8 reconstructActive;
    U8 flags; // bit 0 snapshot repository, 1 auto snapshot, 2 peer exclusive, 3 peer no access
    U8 logicalVPDPage83[64];
    // Eight bytes at 368 with two readings. allowedOps covers the first word by bit names;
    // allowedOpsExt gives both words, and the second, at 372, can be reached through it alone. Its
    // bits are those of the upper half of TZ_LD_ALLOWED_OPS_EXT.
    union {
        TZ_LD_ALLOWED_OPS allowedOps;
        U32 allowedOpsExt[2];
    };
    U8 reserved2[8];
};
TZ_CHECK_SIZE(TZ_LD_INFO, 384);
TZ_CHECK_OFF(TZ_LD_INFO, size, 256);
TZ_CHECK_OFF(TZ_LD_INFO, progInfo, 264);
TZ_CHECK_OFF(TZ_LD_INFO, clusterOwnerDeviceId, 300);
TZ_CHECK_OFF(TZ_LD_INFO, reconstructActive, 302);
TZ_CHECK_OFF(TZ_LD_INFO, flags, 303);
TZ_CHECK_OFF(TZ_LD_INFO, logicalVPDPage83, 304);
TZ_CHECK_OFF(TZ_LD_INFO, allowedOps, 368);
TZ_CHECK_OFF(TZ_LD_INFO, reserved2, 376);

// A short line for each virtual drive: reference, state and size in 16 bytes. Three reserved bytes
// place the size on offset 8.
struct TZ_LD_LIST_ENTRY {
    TZ_LD_REF ref;
    U8 state;
    U8 reserved[3];
    U64 size;
};
struct TZ_LD_LIST {
    // A fixed table of 256 entries, 8 + 256 * 16 = 4104 bytes. Entries from ldCount on are unused,
    // and the count, a 32-bit number, has to be held to 256 when it bounds a loop.
    U32 ldCount;
    U32 reserved;
    TZ_LD_LIST_ENTRY ldList[256];
};
TZ_CHECK_SIZE(TZ_LD_LIST_ENTRY, 16);
TZ_CHECK_OFF(TZ_LD_LIST_ENTRY, state, 4);
TZ_CHECK_OFF(TZ_LD_LIST_ENTRY, size, 8);
TZ_CHECK_SIZE(TZ_LD_LIST, 4104);
TZ_CHECK_OFF(TZ_LD_LIST, ldList, 8);

// ---- configuration ----
struct TZ_ARRAY_PD {
    // One member drive of an array. ref carries the sequence number as well as the device id, and
    // enclPd and slot are a byte each, which keeps the entry at 8 bytes.
    TZ_PD_REF ref;
    U16 fwState;
    U8 enclPd;
    U8 slot;
};
struct TZ_ARRAY {
    // The compact form of a drive array: 32 bytes of head, then 32 drive slots of 8 bytes.
    // numDrives says how many slots count; it can express 255, so 32 is the second bound.
    U64 size;
    U8 numDrives;
    U8 reserved;
    U16 arrayRef;
    U8 pad[20];
    TZ_ARRAY_PD pd[32];
};
TZ_CHECK_SIZE(TZ_ARRAY_PD, 8);
TZ_CHECK_OFF(TZ_ARRAY_PD, fwState, 4);
TZ_CHECK_OFF(TZ_ARRAY_PD, enclPd, 6);
TZ_CHECK_OFF(TZ_ARRAY_PD, slot, 7);
TZ_CHECK_SIZE(TZ_ARRAY, 288);
TZ_CHECK_OFF(TZ_ARRAY, numDrives, 8);
TZ_CHECK_OFF(TZ_ARRAY, arrayRef, 10);
TZ_CHECK_OFF(TZ_ARRAY, pd, 32);

struct TZ_ARRAY_EXT_PD {
    // The wider member entry, 16 bytes, with 16-bit enclPd and slot. slot moves from offset 7 to 8
    // and the entry doubles, so code for the compact form misreads this one from the first entry
    // on.
    TZ_PD_REF ref;
    U16 fwState;
    U16 enclPd;
    U16 slot;
    U8 reserved[6];
};
struct TZ_ARRAY_EXT {
    // The extended form, 544 bytes. With numDrives widened to 16 bits, arrayRef lies at 12 instead
    // of 10. The head stays at 32 bytes in both forms, so the drive table starts at the same
    // offset but steps by 16 instead of 8.
    U64 size;
    U16 numDrives;
    U16 reserved;
    U16 arrayRef;
    U8 pad[18];
    TZ_ARRAY_EXT_PD pd[32];
};
TZ_CHECK_SIZE(TZ_ARRAY_EXT_PD, 16);
TZ_CHECK_OFF(TZ_ARRAY_EXT_PD, enclPd, 6);
TZ_CHECK_OFF(TZ_ARRAY_EXT_PD, slot, 8);
TZ_CHECK_SIZE(TZ_ARRAY_EXT, 544);
TZ_CHECK_OFF(TZ_ARRAY_EXT, numDrives, 8);
TZ_CHECK_OFF(TZ_ARRAY_EXT, arrayRef, 12);
TZ_CHECK_OFF(TZ_ARRAY_EXT, pd, 32);

// A type byte held whole, without names for its bits. The union keeps the size at one byte, which
// places spareUsable at offset 5 of TZ_SPARE.
union TZ_SPARE_TYPE {
    U8 type;
};
TZ_CHECK_SIZE(TZ_SPARE_TYPE, 1);

struct TZ_SPARE {
    // A hot spare and the arrays it is tied to. arrayCount entries of arrayRef are in use and 16
    // are present, so the count has to be limited to 16.
    TZ_PD_REF ref;
    TZ_SPARE_TYPE spareType;
    U8 spareUsable;
    U8 reserved;
    U8 arrayCount;
    U16 arrayRef[16];
};
TZ_CHECK_SIZE(TZ_SPARE, 40);
TZ_CHECK_OFF(TZ_SPARE, spareType, 4);
TZ_CHECK_OFF(TZ_SPARE, spareUsable, 5);
TZ_CHECK_OFF(TZ_SPARE, arrayCount, 7);
TZ_CHECK_OFF(TZ_SPARE, arrayRef, 8);

struct TZ_CONFIG_DATA {
    // The whole configuration in one buffer: a 32-byte head, then arrays, virtual drives and
    // spares one run after the other. The head gives a count and an element size for each run. The
    // checks end with array because that is the last run whose start does not depend on a count.
    U32 size;
    U16 arrayCount;
    U16 arraySize;
    U16 logDrvCount;
    U16 logDrvSize;
    U16 sparesCount;
    U16 sparesSize;
    U64 currentSSCSize;
    U8 reserved[8];
    TZ_ARRAY_EXT array[1];
    // ld and spare are at the right place under their names when there is exactly one element in
    // each run before them. Otherwise the start is computed: with 2 arrays of 544 bytes and 3
    // drives of 256, the drives begin at 32 + 2 * 544 = 1120 and the spares at 1120 + 3 * 256 =
    // 1888.
    TZ_LD_CONFIG ld[1];
    TZ_SPARE spare[1];
};
TZ_CHECK_SIZE(TZ_CONFIG_DATA, 872);
TZ_CHECK_OFF(TZ_CONFIG_DATA, arrayCount, 4);
TZ_CHECK_OFF(TZ_CONFIG_DATA, arraySize, 6);
TZ_CHECK_OFF(TZ_CONFIG_DATA, logDrvCount, 8);
TZ_CHECK_OFF(TZ_CONFIG_DATA, logDrvSize, 10);
TZ_CHECK_OFF(TZ_CONFIG_DATA, sparesCount, 12);
TZ_CHECK_OFF(TZ_CONFIG_DATA, sparesSize, 14);
TZ_CHECK_OFF(TZ_CONFIG_DATA, currentSSCSize, 16);
TZ_CHECK_OFF(TZ_CONFIG_DATA, array, 32);

struct TZ_CFG_EPD_PARAMs {
    // Options in a U16 whose widths add up to 16, followed by a reserved U16. TZIEMode takes bits
    // 5 and 6, pinnedCacheDiscardTimerOptions bits 12 and 13. dontFailPDOnError,
    // disablePinnedCache and disableErrorRecovery are negative switches, so zero leaves the
    // behaviour they name in place.
    U16 lowLatencyOptions : 2;
    U16 lowLatencyBadBBU : 1;
    U16 disableErrorRecovery : 1;
    U16 dontFailPDOnError : 1;
    U16 TZIEMode : 2;
    U16 disablePinnedCache : 1;
    U16 exposeMultipath : 1;
    U16 supportXCopy : 1;
    U16 multiInitSupport : 1;
    U16 failPDOnReadME : 1;
    U16 pinnedCacheDiscardTimerOptions : 2;
    U16 reserved : 2;
    U16 reserved2;
};
TZ_CHECK_SIZE(TZ_CFG_EPD_PARAMs, 4);
TZ_CHECK_OFF(TZ_CFG_EPD_PARAMs, reserved2, 2);
// A second spelling of the same type, with a capital S. It is an alias, so values pass freely
// between the two names, and functions cannot be overloaded on them.
typedef TZ_CFG_EPD_PARAMs TZ_CFG_EPD_PARAMS;
struct TZ_AUTO_CFG_PARAMETER {
    // Automatic configuration settings, 16 bytes, with a size and a sequence number at the front.
    U16 size;
    U16 seqNum;
    U16 maxCfgOptions;
    U16 autoCfgOption;
    // EPDParams and the reserved word are the same four bytes, offset 8. Clearing reserved
    // therefore clears every EPD option in one step, and storing another value in it sets options.
    union {
        U32 reserved;
        TZ_CFG_EPD_PARAMs EPDParams;
    };
    // Six flags and ten reserved bits in the U16 at offset 12. Four of the six are worded as
    // supports or requests and two, cannotExecuteOnce and cannotSetAutoR0Mode, as prohibitions, so
    // a zero word does not mean that nothing is possible.
    U16 cannotExecuteOnce : 1;
    U16 autoSecureSED : 1;
    U16 disableSESManagement : 1;
    U16 supportMultiBehaviorMode : 1;
    U16 supportEPDWithAutoConfigOff : 1;
    U16 cannotSetAutoR0Mode : 1;
    U16 rsvd : 10;
    U16 allowedCfgOptions;
};
TZ_CHECK_SIZE(TZ_AUTO_CFG_PARAMETER, 16);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, seqNum, 2);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, maxCfgOptions, 4);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, autoCfgOption, 6);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, reserved, 8);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, EPDParams, 8);
TZ_CHECK_OFF(TZ_AUTO_CFG_PARAMETER, allowedCfgOptions, 14);
struct TZ_CONFIG_ALLOWED_OPS {
    // Whole-configuration operations now open to the caller. disallowForceClearConfig, 0x4, is a
    // prohibition among permissions, so it has to be tested the other way round.
    U32 addConfig : 1;
    U32 clearConfig : 1;
    U32 disallowForceClearConfig : 1;
    U32 makeEPD : 1;
    U32 reserved : 28;
};
TZ_CHECK_SIZE(TZ_CONFIG_ALLOWED_OPS, 4);
// Declared with room for one device id.
struct TZ_CONFIG_SPAN {
    // Picks the drives for a new configuration. pdPerSpan has eight places, as many as
    // TZ_LD_CONFIG has spans. The embedded id list comes last because it is of variable length:
    // with six ids the record takes 16 + (6 + 5) * 2 = 38 bytes, the ids running from offset 26.
    U32 size;
    U32 spanCount;
    U8 pdPerSpan[8];
    TZ_PD_DEVICEID_LIST pdDeviceList;
};
TZ_CHECK_SIZE(TZ_CONFIG_SPAN, 28);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, spanCount, 4);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, pdPerSpan, 8);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, pdDeviceList, 16);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, pdDeviceList.count, 20);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, pdDeviceList.pad, 24);
TZ_CHECK_OFF(TZ_CONFIG_SPAN, pdDeviceList.deviceId, 26);
struct TZ_DDF_HEADER_GUID {
    // Wrapping the 24 bytes in a struct lets an identifier be assigned and kept in arrays as one
    // value. It is as long as the guid of TZ_LD_GUID, and binary in the same way.
    U8 headerGuid[24];
};
TZ_CHECK_SIZE(TZ_DDF_HEADER_GUID, 24);
struct TZ_FOREIGN_CFG_GUIDS {
    // Fixed room for eight identifiers, 4 + 8 * 24 = 196 bytes; count tells how many are filled
    // and must not carry a loop past eight.
    U32 count;
    TZ_DDF_HEADER_GUID ddf[8];
};
TZ_CHECK_SIZE(TZ_FOREIGN_CFG_GUIDS, 196);
TZ_CHECK_OFF(TZ_FOREIGN_CFG_GUIDS, ddf, 4);

// ---- enclosures ----
struct TZ_ENCL_INFO {
    // One enclosure with its element counts and the device ids of its drives. The id table has 64
    // places in every record, so the length stays at 144 and pdCount, which can be larger, needs
    // 64 as a second bound.
    U16 deviceId;
    U8 index;
    U8 slotCount;
    U8 psCount;
    U8 fanCount;
    U8 tempSensorCount;
    U8 alarmCount;
    U8 SIMCount;
    U8 isFault;
    U8 type;
    U8 pdCountSpinup60;
    U8 enclPosition;
    U8 enclConnectorIndex;
    U8 slotOffset;
    U8 pdCount;
    U16 pdId[64];
};
TZ_CHECK_SIZE(TZ_ENCL_INFO, 144);
TZ_CHECK_OFF(TZ_ENCL_INFO, index, 2);
TZ_CHECK_OFF(TZ_ENCL_INFO, slotCount, 3);
TZ_CHECK_OFF(TZ_ENCL_INFO, psCount, 4);
TZ_CHECK_OFF(TZ_ENCL_INFO, fanCount, 5);
TZ_CHECK_OFF(TZ_ENCL_INFO, tempSensorCount, 6);
TZ_CHECK_OFF(TZ_ENCL_INFO, alarmCount, 7);
TZ_CHECK_OFF(TZ_ENCL_INFO, SIMCount, 8);
TZ_CHECK_OFF(TZ_ENCL_INFO, isFault, 9);
TZ_CHECK_OFF(TZ_ENCL_INFO, pdCountSpinup60, 11);
TZ_CHECK_OFF(TZ_ENCL_INFO, type, 10);
TZ_CHECK_OFF(TZ_ENCL_INFO, enclPosition, 12);
TZ_CHECK_OFF(TZ_ENCL_INFO, enclConnectorIndex, 13);
TZ_CHECK_OFF(TZ_ENCL_INFO, slotOffset, 14);
TZ_CHECK_OFF(TZ_ENCL_INFO, pdCount, 15);
TZ_CHECK_OFF(TZ_ENCL_INFO, pdId, 16);

struct TZ_ENCL_LIST {
    // A fixed table: 8 + 32 * 144 = 4616 bytes. Plain indexing works here because each entry has
    // one length, which is not so in the extended list further down.
    U32 count;
    U32 pad;
    TZ_ENCL_INFO encl[32];
};
TZ_CHECK_SIZE(TZ_ENCL_LIST, 4616);
TZ_CHECK_OFF(TZ_ENCL_LIST, encl, 8);

struct TZ_ENCL_INFO_EXT {
    // The record of variable length for enclosures with more drives. sizeOfThisEnclInfo gives its
    // full length and offsetOfPdList the place of the ids, 30 in the declared layout. With 24 ids
    // it needs at least 30 + 2 * 24 = 78 bytes. Several fields lie elsewhere than in TZ_ENCL_INFO,
    // deviceId at 6 instead of 0 among them.
    U32 sizeOfThisEnclInfo;
    U16 offsetOfPdList;
    U16 deviceId;
    U16 slotCount;
    U8 index;
    U8 psCount;
    U8 fanCount;
    U8 tempSensorCount;
    U8 alarmCount;
    U8 SIMCount;
    U8 isFault;
    U8 type;
    U8 pdCountSpinup60;
    U8 enclPosition;
    U8 enclConnectorIndex;
    U8 subtype;
    U8 reserved[4];
    U16 slotOffset;
    U16 pdCount;
    U16 pdIdList[1];
};
TZ_CHECK_SIZE(TZ_ENCL_INFO_EXT, 32);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, offsetOfPdList, 4);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, deviceId, 6);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, slotCount, 8);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, index, 10);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, psCount, 11);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, fanCount, 12);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, tempSensorCount, 13);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, alarmCount, 14);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, SIMCount, 15);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, isFault, 16);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, pdCountSpinup60, 18);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, reserved, 22);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, type, 17);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, enclPosition, 19);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, enclConnectorIndex, 20);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, subtype, 21);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, slotOffset, 26);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, pdCount, 28);
TZ_CHECK_OFF(TZ_ENCL_INFO_EXT, pdIdList, 30);

struct TZ_ENCL_LIST_EXT {
    // encl[0] is valid under its name, but encl[1] steps by the declared 32 bytes and not by the
    // real length. To reach the next record, add sizeOfThisEnclInfo to the address of the present
    // one, for count records and within totalSize. A length of zero has to end the walk, or it
    // would stay on the same record.
    U32 totalSize;
    U32 count;
    TZ_ENCL_INFO_EXT encl[1];
};
TZ_CHECK_SIZE(TZ_ENCL_LIST_EXT, 40);
TZ_CHECK_OFF(TZ_ENCL_LIST_EXT, encl, 8);

// ---- events ----
union TZ_EVT_ARG_LD {
    // A virtual drive in an event. targetId is 16 bits wide here, against 8 in TZ_LD_REF. The last
    // byte holds flags and the upper part of the index: isRemote is 0x01, isEPD 0x02, and
    // ldIndexMsb takes bits 2 to 6. ldIndex 0x2C with ldIndexMsb 1 stands for 256 + 44 = 300.
    struct {
        U16 targetId;
        U8 ldIndex;
        union {
            U8 flags;
            struct {
                U8 isRemote : 1;
                U8 isEPD : 1;
                U8 ldIndexMsb : 5;
                U8 reserved : 1;
            };
        };
    };
    U32 w;
};
union TZ_EVT_ARG_PD {
    // A physical drive in an event, four bytes. The byte at 2 has three names and the byte at 3
    // has two; the union does not record which reading applies. As enclDeviceId the byte holds the
    // low part, the rest being in an enclDeviceIdMsb field of the event.
    struct {
        U16 deviceId;
        union {
            U8 enclIndex;
            U8 enclDeviceId;
            U8 enclPosition;
        };
        union {
            U8 slotNumber;
            U8 enclConnectorIndex;
        };
    };
    U32 w;
};
union TZ_EVT_ARG_PD_EXT {
    // Adds a box number to a drive argument. The validity bit is the lowest and the number takes
    // the seven above it: b of 0x0B means valid and box 5. With isValid clear the number is not to
    // be shown, even if it is nonzero.
    struct {
        U8 isValid : 1;
        U8 boxNumber : 7;
    };
    U8 b;
};
union TZ_EVT_CLASS_LOCALE {
    // Locale and class in one word, the class in the top byte. eventClass is signed, so
    // comparisons of severity have to be made on the S8: taking it as w >> 24 from the unsigned
    // word would turn a class of -1 into 255 and rank it highest.
    struct {
        U16 locale;
        union {
            U8 oobLocale;
            U8 reserved;
        };
        S8 eventClass;
    };
    U32 w;
};
// The checks of the four argument unions stand together after the last of them. They matter more
// than their few bytes suggest, since the events embed these unions at dozens of asserted offsets.
TZ_CHECK_OFF(TZ_EVT_ARG_LD, ldIndex, 2);
TZ_CHECK_OFF(TZ_EVT_ARG_LD, flags, 3);
TZ_CHECK_OFF(TZ_EVT_ARG_PD, enclIndex, 2);
TZ_CHECK_OFF(TZ_EVT_ARG_PD, slotNumber, 3);
TZ_CHECK_OFF(TZ_EVT_CLASS_LOCALE, oobLocale, 2);
TZ_CHECK_OFF(TZ_EVT_CLASS_LOCALE, eventClass, 3);
TZ_CHECK_SIZE(TZ_EVT_ARG_LD, 4);
TZ_CHECK_SIZE(TZ_EVT_ARG_PD, 4);
TZ_CHECK_SIZE(TZ_EVT_ARG_PD_EXT, 1);
TZ_CHECK_SIZE(TZ_EVT_CLASS_LOCALE, 4);
struct TZ_SAS_CONNECTOR_INFO {
    // One connector, 20 bytes. The four single bytes at the front leave the name at offset 4; it
    // may use all 16 characters, so no terminator can be relied on.
    U8 location;
    U8 quadPhyMap[2];
    U8 sasMuxIndex;
    char name[16];
};
TZ_CHECK_SIZE(TZ_SAS_CONNECTOR_INFO, 20);
TZ_CHECK_OFF(TZ_SAS_CONNECTOR_INFO, quadPhyMap, 1);
TZ_CHECK_OFF(TZ_SAS_CONNECTOR_INFO, sasMuxIndex, 3);
TZ_CHECK_OFF(TZ_SAS_CONNECTOR_INFO, name, 4);
// `policy` holds ldVfCount bytes (the declared record has room for one);
// `size` is the length of the whole map.
struct TZ_LD_VF_MAP {
    // With 8 virtual functions the map takes 15 + 8 = 23 bytes, the policies starting at the odd
    // offset 15. As an event argument it has 96 bytes at its disposal, which leaves room for 81
    // policy bytes.
    U32 size;
    TZ_LD_REF ref;
    U8 ldVfCount;
    U8 reserved[6];
    U8 policy[1];
};
TZ_CHECK_SIZE(TZ_LD_VF_MAP, 16);
TZ_CHECK_OFF(TZ_LD_VF_MAP, ref, 4);
TZ_CHECK_OFF(TZ_LD_VF_MAP, ldVfCount, 8);
TZ_CHECK_OFF(TZ_LD_VF_MAP, reserved, 9);
TZ_CHECK_OFF(TZ_LD_VF_MAP, policy, 15);
struct TZ_IOV_CTRL_FRU_STATE {
    // Identifies a controller board by a 64-bit id and a 32-bit size; the reserve fills the record
    // to 24 bytes.
    U64 ctrlFruID;
    U32 ctrlFruSize;
    U8 reserved[12];
};
TZ_CHECK_SIZE(TZ_IOV_CTRL_FRU_STATE, 24);
TZ_CHECK_OFF(TZ_IOV_CTRL_FRU_STATE, ctrlFruSize, 8);
TZ_CHECK_OFF(TZ_IOV_CTRL_FRU_STATE, reserved, 12);
struct TZ_EVT_ARG_PD_INFO {
    // Drive identity shortened for the event log: 4 characters of vendor and 10 of serial number,
    // with no place for terminators. A comparison with the full inquiry data can therefore cover
    // no more than these lengths.
    char vendor[4];
    char model[16];
    char serialNumber[10];
    // The unit flag is the lowest bit and the number sits above it: 0x0011 is a capacity of 8 with
    // unitsTB set. The number alone is ambiguous, so both have to be read together.
    U16 unitsTB : 1;
    U16 capacity : 15;
};
TZ_CHECK_SIZE(TZ_EVT_ARG_PD_INFO, 32);
TZ_CHECK_OFF(TZ_EVT_ARG_PD_INFO, model, 4);
TZ_CHECK_OFF(TZ_EVT_ARG_PD_INFO, serialNumber, 20);
struct TZ_EVT_DETAIL {
    // One log entry, 256 bytes: 32 of head, 96 of arguments, 128 of text. The sequence number
    // orders events and the code names the kind. An argument member longer than 96 bytes would
    // push description away from 128, which the checks below report.
    U32 seqNum;
    U32 timeStamp;
    U32 code;
    TZ_EVT_CLASS_LOCALE cl;
    U8 argType;
    // The upper part of an enclosure device id whose low byte is the enclDeviceId of the drive
    // argument. pdPair brings a byte of the same name of its own at 40.
    U8 enclDeviceIdMsb;
    U8 reserved1[14];
    // argType names the valid member.
    union {
        // Fills the 96 argument bytes exactly. The two lengths say how much of cdb and sense
        // counts; being bytes, they can exceed 16 and 64 and have to be limited to those before
        // the data is dumped.
        struct {
            TZ_EVT_ARG_PD pd;
            U8 cdbLength;
            U8 senseLength;
            TZ_EVT_ARG_PD_EXT pdExt;
            U8 reserved;
            U8 cdb[16];
            U8 sense[64];
            U64 sasAddr;
        } cdbSense;
        // Here the drive lies at the start of the arguments. That is so for several of the ld
        // members but not for all, so args.ld is no shortcut for finding the drive of an arbitrary
        // event.
        TZ_EVT_ARG_LD ld;
        struct {
            TZ_EVT_ARG_LD ld;
            U32 count;
        } ldCount;
        // The 64-bit address comes first and puts the drive at offset 40. Reading args.ld for such
        // an event would return the low half of the address as a drive.
        struct {
            U64 lba;
            TZ_EVT_ARG_LD ld;
        } ldLba;
        struct {
            TZ_EVT_ARG_LD ld;
            U32 prevOwner;
            U32 newOwner;
        } ldOwner;
        // Both addresses first, then the virtual drive at 48 and the physical one at 52. pdLbaLd
        // further down has the physical drive in front, so the two orders must not be confused.
        struct {
            U64 ldLba;
            U64 pdLba;
            TZ_EVT_ARG_LD ld;
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_EXT pdExt;
        } ldLbaPdLba;
        // prog carries elapsed seconds in 16 bits, totalElapsedSecs in 32. For operations longer
        // than about 18 hours the second field is the one with enough range.
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_PROGRESS prog;
            U32 totalElapsedSecs;
        } ldProg;
        struct {
            TZ_EVT_ARG_LD ld;
            U32 prevState;
            U32 newState;
        } ldState;
        struct {
            U64 strip;
            TZ_EVT_ARG_LD ld;
        } ldStrip;
        TZ_EVT_ARG_PD pd;
        // The box number follows the other fields, so its place differs by event kind: 36 here, 48
        // in pdErr, 44 in pdState. It has to be read through the member that argType selects.
        struct {
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdPdExt;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 err;
            U64 sasAddr;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdErr;
        struct {
            U64 lba;
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdLba;
        // The physical drive at 40 is followed by the virtual one at 44, which leaves the box
        // number at 48 although it belongs to the physical drive.
        struct {
            U64 lba;
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_LD ld;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdLbaLd;
        struct {
            TZ_EVT_ARG_PD pd;
            TZ_PROGRESS prog;
            U32 totalElapsedSecs;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdProg;
        // The layout of pdPowerState is the same, but the states there are power states, so the
        // numbers of one are not to be looked up in the names of the other.
        struct {
            TZ_EVT_ARG_PD pd;
            U32 prevState;
            U32 newState;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdState;
        struct {
            U16 vendorId;
            U16 deviceId;
            U16 subVendorId;
            U16 subDeviceId;
        } pci;
        U32 rate;
        // Takes all 96 bytes and is followed directly by description. A text of full length has no
        // terminator, and an unbounded read would go on into that text, so the length has to be
        // limited to 96.
        char str[96];
        struct {
            U32 rtc;
            U32 elapsedSeconds;
        } time;
        struct {
            U32 ecar;
            U32 elog;
            char str[64];
        } ecc;
        // The settings before and after a change, complete 32-byte records at 36 and 68. What was
        // changed follows from comparing the two. ldPropPs has the same layout for its own kind of
        // event.
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_LD_PROPERTIES prevProp;
            TZ_LD_PROPERTIES newProp;
        } ldProp;
        struct {
            TZ_EVT_ARG_PD pd;
            TZ_SPARE spare;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdSpare;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 index;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdIndex;
        struct {
            U32 passCount;
            char str[64];
        } diagPass;
        // Differs from diagPass by what stands between the pass count and the text: the offset and
        // the expected and found bytes. The text begins at 44 here and at 36 there.
        struct {
            U32 passCount;
            U32 offset;
            U8 goodData;
            U8 badData;
            U8 reserved[2];
            char str[64];
        } diagFail;
        struct {
            U64 pdLba1;
            U64 pdLba2;
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdLbaLba;
        struct {
            U32 port;
            U32 phy;
        } portPhy;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 ar;
            U32 row;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdMissing;
        TZ_PD_ADDRESS pdAddr;
        struct {
            TZ_PD_ADDRESS pdAddr;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdAddrExt;
        // Three reserved bytes align the map on 36. It then runs to the end of the arguments, 92
        // bytes, which is the upper limit for what count may be used to address.
        struct {
            U8 count;
            U8 reserved[3];
            U8 evtBitmap[92];
        } bitmap;
        TZ_SAS_CONNECTOR_INFO connector;
        // Two drives, the destination before the source. The single enclDeviceIdMsb at 40 comes
        // before the two box bytes, which keep the order of the drives: destination at 41, source
        // at 42.
        struct {
            TZ_EVT_ARG_PD destPd;
            TZ_EVT_ARG_PD srcPd;
            U8 enclDeviceIdMsb;
            TZ_EVT_ARG_PD_EXT destPdExt;
            TZ_EVT_ARG_PD_EXT srcPdExt;
        } pdPair;
        struct {
            TZ_EVT_ARG_PD pd;
            char FRU[16];
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdFRU;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 path;
            U64 sasAddr;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdPathInfo;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 prevState;
            U32 newState;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdPowerState;
        U64 genericArg;
        // keyIdLength ends the text, not a terminator: str has 85 places, from offset 43 to the
        // last argument byte, and a longer length would lead into description.
        struct {
            TZ_EVT_ARG_PD pd;
            U32 keyType;
            U8 keyIdLength;
            TZ_EVT_ARG_PD_EXT pdExt;
            U8 reserved;
            char str[85]; // keyIdLength characters
        } keyInfo;
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_EVT_ARG_LD providerLd;
        } ldpair;
        struct {
            TZ_EVT_ARG_LD ld;
            U32 pitRtc;
            U8 autoPit;
            U8 pad[3];
        } ldPiT;
        // The view's time comes before the time of the copy, while ldPiT and ldSnapProg carry the
        // copy's time alone. Both are U32, so an exchange would go unnoticed by the compiler.
        struct {
            TZ_EVT_ARG_LD ld;
            U32 viewRtc;
            U32 pitRtc;
        } ldView;
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_PROGRESS prog;
            U32 pitRtc;
        } ldSnapProg;
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_LD_PROPERTIES prevProp;
            TZ_LD_PROPERTIES newProp;
        } ldPropPs;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 temperature;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdTemp;
        // The level and its two limits are single bytes next to each other; the pad byte keeps the
        // box number at 40, where pdTemp has it as well.
        struct {
            TZ_EVT_ARG_PD pd;
            U8 life;
            U8 warningLevel;
            U8 criticalLevel;
            U8 pad;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdLife;
        U32 mode;
        struct {
            TZ_EVT_ARG_LD ld;
            U32 mode;
            char str[64];
        } ldComp;
        struct {
            TZ_EVT_ARG_PD pd;
            U32 mode;
            char str[64];
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdComp;
        struct {
            // The operation may concern either kind of drive, and the four bytes do not say which.
            // The kind has to be learned from the event before one of the two names is used. The
            // two texts behind it fill the arguments to the last byte.
            union {
                TZ_EVT_ARG_PD pd;
                TZ_EVT_ARG_LD ld;
            };
            char strOp[24];
            char strDr[68];
        } PdLdOpDelay;
        TZ_LD_VF_MAP ldVfMap;
        struct {
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_INFO pdInfo;
            U16 errorRate : 1;
            U16 reserved : 15;
            // Two readings of the same bytes: numErrors lies on badMediaErrCount at 70, and
            // timePeriod on the first two locality bytes at 72. The second view is shorter, so the
            // bytes from 74 on belong to locality alone. The box number stays at 88 under both.
            union {
                struct {
                    U16 badMediaErrCount;
                    U8 locality[16];
                };
                struct {
                    U16 numErrors;
                    U16 timePeriod;
                };
            };
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdDegradedMedia;
        // Four 16-bit measurements, then five 32-bit counters for rising temperature limits from
        // 40 to 56. The counters come in fixed order, so each belongs to the limit in its name.
        struct {
            U16 sCapCapacitance;
            U16 sCapEsr;
            U16 sCapVoltage;
            U16 sCapTemperature;
            U32 over55DegBucketCount;
            U32 over60DegBucketCount;
            U32 over65DegBuccketCount;
            U32 over70DegBucketCount;
            U32 over75DegBucketCount;
        } bbuScapInfo;
        struct {
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_INFO pdInfo;
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdInqInfo;
        U32 autoCfgOption; // a TZ_AUTO_CFG_OPTIONS value
        struct {
            TZ_EVT_ARG_LD ld;
            TZ_EVT_ARG_PD pd;
            TZ_EVT_ARG_PD_EXT pdExt;
        } ldEpd;
        TZ_IOV_CTRL_FRU_STATE fruState;
        // The two counters are single values here, whereas TZ_PD_ERROR_STATS holds tables of 256
        // in which the two kinds share their place.
        struct {
            TZ_EVT_ARG_PD pd;
            U16 driveErrorCounter;
            U16 slotErrorCounter;
            char probableIssue[24];
            TZ_EVT_ARG_PD_EXT pdExt;
        } pdErrorStats;
        struct {
            U16 enclId;
            U16 slotId;
            U8 connectorIndex;
            U8 reserved[3];
        } enclIdSlotIdPair;
        // Raw views, each exactly 96 bytes long (96, 48 * 2, 24 * 4, 12 * 8). They fix the size of
        // the union, and they give code a way to show arguments whose argType it does not know.
        U8 b[96];
        U16 s[48];
        U32 w[24];
        U64 d[12];
    } args;
    char description[128];
};
TZ_CHECK_SIZE(TZ_EVT_DETAIL, 256);
TZ_CHECK_OFF(TZ_EVT_DETAIL, timeStamp, 4);
TZ_CHECK_OFF(TZ_EVT_DETAIL, code, 8);
TZ_CHECK_OFF(TZ_EVT_DETAIL, cl, 12);
TZ_CHECK_OFF(TZ_EVT_DETAIL, argType, 16);
TZ_CHECK_OFF(TZ_EVT_DETAIL, enclDeviceIdMsb, 17);
TZ_CHECK_OFF(TZ_EVT_DETAIL, reserved1, 18);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args, 32);
TZ_CHECK_OFF(TZ_EVT_DETAIL, description, 128);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.cdbLength, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.senseLength, 37);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.pdExt, 38);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.cdb, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.sense, 56);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.cdbSense.sasAddr, 120);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldCount.count, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldLba.ld, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldOwner.prevOwner, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldOwner.newOwner, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldLbaPdLba.pdLba, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldLbaPdLba.ld, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldLbaPdLba.pd, 52);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldLbaPdLba.pdExt, 56);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldProg.prog, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldProg.totalElapsedSecs, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldState.prevState, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldState.newState, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldStrip.ld, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPdExt.pdExt, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErr.err, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErr.sasAddr, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErr.pdExt, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLba.pd, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLba.pdExt, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLd.pd, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLd.ld, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLd.pdExt, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdProg.prog, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdProg.totalElapsedSecs, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdProg.pdExt, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdState.prevState, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdState.newState, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdState.pdExt, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pci.deviceId, 34);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pci.subVendorId, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pci.subDeviceId, 38);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.time.elapsedSeconds, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ecc.elog, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ecc.str, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldProp.prevProp, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldProp.newProp, 68);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdSpare.spare, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdSpare.pdExt, 76);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdIndex.index, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdIndex.pdExt, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagPass.str, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagFail.offset, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagFail.goodData, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagFail.badData, 41);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagFail.reserved, 42);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.diagFail.str, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLba.pdLba2, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLba.pd, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLbaLba.pdExt, 52);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.portPhy.phy, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdMissing.ar, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdMissing.row, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdMissing.pdExt, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdAddrExt.pdExt, 56);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bitmap.reserved, 33);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bitmap.evtBitmap, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPair.srcPd, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPair.enclDeviceIdMsb, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPair.destPdExt, 41);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPair.srcPdExt, 42);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdFRU.FRU, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdFRU.pdExt, 52);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPathInfo.path, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPathInfo.sasAddr, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPathInfo.pdExt, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPowerState.prevState, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPowerState.newState, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdPowerState.pdExt, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.keyInfo.keyType, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.keyInfo.keyIdLength, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.keyInfo.pdExt, 41);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.keyInfo.reserved, 42);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.keyInfo.str, 43);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldpair.providerLd, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldPiT.pitRtc, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldPiT.autoPit, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldPiT.pad, 41);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldView.viewRtc, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldView.pitRtc, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldSnapProg.prog, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldSnapProg.pitRtc, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldPropPs.prevProp, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldPropPs.newProp, 68);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdTemp.temperature, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdTemp.pdExt, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLife.life, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLife.warningLevel, 37);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLife.criticalLevel, 38);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLife.pad, 39);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdLife.pdExt, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldComp.mode, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldComp.str, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdComp.mode, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdComp.str, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdComp.pdExt, 104);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.PdLdOpDelay.strOp, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.PdLdOpDelay.strDr, 60);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.pdInfo, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.badMediaErrCount, 70);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.locality, 72);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.numErrors, 70);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.timePeriod, 72);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdDegradedMedia.pdExt, 88);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.sCapEsr, 34);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.sCapVoltage, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.sCapTemperature, 38);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.over55DegBucketCount, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.over60DegBucketCount, 44);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.over65DegBuccketCount, 48);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.over70DegBucketCount, 52);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.bbuScapInfo.over75DegBucketCount, 56);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdInqInfo.pdInfo, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdInqInfo.pdExt, 68);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldEpd.pd, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.ldEpd.pdExt, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErrorStats.driveErrorCounter, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErrorStats.slotErrorCounter, 38);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErrorStats.probableIssue, 40);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.pdErrorStats.pdExt, 64);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.enclIdSlotIdPair.slotId, 34);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.enclIdSlotIdPair.connectorIndex, 36);
TZ_CHECK_OFF(TZ_EVT_DETAIL, args.enclIdSlotIdPair.reserved, 37);
// Declared with one event; a list of n events takes 8 + 256 * n bytes.
struct TZ_EVT_LIST {
    // Ten events need 8 + 10 * 256 = 2568 bytes. When fewer come back than asked for, count tells
    // how far the array is filled, and the entries behind it are not to be read.
    U32 count;
    U32 reserved;
    TZ_EVT_DETAIL event[1];
};
TZ_CHECK_SIZE(TZ_EVT_LIST, 264);
TZ_CHECK_OFF(TZ_EVT_LIST, reserved, 4);
TZ_CHECK_OFF(TZ_EVT_LIST, event, 8);
struct TZ_EVT_LOG_INFO {
    // Five positions in the event log, given as sequence numbers and not as times or offsets. They
    // are the kind of number found in TZ_EVT_DETAIL::seqNum, so an event is placed by comparing
    // against it.
    U32 newestSeqNum;
    U32 oldestSeqNum;
    U32 clearSeqNum;
    U32 shutdownSeqNum;
    U32 bootSeqNum;
};
TZ_CHECK_SIZE(TZ_EVT_LOG_INFO, 20);
TZ_CHECK_OFF(TZ_EVT_LOG_INFO, oldestSeqNum, 4);
TZ_CHECK_OFF(TZ_EVT_LOG_INFO, clearSeqNum, 8);
TZ_CHECK_OFF(TZ_EVT_LOG_INFO, shutdownSeqNum, 12);
TZ_CHECK_OFF(TZ_EVT_LOG_INFO, bootSeqNum, 16);
// The event-log information as the data interface hands it out.
struct EVT_LOG_INFO : TZ_EVT_LOG_INFO {};
// The derived type adds nothing, so its size equals that of the record it is derived from. A
// member added to it would break this check, and with it the use of the type directly on a
// firmware buffer.
TZ_CHECK_SIZE(EVT_LOG_INFO, 20);

// ---- battery and cache protection ----
struct TZ_BBU_CAPACITY_INFO {
    // Eleven 16-bit readings of the battery gauge and a reserve up to 48 bytes. remainingCapacity
    // and fullChargeCapacity are the pair from which a charge level can be worked out;
    // fullChargeCapacity has to be tested for zero before it is used as a divisor.
    U16 relativeStateOfCharge;
    U16 absoluteStateOfCharge;
    U16 remainingCapacity;
    U16 fullChargeCapacity;
    U16 runTimeToEmpty;
    U16 averageTimeToEmpty;
    U16 averageTimeToFull;
    U16 cycleCount;
    U16 maxError;
    U16 remainingCapacityAlarm;
    U16 reminingTimeAlarm;
    U8 reserved[26];
};
TZ_CHECK_SIZE(TZ_BBU_CAPACITY_INFO, 48);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, absoluteStateOfCharge, 2);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, remainingCapacity, 4);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, fullChargeCapacity, 6);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, runTimeToEmpty, 8);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, averageTimeToEmpty, 10);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, averageTimeToFull, 12);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, cycleCount, 14);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, maxError, 16);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, remainingCapacityAlarm, 18);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, reminingTimeAlarm, 20);
TZ_CHECK_OFF(TZ_BBU_CAPACITY_INFO, reserved, 22);
struct TZ_BBU_DESIGN_INFO {
    // Day and month occupy the same bits as in TZ_MFC_DATE, 0 to 4 and 5 to 8, but the year has 16
    // bits instead of 7 and the whole takes four bytes. The two types need separate decoding, and
    // one must not be copied over the other.
    struct {
        U32 day : 5;
        U32 month : 4;
        U32 year : 16;
        U32 reserved : 7;
    } mfgDate;
    U16 designCapacity;
    U16 designVoltage;
    U16 specificationInfo;
    U16 serialNumber;
    U16 packStatConfiguration;
    // From here the texts and byte blocks run without gaps, which leaves mfgData at 39 and
    // moduleVersion at 49. As byte arrays they need no alignment. None of them has a terminator of
    // its own.
    U8 mfgName[12];
    U8 deviceName[8];
    U8 deviceChemistry[5];
    U8 mfgData[8];
    U8 bbuMode;
    U8 transparentLearns;
    U8 moduleVersion[8];
    U8 appData;
    U8 reserved[6];
};
TZ_CHECK_SIZE(TZ_BBU_DESIGN_INFO, 64);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, designCapacity, 4);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, designVoltage, 6);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, specificationInfo, 8);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, serialNumber, 10);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, packStatConfiguration, 12);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, mfgName, 14);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, deviceName, 26);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, deviceChemistry, 34);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, mfgData, 39);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, bbuMode, 47);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, transparentLearns, 48);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, moduleVersion, 49);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, appData, 57);
TZ_CHECK_OFF(TZ_BBU_DESIGN_INFO, reserved, 58);
union TZ_BBU_FW_STATUS {
    // The bits mix conditions with faults: chargeActive alone makes w 0x08 and learnCycleActive
    // makes it 0x40, neither of which is an error. Code that looks for trouble has to pick its
    // bits, replacePack being 0x400, and not test w for zero.
    U32 w;
    struct {
        U32 packMissing : 1;
        U32 voltageLow : 1;
        U32 temperatureHigh : 1;
        U32 chargeActive : 1;
        U32 dischargeActive : 1;
        U32 learnCycleRequested : 1;
        U32 learnCycleActive : 1;
        U32 learnCycleFailed : 1;
        U32 learnCycleTimeout : 1;
        U32 i2cErrorsDetected : 1;
        U32 replacePack : 1;
        U32 remainingCapacityLow : 1;
        U32 periodicLearnRequired : 1;
        U32 transparentLearn : 1;
        U32 noSpace : 1;
        U32 predictiveFailure : 1;
        U32 fwStatusBit16 : 1;
        U32 microcodeUpdateReqd : 1;
        U32 veltroDisabled : 1;
        U32 batteryCableFailure : 1;
        U32 reserved : 12;
    } tzBbuFwStatus;
};
union TZ_BBU_GAS_GUAGE_STATUS {
    // The low four bits are an error number, not flags; the bits above them are states and alarms.
    // 0x00C0 means discharging and initialized, a normal condition. The type and its inner member
    // spell the same word differently, and code has to follow each as written.
    U16 s;
    struct {
        U16 error : 4;
        U16 fullyDischarged : 1;
        U16 fullyCharged : 1;
        U16 discharging : 1;
        U16 initialized : 1;
        U16 remainingTimeAlarm : 1;
        U16 remainingCapacityAlarm : 1;
        U16 reserved1 : 1;
        U16 terminateDischargeAlarm : 1;
        U16 overTemperatureAlarm : 1;
        U16 reserved2 : 1;
        U16 terminateChargeAlarm : 1;
        U16 overchargedAlarm : 1;
    } tzBbuGasGaugeStatus;
};
TZ_CHECK_SIZE(TZ_BBU_FW_STATUS, 4);
TZ_CHECK_SIZE(TZ_BBU_GAS_GUAGE_STATUS, 2);
// One operating mode a battery can be set to. Only the lowest bit of the U16 at offset 4 has a
// name; with the reserved word the record comes to 8 bytes.
struct TZ_BBU_MODE {
    U8 bbuModeId;
    U8 retentionTime;
    U8 serviceLife;
    U8 temperature;
    U16 transparentLearn : 1;
    U16 reserved : 15;
    U16 pad;
};
TZ_CHECK_SIZE(TZ_BBU_MODE, 8);
TZ_CHECK_OFF(TZ_BBU_MODE, retentionTime, 1);
TZ_CHECK_OFF(TZ_BBU_MODE, serviceLife, 2);
TZ_CHECK_OFF(TZ_BBU_MODE, temperature, 3);
TZ_CHECK_OFF(TZ_BBU_MODE, pad, 6);
// Declared with one entry; the firmware returns count of them.
struct TZ_BBU_MODE_LIST {
    // The modes start at 4, directly behind the count, so n of them take 4 + 8 * n bytes. There is
    // no size field, and the buffer length is the second bound for the walk.
    U32 count;
    TZ_BBU_MODE modes[1];
};
TZ_CHECK_SIZE(TZ_BBU_MODE_LIST, 12);
TZ_CHECK_OFF(TZ_BBU_MODE_LIST, modes, 4);
struct TZ_BBU_PROPERTIES {
    // Learn-cycle settings mixed with reported times: the period, delay and modes can be chosen,
    // while lastSuccessfulLearnTime records what has happened. Reading the record, changing one
    // field and writing it back keeps the others.
    U32 autoLearnPeriod;
    U32 nextLearnTime;
    U8 learnDelayInterval;
    U8 autoLearnMode;
    U8 bbuMode;
    U8 reserved1;
    U32 lastSuccessfulLearnTime;
    U8 reserved[16];
};
TZ_CHECK_SIZE(TZ_BBU_PROPERTIES, 32);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, nextLearnTime, 4);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, learnDelayInterval, 8);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, autoLearnMode, 9);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, bbuMode, 10);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, reserved1, 11);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, lastSuccessfulLearnTime, 12);
TZ_CHECK_OFF(TZ_BBU_PROPERTIES, reserved, 16);
struct TZ_BBU_STATE {
    // The status tail of one battery kind. Its first two fields, the gauge word and the relative
    // charge, lie at the same offsets as in TZ_IBBU_STATE, but from offset 4 on the two differ.
    TZ_BBU_GAS_GUAGE_STATUS gasGuageStatus;
    U16 relativeStateOfCharge;
    U16 chargerStatus;
    U16 remainingCapacity;
    U16 fullChargeCapacity;
    U8 isSOHGood;
    U8 autoLearnModeSupport;
    U32 badBlockCount;
    U8 reserved[16];
};
TZ_CHECK_SIZE(TZ_BBU_STATE, 32);
TZ_CHECK_OFF(TZ_BBU_STATE, relativeStateOfCharge, 2);
TZ_CHECK_OFF(TZ_BBU_STATE, chargerStatus, 4);
TZ_CHECK_OFF(TZ_BBU_STATE, remainingCapacity, 6);
TZ_CHECK_OFF(TZ_BBU_STATE, fullChargeCapacity, 8);
TZ_CHECK_OFF(TZ_BBU_STATE, isSOHGood, 10);
TZ_CHECK_OFF(TZ_BBU_STATE, autoLearnModeSupport, 11);
TZ_CHECK_OFF(TZ_BBU_STATE, badBlockCount, 12);
TZ_CHECK_OFF(TZ_BBU_STATE, reserved, 16);
struct TZ_IBBU_STATE {
    TZ_BBU_GAS_GUAGE_STATUS gasGuageStatus;
    U16 relativeStateOfCharge;
    // The charger's state in four bytes, in three forms for different chargers. In the last one
    // charging is 0x1 and fault 0x2 of the first word. The forms have the same length, so
    // chargingCurrent stays at 8 whichever applies.
    union {
        struct {
            U16 chargerSystemState;
            U16 chargerSystemCtrl;
        } tzIbbuCharger;
        struct {
            U16 SarnetchargerStatus;
            U16 pad;
        } tzItbbu3Charger;
        struct {
            U16 charging : 1;
            U16 fault : 1;
            U16 reserved : 14;
            U16 pad;
        } tzIbbu08ChargerStatus;
    };
    U16 chargingCurrent;
    U16 absoluteStateOfCharge;
    U16 maxError;
    U8 retentionTime;
    U8 pad1;
    U8 reserved[16];
};
TZ_CHECK_SIZE(TZ_IBBU_STATE, 32);
TZ_CHECK_OFF(TZ_IBBU_STATE, relativeStateOfCharge, 2);
TZ_CHECK_OFF(TZ_IBBU_STATE, tzIbbuCharger, 4);
TZ_CHECK_OFF(TZ_IBBU_STATE, tzIbbuCharger.chargerSystemCtrl, 6);
TZ_CHECK_OFF(TZ_IBBU_STATE, tzItbbu3Charger.pad, 6);
TZ_CHECK_OFF(TZ_IBBU_STATE, tzIbbu08ChargerStatus.pad, 6);
TZ_CHECK_OFF(TZ_IBBU_STATE, chargingCurrent, 8);
TZ_CHECK_OFF(TZ_IBBU_STATE, absoluteStateOfCharge, 10);
TZ_CHECK_OFF(TZ_IBBU_STATE, maxError, 12);
TZ_CHECK_OFF(TZ_IBBU_STATE, retentionTime, 14);
TZ_CHECK_OFF(TZ_IBBU_STATE, pad1, 15);
TZ_CHECK_OFF(TZ_IBBU_STATE, reserved, 16);
struct TZ_TMMC_STATE {
    // packEnergy is the low byte of a value whose upper byte is packEnergyMSB at offset 3; 0x2C
    // and 0x01 make 300. capacitance and the reserve figure lie between them, so the value has to
    // be put together from two bytes and cannot be read as one word.
    U8 packEnergy;
    U8 capacitance;
    U8 remainingReserveSpace;
    U8 packEnergyMSB;
    U8 reserved[28];
};
TZ_CHECK_SIZE(TZ_TMMC_STATE, 32);
TZ_CHECK_OFF(TZ_TMMC_STATE, capacitance, 1);
TZ_CHECK_OFF(TZ_TMMC_STATE, remainingReserveSpace, 2);
TZ_CHECK_OFF(TZ_TMMC_STATE, packEnergyMSB, 3);
TZ_CHECK_OFF(TZ_TMMC_STATE, reserved, 4);
// Three battery kinds in the same 32 bytes. Nothing in here says which applies, so the type has to
// be looked at first: read as bbu, the packEnergy and capacitance bytes of a tmmc record would
// pass for gauge status flags.
union TZ_BBU_STATUS_DETAIL {
    TZ_BBU_STATE bbu;
    TZ_IBBU_STATE ibbu;
    TZ_TMMC_STATE tmmc;
    U8 raw[32];
};
TZ_CHECK_SIZE(TZ_BBU_STATUS_DETAIL, 32);
// 32 bytes common to the battery kinds and 32 that depend on the kind. batteryType has the width
// of TZ_BBU_TYPE, whose names match the members of detail, and it comes before everything that
// needs it.
struct TZ_BBU_STATUS {
    U8 batteryType;
    U8 subType;
    U16 voltage;
    // Signed, unlike the fields around it, because current flows both ways. A value of -250 is
    // stored as 0xFF06; read as unsigned it would appear as 65286.
    int16_t current;
    U16 temperature;
    TZ_BBU_FW_STATUS fwStatus;
    U8 bits; // bit 0 vpdSupported
    U8 pad[19];
    TZ_BBU_STATUS_DETAIL detail;
};
TZ_CHECK_SIZE(TZ_BBU_STATUS, 64);
TZ_CHECK_OFF(TZ_BBU_STATUS, subType, 1);
TZ_CHECK_OFF(TZ_BBU_STATUS, voltage, 2);
TZ_CHECK_OFF(TZ_BBU_STATUS, current, 4);
TZ_CHECK_OFF(TZ_BBU_STATUS, temperature, 6);
TZ_CHECK_OFF(TZ_BBU_STATUS, fwStatus, 8);
TZ_CHECK_OFF(TZ_BBU_STATUS, bits, 12);
TZ_CHECK_OFF(TZ_BBU_STATUS, detail, 32);

enum TZ_BBU_TYPE : U8 {
    // Zero stands for no battery, so a status record that was cleared and not filled reads as a
    // controller without one. The enum is a single byte, while the batteryType of
    // TZ_BBU_VPD_INFO_FIXED is 16 bits wide.
    TZ_BBU_TYPE_NO_BATT = 0,
    TZ_BBU_TYPE_IBBU = 1,
    TZ_BBU_TYPE_BBU = 2,
    TZ_BBU_TYPE_ZCR_LEGACY = 3,
    TZ_BBU_TYPE_Sarnet = 4,
    TZ_BBU_TYPE_Plovik = 5,
    TZ_BBU_TYPE_TMMC = 6,
    TZ_BBU_TYPE_SMARTBATTERY = 7,
};
// Only the leading fields are read; the tail is carried as read.
struct TZ_BBU_VPD_INFO_FIXED {
    // The date in this record is a plain U16 and not bit fields, so it is taken apart by shifting:
    // 0x506F gives day 15, month (0x506F >> 5) & 15 = 3 and year 0x506F >> 9 = 40, counted from
    // 1980. The assembly numbers start at 10 and 21 and have no terminators.
    U16 batteryType;
    U16 PCBversionNo;
    U16 BATversionNo;
    U16 serialNo;
    U16 dateOfMfg; // day bits 0-4, month 5-8, year since 1980 9-15
    U8 pcbAssmNo[11];
    U8 batPackAssmNo[10];
    U8 reserved[33];
};
TZ_CHECK_SIZE(TZ_BBU_VPD_INFO_FIXED, 64);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, PCBversionNo, 2);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, BATversionNo, 4);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, serialNo, 6);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, dateOfMfg, 8);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, pcbAssmNo, 10);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, batPackAssmNo, 21);
TZ_CHECK_OFF(TZ_BBU_VPD_INFO_FIXED, reserved, 31);
// The same 64 bytes as fields or as raw data. raw covers the reserved tail too, which suits code
// that passes the record on unchanged.
union TZ_BBU_VPD_INFO {
    TZ_BBU_VPD_INFO_FIXED fixed;
    U8 raw[64];
};
TZ_CHECK_SIZE(TZ_BBU_VPD_INFO, 64);

// ---- SAS and PCIe ----
struct TZ_PCIE_LANE_CONNECTION {
    // One PCIe lane and what is attached to it. The speeds and the link number are packed into the
    // last word: supported speed in bits 0 to 7, disabled 8, link number 9 to 14, its validity 15,
    // speed control 16 to 23, current speed 24 to 31.
    U64 wwid;
    U16 laneIdentifier;
    U8 currentClkMode : 2;
    U8 deviceType : 4;
    U8 reserved2 : 2;
    U8 connectorIndex;
    U32 supportedLaneSpeed : 8;
    U32 disabled : 1;
    U32 pcieLinkNumber : 6;
    // Has to be tested before pcieLinkNumber is used. Zero is a possible link number, so the
    // number alone cannot express that none is assigned.
    U32 linkNumberValid : 1;
    U32 laneSpeedControl : 8;
    U32 currentSpeed : 8;
};
TZ_CHECK_SIZE(TZ_PCIE_LANE_CONNECTION, 16);
TZ_CHECK_OFF(TZ_PCIE_LANE_CONNECTION, laneIdentifier, 8);
TZ_CHECK_OFF(TZ_PCIE_LANE_CONNECTION, connectorIndex, 11);
struct TZ_PCIE_LANE_CONNECTIONS {
    // Room for 24 lanes in every reply, 8 + 24 * 16 = 392 bytes. count says how many are filled
    // and is to be limited to 24.
    U32 count;
    U32 reserved;
    TZ_PCIE_LANE_CONNECTION lane[24];
};
TZ_CHECK_SIZE(TZ_PCIE_LANE_CONNECTIONS, 392);
TZ_CHECK_OFF(TZ_PCIE_LANE_CONNECTIONS, reserved, 4);
TZ_CHECK_OFF(TZ_PCIE_LANE_CONNECTIONS, lane, 8);
struct TZ_PCIE_LINK_CONFIG_INFO {
    // One way of dividing lanes into links. linkWidths has 16 places, of which linkCount are used;
    // the count sits at 15, so the widths start on offset 16.
    U8 linkConfigIndex;
    U8 startLaneIdentifier;
    U8 disabledOnCSWBitmask;
    U8 reserved[12];
    U8 linkCount;
    U8 linkWidths[16];
};
TZ_CHECK_SIZE(TZ_PCIE_LINK_CONFIG_INFO, 32);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG_INFO, startLaneIdentifier, 1);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG_INFO, disabledOnCSWBitmask, 2);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG_INFO, reserved, 3);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG_INFO, linkCount, 15);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG_INFO, linkWidths, 16);
// Declared with one entry; the firmware returns linkConfigCount of them.
struct TZ_PCIE_LINK_CONFIG {
    // The packed byte fields put the four 8-byte tables at odd offsets, 15, 23, 31 and 39, and the
    // count at 47, so the entries begin at 48. With five configurations the reply takes 48 + 5 *
    // 32 = 208 bytes. Current and pending settings are separate tables, and comparing them shows a
    // change that waits.
    U32 size;
    U32 supportLinkConfig : 3;
    U32 reserved1 : 29;
    U8 reserved2[3];
    U8 cswCount;
    U8 pdbCount;
    U8 pdbPerCSW;
    U8 lanePerPDB;
    U8 currentCSWConfig[8];
    U8 reserved3[8];
    U8 pendingCSWConfig[8];
    U8 reserved4[8];
    U8 linkConfigCount;
    TZ_PCIE_LINK_CONFIG_INFO linkConfigInfo[1];
};
TZ_CHECK_SIZE(TZ_PCIE_LINK_CONFIG, 80);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, reserved2, 8);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, cswCount, 11);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, pdbCount, 12);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, pdbPerCSW, 13);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, lanePerPDB, 14);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, currentCSWConfig, 15);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, reserved3, 23);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, pendingCSWConfig, 31);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, reserved4, 39);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, linkConfigCount, 47);
TZ_CHECK_OFF(TZ_PCIE_LINK_CONFIG, linkConfigInfo, 48);
struct TZ_PCIE_NVME_INIT_ERROR_DEVICE {
    // An NVMe drive that failed to initialise, named by enclosure and slot. The flags share byte
    // 4: repairInProg is 0x01 and isRepairPossible 0x02, so a repair can be both possible and
    // already running.
    U16 enclId;
    U16 slotId;
    U8 repairInProg : 1;
    U8 isRepairPossible : 1;
    U8 reservedFlags : 6;
    U8 errorCode;
    U8 connectorIndex;
    U8 reserved[9];
};
TZ_CHECK_SIZE(TZ_PCIE_NVME_INIT_ERROR_DEVICE, 16);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_DEVICE, slotId, 2);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_DEVICE, errorCode, 5);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_DEVICE, connectorIndex, 6);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_DEVICE, reserved, 7);
// Declared with one entry; the firmware returns count of them.
struct TZ_PCIE_NVME_INIT_ERROR_LIST {
    // The size and the count are 16 bits wide here, where a number of other lists use 32, so a
    // shared list header does not fit. n entries take 16 + 16 * n bytes.
    U16 size;
    U16 count;
    U8 reserved[12];
    TZ_PCIE_NVME_INIT_ERROR_DEVICE nvmeErrorList[1];
};
TZ_CHECK_SIZE(TZ_PCIE_NVME_INIT_ERROR_LIST, 32);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_LIST, count, 2);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_LIST, reserved, 4);
TZ_CHECK_OFF(TZ_PCIE_NVME_INIT_ERROR_LIST, nvmeErrorList, 16);
struct TZ_PCIE_NVME_REPAIR {
    // Names the drive to repair by the same two fields, at the same offsets, as an entry of the
    // error list, so they can be taken over from the entry found there.
    U16 enclId;
    U16 slotId;
    U8 reserved[12];
};
TZ_CHECK_SIZE(TZ_PCIE_NVME_REPAIR, 16);
TZ_CHECK_OFF(TZ_PCIE_NVME_REPAIR, slotId, 2);
TZ_CHECK_OFF(TZ_PCIE_NVME_REPAIR, reserved, 4);
// Declared with one page byte; the page follows the 31-byte request.
struct TZ_SAS_CONFIG_PAGE {
    // Request and reply header for a configuration page. The page starts at the odd offset 31, so
    // its fields are unaligned in the buffer and are best copied out, or read through a packed
    // type. The buffer has to hold 31 bytes plus the page.
    U8 action;
    U8 zmiGenVersion;
    U8 chainOffset;
    U8 function;
    U16 extPageLength;
    U8 extPageType;
    U8 messageFlags;
    U32 messageContext;
    // The request and the answer use these eight bytes differently. iocStatus, the upper half of
    // the first word at offset 14, tells how the access ended and is the thing to look at before
    // the page contents are used.
    union {
        U32 reserved2[2];
        struct {
            U16 reserved3;
            U16 iocStatus;
            U32 reserved4;
        } mrSasConfigStatus;
    };
    U8 pageVersion;
    U8 pageLength;
    U8 pageNumber;
    U8 pageType;
    U32 pageAddress;
    U8 chipIndex;
    U8 pad[2];
    U8 pageBuffer[1];
};
TZ_CHECK_SIZE(TZ_SAS_CONFIG_PAGE, 32);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, zmiGenVersion, 1);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, chainOffset, 2);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, function, 3);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, extPageLength, 4);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, extPageType, 6);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, messageFlags, 7);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, messageContext, 8);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, reserved2, 12);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, mrSasConfigStatus.iocStatus, 14);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageVersion, 20);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageLength, 21);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageNumber, 22);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageType, 23);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageAddress, 24);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, chipIndex, 28);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pad, 29);
TZ_CHECK_OFF(TZ_SAS_CONFIG_PAGE, pageBuffer, 31);
struct TZ_SAS_CONNECTORS {
    // Eight connector slots, 8 + 8 * 20 = 168 bytes; a larger count has to be cut to eight.
    U32 count;
    U32 reserved;
    TZ_SAS_CONNECTOR_INFO connectors[8];
};
TZ_CHECK_SIZE(TZ_SAS_CONNECTORS, 168);
TZ_CHECK_OFF(TZ_SAS_CONNECTORS, reserved, 4);
TZ_CHECK_OFF(TZ_SAS_CONNECTORS, connectors, 8);
struct TZ_SAS_MUX_LIST {
    // Five bytes in all, a length that exists because of the packing; a transfer of the record is
    // five bytes long, not eight. sasMuxCount is bounded by the four modes.
    U8 sasMuxCount;
    U8 sasMuxMode[4];
};
TZ_CHECK_SIZE(TZ_SAS_MUX_LIST, 5);
TZ_CHECK_OFF(TZ_SAS_MUX_LIST, sasMuxMode, 1);
struct TZ_SAS_PHY_CONNECTION {
    // One phy and the device behind it. The roles are single bits of the last word, initiators at
    // 4 to 6 and targets at 7 to 9, and more than one can be set, so they are to be tested one by
    // one and not as a code.
    U64 sasAddr;
    U8 phyIdentifier;
    U8 disableSASLinkSpeedControl : 1;
    U8 reserved1 : 7;
    U8 reserved2;
    U8 connectorIndex;
    U32 deviceType : 3;
    U32 deviceIsSata : 1;
    U32 smpInitiator : 1;
    U32 stpInitiator : 1;
    U32 sspInitiator : 1;
    U32 smpTarget : 1;
    U32 stpTarget : 1;
    U32 sspTarget : 1;
    U32 disabled : 1;
    // The port number takes bits 11 to 16 and so crosses a byte boundary; it has to be read
    // through the field or from the whole word. sasPortNumberValid, bit 17, says whether it
    // counts, since zero is a possible number.
    U32 sasPortNumber : 6;
    U32 sasPortNumberValid : 1;
    U32 linkSpeedControl : 6;
    U32 currentSpeed : 8;
};
TZ_CHECK_SIZE(TZ_SAS_PHY_CONNECTION, 16);
TZ_CHECK_OFF(TZ_SAS_PHY_CONNECTION, phyIdentifier, 8);
TZ_CHECK_OFF(TZ_SAS_PHY_CONNECTION, reserved2, 10);
TZ_CHECK_OFF(TZ_SAS_PHY_CONNECTION, connectorIndex, 11);
struct TZ_SAS_PHY_CONNECTIONS {
    // Laid out like TZ_PCIE_LANE_CONNECTIONS, 24 entries of 16 bytes behind the count, 392 bytes
    // in all. The equal size means that a length check cannot tell the two replies apart.
    U32 count;
    U32 reserved;
    TZ_SAS_PHY_CONNECTION phy[24];
};
TZ_CHECK_SIZE(TZ_SAS_PHY_CONNECTIONS, 392);
TZ_CHECK_OFF(TZ_SAS_PHY_CONNECTIONS, reserved, 4);
TZ_CHECK_OFF(TZ_SAS_PHY_CONNECTIONS, phy, 8);

struct TZ_DPM_HIST_TABLE_INFO {
    // One histogram boundary as a number with its unit. Two boundaries can be compared by value if
    // their units agree; otherwise they have to be converted first.
    U32 value;
    U32 unit;
};
TZ_CHECK_SIZE(TZ_DPM_HIST_TABLE_INFO, 8);
TZ_CHECK_OFF(TZ_DPM_HIST_TABLE_INFO, unit, 4);
// ---- drive performance monitoring ----
struct TZ_DPM_CFG_EXT {
    // The monitoring setup: 64 bytes of head and 100 histogram entries, 864 in all. numHistBin
    // says how many entries count and has to be held to 100.
    U8 started;
    U8 reserved1;
    U16 cmdCount;
    U16 longCmds;
    U16 raFactor;
    U32 tUnits;
    U32 bootTime;
    U16 numHistBin;
    U8 reserved[46];
    TZ_DPM_HIST_TABLE_INFO histInfo[100];
};
TZ_CHECK_SIZE(TZ_DPM_CFG_EXT, 864);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, reserved1, 1);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, cmdCount, 2);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, longCmds, 4);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, raFactor, 6);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, tUnits, 8);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, bootTime, 12);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, numHistBin, 16);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, reserved, 18);
TZ_CHECK_OFF(TZ_DPM_CFG_EXT, histInfo, 64);
struct TZ_DPM_DATA_EXT {
    // Head of one block of monitoring data, 40 bytes. The start and end times are 64-bit numbers
    // on offsets 24 and 32, and the reserved word before them is what puts them there.
    U32 size;
    U8 status;
    U8 reserved1;
    U16 opCode;
    U32 posted;
    U32 dataLen;
    U32 localTime;
    U32 reserved2;
    U64 tStart;
    U64 tEnd;
};
TZ_CHECK_SIZE(TZ_DPM_DATA_EXT, 40);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, status, 4);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, reserved1, 5);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, opCode, 6);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, posted, 8);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, dataLen, 12);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, localTime, 16);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, reserved2, 20);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, tStart, 24);
TZ_CHECK_OFF(TZ_DPM_DATA_EXT, tEnd, 32);
struct TZ_DPM_DATA_EX_EXT {
    // Puts an outer size in front of the data head, which has a size of its own at offset 8. The
    // two fields have the same name and different paths, size and baseInfo.size. The command bytes
    // follow at 48.
    U32 size;
    U8 pad[4];
    TZ_DPM_DATA_EXT baseInfo;
    U8 cmdBytes[32];
};
TZ_CHECK_SIZE(TZ_DPM_DATA_EX_EXT, 80);
TZ_CHECK_OFF(TZ_DPM_DATA_EX_EXT, pad, 4);
TZ_CHECK_OFF(TZ_DPM_DATA_EX_EXT, baseInfo, 8);
TZ_CHECK_OFF(TZ_DPM_DATA_EX_EXT, cmdBytes, 48);
struct TZ_DPM_RUNAVG_EXT {
    // Running averages: the overall rates first, then each rate split into reads and writes. The
    // overall value and its two parts are separate fields, so a consumer that adds all of them
    // would count the load twice.
    U32 iops;
    U32 kBps;
    U32 tResp;
    U32 posted;
    U32 iopsRead;
    U32 iopsWrite;
    U32 kBpsRead;
    U32 kBpsWrite;
    U32 tRespRead;
    U32 tRespWrite;
    U8 reserved[24];
};
TZ_CHECK_SIZE(TZ_DPM_RUNAVG_EXT, 64);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, kBps, 4);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, tResp, 8);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, posted, 12);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, iopsRead, 16);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, iopsWrite, 20);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, kBpsRead, 24);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, kBpsWrite, 28);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, tRespRead, 32);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, tRespWrite, 36);
TZ_CHECK_OFF(TZ_DPM_RUNAVG_EXT, reserved, 40);
struct TZ_DPM_TOTALS_EXT {
    // Totals in 64 bits, unlike the 32-bit averages, so that long running times fit. The Fua
    // figures have their own fields beside the write figures.
    U64 sectorsRead;
    U64 sectorsWritten;
    U64 sectorsWrittenFua;
    U64 numRead;
    U64 numWrite;
    U64 numWriteFua;
    U64 numFlush;
    U8 reserved[72];
};
TZ_CHECK_SIZE(TZ_DPM_TOTALS_EXT, 128);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, sectorsWritten, 8);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, sectorsWrittenFua, 16);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, numRead, 24);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, numWrite, 32);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, numWriteFua, 40);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, numFlush, 48);
TZ_CHECK_OFF(TZ_DPM_TOTALS_EXT, reserved, 56);
struct TZ_DPM_SUMMARY_EXT {
    // The averages, the totals and a reserve, 64 + 128 + 64 = 256 bytes. Both parts are of fixed
    // size, so totals is found at 64 without looking at the averages.
    TZ_DPM_RUNAVG_EXT runAvg;
    TZ_DPM_TOTALS_EXT totals;
    U8 reserved[64];
};
TZ_CHECK_SIZE(TZ_DPM_SUMMARY_EXT, 256);
TZ_CHECK_OFF(TZ_DPM_SUMMARY_EXT, totals, 64);
TZ_CHECK_OFF(TZ_DPM_SUMMARY_EXT, reserved, 192);

// ---- schedules ----
struct TZ_CC_SCHEDULE_PROPERTIES {
    // The schedule of consistency checks in its short form. Excluded drives are a list of 16-bit
    // ids, of which excludeLdCount are used and 64 fit. pad1 fills 132 to 135, so that the 64-bit
    // maps lie on a multiple of 8.
    U8 opMode;
    U8 maxLds;
    U8 reserved;
    U8 excludeLdCount;
    U16 excludedLD[64];
    U32 pad1;
    // One bit for each drive in a single 64-bit word, enough for ids 0 to 63. Higher ids do not
    // fit, and for them the extended record below has 256-bit maps.
    U64 curLdMap;
    U64 lastLdMap;
    U32 nextExec;
    U32 execFreq;
    U32 clearFreq;
    U32 pad2;
};
TZ_CHECK_SIZE(TZ_CC_SCHEDULE_PROPERTIES, 168);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, maxLds, 1);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, reserved, 2);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, excludeLdCount, 3);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, excludedLD, 4);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, pad1, 132);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, curLdMap, 136);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, lastLdMap, 144);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, nextExec, 152);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, execFreq, 156);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, clearFreq, 160);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES, pad2, 164);
struct TZ_CC_SCHEDULE_PROPERTIES_EXT {
    // The extended form. Here the exclusions are a bitmap and not an id list, so going from the
    // short form means setting the bit of each listed id: id 10 becomes bit 2 of
    // excludedLdMap.b[1]. With the list replaced by a map, the record is shorter than the short
    // form, 120 bytes against 168.
    U8 opMode;
    U8 maxLds;
    U8 reserved1;
    U8 excludeLdCount;
    U8 pad[4];
    TZ_LD_BITMAP excludedLdMap;
    TZ_LD_BITMAP curLdMap;
    TZ_LD_BITMAP lastLdMap;
    U32 nextExec;
    U32 execFreq;
    U32 clearFreq;
    U32 reserved2;
};
TZ_CHECK_SIZE(TZ_CC_SCHEDULE_PROPERTIES_EXT, 120);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, maxLds, 1);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, reserved1, 2);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, excludeLdCount, 3);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, pad, 4);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, excludedLdMap, 8);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, curLdMap, 40);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, lastLdMap, 72);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, nextExec, 104);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, execFreq, 108);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, clearFreq, 112);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_PROPERTIES_EXT, reserved2, 116);
struct TZ_CC_SCHEDULE_STATUS {
    // The number of finished drives is spread over two bytes, low part first. One byte ends at 255
    // while the extended maps have room for 256 drives, so both have to be combined: 0x00 and 0x01
    // mean 256.
    U32 numIteration;
    U8 state;
    U8 numLdDone;
    U8 numLdDoneMsb;
    U8 reserved[9];
};
TZ_CHECK_SIZE(TZ_CC_SCHEDULE_STATUS, 16);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_STATUS, state, 4);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_STATUS, numLdDone, 5);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_STATUS, numLdDoneMsb, 6);
TZ_CHECK_OFF(TZ_CC_SCHEDULE_STATUS, reserved, 7);
struct TZ_PR_PROPERTIES {
    // The patrol read schedule. It leaves out virtual drives, by a list of ids, but its progress
    // maps are for physical ones, hence the two kinds of name in one record. The maps follow the
    // list at 132 without a pad, so their 64-bit view d is not aligned here; the byte or word view
    // avoids that.
    U8 opMode;
    U8 maxPD;
    U8 options;
    U8 excludeLdCount;
    U16 excludedLD[64];
    TZ_PD_BITMAP curPdMap;
    TZ_PD_BITMAP lastPdMap;
    U32 nextExec;
    U32 execFreq;
    U32 clearFreq;
};
TZ_CHECK_SIZE(TZ_PR_PROPERTIES, 208);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, maxPD, 1);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, options, 2);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, excludeLdCount, 3);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, excludedLD, 4);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, curPdMap, 132);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, lastPdMap, 164);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, nextExec, 196);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, execFreq, 200);
TZ_CHECK_OFF(TZ_PR_PROPERTIES, clearFreq, 204);
struct TZ_PR_PROPERTIES_EXT {
    // It has the length and the offsets of TZ_CC_SCHEDULE_PROPERTIES_EXT, but the maps at 40 and
    // 72 stand for physical drives. The different bitmap types keep the two apart in the compiler;
    // a raw copy between the records would not.
    U8 opMode;
    U8 maxPD;
    U8 options;
    U8 excludeLdCount;
    U8 pad[4];
    TZ_LD_BITMAP excludedLdMap;
    TZ_PD_BITMAP curPdMap;
    TZ_PD_BITMAP lastPdMap;
    U32 nextExec;
    U32 execFreq;
    U32 clearFreq;
    U32 reserved2;
};
TZ_CHECK_SIZE(TZ_PR_PROPERTIES_EXT, 120);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, maxPD, 1);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, options, 2);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, excludeLdCount, 3);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, pad, 4);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, excludedLdMap, 8);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, curPdMap, 40);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, lastPdMap, 72);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, nextExec, 104);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, execFreq, 108);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, clearFreq, 112);
TZ_CHECK_OFF(TZ_PR_PROPERTIES_EXT, reserved2, 116);
struct TZ_PR_STATUS {
    // Built like TZ_CC_SCHEDULE_STATUS with drives in place of virtual drives; the finished count
    // is again split into a low byte at 5 and a high byte at 6.
    U32 numIteration;
    U8 state;
    U8 numPdDone;
    U8 numPdDoneMsb;
    U8 reserved[9];
};
TZ_CHECK_SIZE(TZ_PR_STATUS, 16);
TZ_CHECK_OFF(TZ_PR_STATUS, state, 4);
TZ_CHECK_OFF(TZ_PR_STATUS, numPdDone, 5);
TZ_CHECK_OFF(TZ_PR_STATUS, numPdDoneMsb, 6);
TZ_CHECK_OFF(TZ_PR_STATUS, reserved, 7);

// ---- diagnostics ----
struct TZ_DIAG_DETAILS {
    // The outcome of one self-test, 72 bytes, with its name as text. The name may use all 64
    // characters, and then the byte behind it is diagTest and not a terminator.
    char testName[64];
    U8 diagTest;
    U8 status;
    U8 reserved1[6];
};
TZ_CHECK_SIZE(TZ_DIAG_DETAILS, 72);
TZ_CHECK_OFF(TZ_DIAG_DETAILS, diagTest, 64);
TZ_CHECK_OFF(TZ_DIAG_DETAILS, status, 65);
TZ_CHECK_OFF(TZ_DIAG_DETAILS, reserved1, 66);
// Declared with one entry; the firmware returns diagCount of them.
struct TZ_DIAG_INFO {
    // A reply with n results takes 8 + 72 * n bytes. diagCount is the bound for the walk, together
    // with the length that was received.
    U32 size;
    U16 diagCount;
    U16 reserved;
    TZ_DIAG_DETAILS diagInfo[1];
};
TZ_CHECK_SIZE(TZ_DIAG_INFO, 80);
TZ_CHECK_OFF(TZ_DIAG_INFO, diagCount, 4);
TZ_CHECK_OFF(TZ_DIAG_INFO, reserved, 6);
TZ_CHECK_OFF(TZ_DIAG_INFO, diagInfo, 8);
struct TZ_DIAG_PHY_LOOPBACK_DETAILS {
    // One phy's loopback result. The disabled bit deserves the first look: the four error counters
    // describe a test, and zeros on a phy that is switched off do not say that it passed.
    U8 disabled : 1;
    U8 reserved1 : 7;
    U8 status;
    U16 negotiatedLinkRate;
    U32 invalidDwordCount;
    U32 runningDisparityErrorCount;
    U32 lossDwordSyncCount;
    U32 phyResetProblemCount;
    U32 reserved2;
};
TZ_CHECK_SIZE(TZ_DIAG_PHY_LOOPBACK_DETAILS, 24);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, status, 1);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, negotiatedLinkRate, 2);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, invalidDwordCount, 4);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, runningDisparityErrorCount, 8);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, lossDwordSyncCount, 12);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, phyResetProblemCount, 16);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK_DETAILS, reserved2, 20);
// Declared with one entry; the firmware returns phyCount of them.
struct TZ_DIAG_PHY_LOOPBACK {
    // A head of 72 bytes with the name and the overall status, then 24 bytes for each phy; eight
    // phys make 72 + 8 * 24 = 264. The status at 68 is for the whole test, that in each entry for
    // one phy.
    U32 size;
    char testName[64];
    U8 status;
    U8 phyCount;
    U16 reserved;
    TZ_DIAG_PHY_LOOPBACK_DETAILS diagPhyLoopbackDetails[1];
};
TZ_CHECK_SIZE(TZ_DIAG_PHY_LOOPBACK, 96);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK, testName, 4);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK, status, 68);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK, phyCount, 69);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK, reserved, 70);
TZ_CHECK_OFF(TZ_DIAG_PHY_LOOPBACK, diagPhyLoopbackDetails, 72);

// ---- logs, traces and dumps ----
struct TZ_DEBUG_INPUTS {
    // A debug command with up to eight 64-bit arguments. argCount says how many are given; it is a
    // byte and must not go above eight, as the array ends at 72 and the reserve follows.
    U32 size;
    U16 debugVar;
    U8 debugOpcode;
    U8 argCount;
    U64 debugArgs[8];
    U8 reserved[8];
};
TZ_CHECK_SIZE(TZ_DEBUG_INPUTS, 80);
TZ_CHECK_OFF(TZ_DEBUG_INPUTS, debugVar, 4);
TZ_CHECK_OFF(TZ_DEBUG_INPUTS, debugOpcode, 6);
TZ_CHECK_OFF(TZ_DEBUG_INPUTS, argCount, 7);
TZ_CHECK_OFF(TZ_DEBUG_INPUTS, debugArgs, 8);
TZ_CHECK_OFF(TZ_DEBUG_INPUTS, reserved, 72);
struct TZ_DEBUG_QUEUE_CONFIG {
    // Describes the debug log queue. The offsets tell where data is written, read and ended, and a
    // write offset below the read offset is possible once the queue has wrapped, so the difference
    // of the two is not always the amount of data. wrapCount is one byte and starts again after
    // 255.
    U32 reserved;
    U32 writeOffset;
    U32 endOffset;
    U32 readOffset;
    U32 queueSize;
    U32 actualSize;
    U32 metaStrRowSize;
    U8 metaStrColumn;
    U8 wrapCount;
    U8 metaStrActiveColumn;
    U8 pad;
    // Five rows of 16 bytes, or 128 bits each, from offset 32. Row r of this table begins at 32 +
    // 16 * r, and the same row of monitorBitmap 80 bytes later.
    U8 logMaskBitmap[5][16];
    U8 monitorBitmap[5][16];
};
TZ_CHECK_SIZE(TZ_DEBUG_QUEUE_CONFIG, 192);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, writeOffset, 4);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, endOffset, 8);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, readOffset, 12);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, queueSize, 16);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, actualSize, 20);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, metaStrRowSize, 24);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, metaStrColumn, 28);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, wrapCount, 29);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, metaStrActiveColumn, 30);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, pad, 31);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, logMaskBitmap, 32);
TZ_CHECK_OFF(TZ_DEBUG_QUEUE_CONFIG, monitorBitmap, 112);
// These three trace records are handled as opaque blocks of 128, 12 and 20 bytes.
TZ_RAW(TZ_RTTRACE_HEADER, 128);
TZ_RAW(TZ_RTT_DATA, 12);
TZ_RAW(TZ_RTT_PARAMS, 20);
// Declared with 4 data bytes; a request carries actualByteCount of them.
struct TZ_SNAPDUMP_DATA {
    // One piece of a snap dump. A piece of 4096 data bytes takes 12 + 4096 = 4108 bytes; sizeof is
    // 16 and already includes four of data. Since a piece can be shorter than asked for, the next
    // offset has to go forward by actualByteCount.
    U32 snapDumpNum;
    U32 actualOffset;
    U32 actualByteCount;
    U8 data[4];
};
TZ_CHECK_SIZE(TZ_SNAPDUMP_DATA, 16);
TZ_CHECK_OFF(TZ_SNAPDUMP_DATA, actualOffset, 4);
TZ_CHECK_OFF(TZ_SNAPDUMP_DATA, actualByteCount, 8);
TZ_CHECK_OFF(TZ_SNAPDUMP_DATA, data, 12);
struct TZ_SNAPDUMP_HDR {
    // What is known of a dump before its data are fetched. snapDumpSizeBytes at 28 is the total
    // that the pieces have to add up to. The number is a byte here and a U32 in TZ_SNAPDUMP_DATA.
    U8 snapDumpNum;
    U8 reserved1[7];
    TZ_TIME_STAMP snapDumpTime;
    U8 snapDumpTriggerType;
    U8 snapDumpDataFormat;
    U8 reserved2[10];
    U32 snapDumpSizeBytes;
};
TZ_CHECK_SIZE(TZ_SNAPDUMP_HDR, 32);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, reserved1, 1);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, snapDumpTime, 8);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, snapDumpTriggerType, 16);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, snapDumpDataFormat, 17);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, reserved2, 18);
TZ_CHECK_OFF(TZ_SNAPDUMP_HDR, snapDumpSizeBytes, 28);
// Declared with one header; the reply carries countOfSnapInfo of them.
struct TZ_SNAPDUMP_INFO {
    // n headers make the reply 8 + 32 * n bytes long. The count is one byte at offset 0; the seven
    // reserved bytes put the first header on 8.
    U8 countOfSnapInfo;
    U8 reserved[7];
    TZ_SNAPDUMP_HDR snapInfo[1];
};
TZ_CHECK_SIZE(TZ_SNAPDUMP_INFO, 40);
TZ_CHECK_OFF(TZ_SNAPDUMP_INFO, reserved, 1);
TZ_CHECK_OFF(TZ_SNAPDUMP_INFO, snapInfo, 8);
struct TZ_SNAPDUMP_PROPERTIES {
    U8 offloadNum;
    U8 maxNumSupported;
    U8 curNumSupported;
    U8 triggerMinNumSecBeforeOcr;
    // Flags in byte 4. isReadOnly, 0x01, concerns the settings as a whole, while the other two
    // name single ones. The group is declared on U8 so that the reserve begins at 5.
    struct {
        U8 isReadOnly : 1;
        U8 disableOffloadNum : 1;
        U8 disablePtb : 1;
        U8 reserved : 5;
    } flags;
    U8 reserved[11];
};
TZ_CHECK_SIZE(TZ_SNAPDUMP_PROPERTIES, 16);
TZ_CHECK_OFF(TZ_SNAPDUMP_PROPERTIES, maxNumSupported, 1);
TZ_CHECK_OFF(TZ_SNAPDUMP_PROPERTIES, curNumSupported, 2);
TZ_CHECK_OFF(TZ_SNAPDUMP_PROPERTIES, triggerMinNumSecBeforeOcr, 3);
TZ_CHECK_OFF(TZ_SNAPDUMP_PROPERTIES, flags, 4);
TZ_CHECK_OFF(TZ_SNAPDUMP_PROPERTIES, reserved, 5);
// Declared with 4 text bytes; a read carries actualByteCount of them.
struct TZ_TTY_DATA {
    // The text is a slice of the log without a terminator, so actualByteCount has to bound both
    // copying and printing. The next read starts at actualOffset plus that count; a count of zero
    // means no progress and has to end the loop.
    U32 actualOffset;
    U32 actualByteCount;
    char data[4];
};
TZ_CHECK_SIZE(TZ_TTY_DATA, 12);
TZ_CHECK_OFF(TZ_TTY_DATA, actualByteCount, 4);
TZ_CHECK_OFF(TZ_TTY_DATA, data, 8);

// ---- other ----
struct TZ_AEC_SETTINGS {
    // Event capture settings and results in one record: state, control, mode and the two filter
    // masks on one side, the captured counts on the other. The host and firmware masks are
    // separate words at 16 and 20.
    U8 state;
    U8 control;
    U8 mode;
    U8 reserved0;
    U32 numEvents;
    U32 numCapturedEvents;
    U32 numCapturedSegments;
    U32 filterMaskHost;
    U32 filterMaskFw;
    U8 reserved[16];
};
TZ_CHECK_SIZE(TZ_AEC_SETTINGS, 40);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, control, 1);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, mode, 2);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, reserved0, 3);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, numEvents, 4);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, numCapturedEvents, 8);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, numCapturedSegments, 12);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, filterMaskHost, 16);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, filterMaskFw, 20);
TZ_CHECK_OFF(TZ_AEC_SETTINGS, reserved, 24);
struct TZ_BIOS_DATA {
    // Boot settings, 64 bytes. bootTargetId is read together with bootDeviceIsPD, which says
    // whether the id belongs to a physical or a virtual drive; the same number may exist in both.
    U16 bootTargetId;
    U8 doNotExpose;
    U8 continueOnError;
    U8 verbose;
    U8 geometry;
    // exposeAllDrives and deviceExposure are one byte under two names, at offset 6. The first
    // reads it as a yes or no, the second as a value, so a test for nonzero and a comparison with
    // 1 can give different answers.
    union {
        U8 exposeAllDrives;
        U8 deviceExposure;
    };
    U8 disableCTO;
    U8 bootDeviceIsPD;
    U8 EKMStatus;
    U8 autoSelectBootLd;
    U8 reserved[52];
    U8 checkSum;
};
TZ_CHECK_SIZE(TZ_BIOS_DATA, 64);
TZ_CHECK_OFF(TZ_BIOS_DATA, doNotExpose, 2);
TZ_CHECK_OFF(TZ_BIOS_DATA, continueOnError, 3);
TZ_CHECK_OFF(TZ_BIOS_DATA, deviceExposure, 6);
TZ_CHECK_OFF(TZ_BIOS_DATA, bootDeviceIsPD, 8);
TZ_CHECK_OFF(TZ_BIOS_DATA, EKMStatus, 9);
TZ_CHECK_OFF(TZ_BIOS_DATA, autoSelectBootLd, 10);
TZ_CHECK_OFF(TZ_BIOS_DATA, checkSum, 63);

enum TZ_BOOT_MODE : U8 {
    // Consecutive one-byte values from 0; a cleared field therefore reads as the first of them.
    // Other values are possible in a byte that comes from the controller, so a switch over them
    // needs a default.
    TZ_BOOT_MODE_USER = 0,
    TZ_BOOT_MODE_COE = 1,
    TZ_BOOT_MODE_HCOE = 2,
    TZ_BOOT_MODE_HSM = 3,
};
TZ_RAW(TZ_ENV_DATA, 1024);
struct TZ_HOST_INFO {
    // Describes the host. A single byte at the front puts both texts on odd offsets, 1 and 17,
    // which does no harm to byte arrays. Neither text has a byte reserved for a terminator.
    U8 pciSlotNumber;
    char hostSerialNumber[16];
    U8 assetTag[32];
    U8 reserved[15];
};
TZ_CHECK_SIZE(TZ_HOST_INFO, 64);
TZ_CHECK_OFF(TZ_HOST_INFO, hostSerialNumber, 1);
TZ_CHECK_OFF(TZ_HOST_INFO, assetTag, 17);
TZ_CHECK_OFF(TZ_HOST_INFO, reserved, 49);
struct TZ_NVCACHE_ERASE_INFO {
    // totalBlockCount has to be tested for zero before the share of bad blocks is worked out from
    // the two 64-bit counts.
    U64 totalBlockCount;
    U64 badBlockCount;
    U8 blockSize;
    U8 reserved[7];
};
TZ_CHECK_SIZE(TZ_NVCACHE_ERASE_INFO, 24);
TZ_CHECK_OFF(TZ_NVCACHE_ERASE_INFO, badBlockCount, 8);
TZ_CHECK_OFF(TZ_NVCACHE_ERASE_INFO, blockSize, 16);
TZ_CHECK_OFF(TZ_NVCACHE_ERASE_INFO, reserved, 17);
struct TZ_PATTERN {
    // A test pattern by short name and description, 16 and 48 characters. If the name fills its
    // field, an unbounded read continues into the description.
    char patName[16];
    char patDesc[48];
};
TZ_CHECK_SIZE(TZ_PATTERN, 64);
TZ_CHECK_OFF(TZ_PATTERN, patDesc, 16);
// Declared with one pattern; the firmware returns count of them.
struct TZ_PATTERN_LIST {
    // Five patterns take 8 + 5 * 64 = 328 bytes; sizeof, 72, covers the first.
    U32 size;
    U32 count;
    TZ_PATTERN patData[1];
};
TZ_CHECK_SIZE(TZ_PATTERN_LIST, 72);
TZ_CHECK_OFF(TZ_PATTERN_LIST, count, 4);
TZ_CHECK_OFF(TZ_PATTERN_LIST, patData, 8);
// Declared with one data byte; the data runs on from byte 7.
struct TZ_RAW_DATA_BUFFER {
    // For 512 bytes of data the buffer is 7 + 512 = 519 bytes long. The data starts at an odd
    // offset, so wider values in it are to be copied out and not read in place.
    U32 size;
    U8 reserved[3];
    U8 data[1];
};
TZ_CHECK_SIZE(TZ_RAW_DATA_BUFFER, 8);
TZ_CHECK_OFF(TZ_RAW_DATA_BUFFER, reserved, 4);
TZ_CHECK_OFF(TZ_RAW_DATA_BUFFER, data, 7);
struct TZ_RECON {
    // Starts a reshaping of a virtual drive. ldRef includes the sequence number, so it names a
    // certain state of the drive. newPd has 32 places in every request, of which newPdCount are
    // meant; those beyond are not part of it.
    TZ_LD_REF ldRef;
    U8 operation;
    U8 newRaidLevel;
    U8 newPdCount;
    // Byte 7 is either the percentage or reserved. Since both names are the same byte, clearing
    // reserved also sets the expansion to zero.
    union {
        U8 percentExpansion;
        U8 reserved;
    };
    TZ_PD_REF newPd[32];
};
TZ_CHECK_SIZE(TZ_RECON, 136);
TZ_CHECK_OFF(TZ_RECON, operation, 4);
TZ_CHECK_OFF(TZ_RECON, newRaidLevel, 5);
TZ_CHECK_OFF(TZ_RECON, newPdCount, 6);
TZ_CHECK_OFF(TZ_RECON, percentExpansion, 7);
TZ_CHECK_OFF(TZ_RECON, newPd, 8);
struct TZ_SC_NVRAM_DATA {
    // Carrier memory in three sections, each opened by a type byte: controller data from typeCtrl
    // at 2, enclosure data from typeEncl at 121, drive data from typeTarget at 153. The sections
    // have fixed places, so a reader goes by offset; the total is 256 bytes.
    U8 recordVersion;
    U8 smartCarrierFwVersion;
    U8 typeCtrl;
    // Why the record was written, one bit for each reason: failure 0x01, predictiveFailure 0x02,
    // driveInstallInfo 0x04. They are bits and not a code, so more than one may be set.
    struct {
        U8 failure : 1;
        U8 predictiveFailure : 1;
        U8 driveInstallInfo : 1;
        U8 reserved : 5;
    } triggerInfo;
    U16 pciRevisionId;
    U16 pciSubsystemId;
    U16 pciSubsystemVendorId;
    // The least significant part comes first, so that the four bytes taken as a little-endian word
    // order versions correctly: major 4, minor 2, unit 1, dev 0 is 0x04020100. For display the
    // fields have to be printed from the last to the first. nvDataVersion follows the same order.
    struct {
        U8 dev;
        U8 unit;
        U8 minor;
        U8 major;
    } controllerFwVersion;
    struct {
        U8 dev;
        U8 unit;
        U8 minor;
        U8 major;
    } nvDataVersion;
    char boardName[16];
    char boardAssembly[16];
    char boardTraceNumber[16];
    // Eight single bytes and not a U64 as in the other records, so the byte order is not settled
    // by the type and has to be known before the two are compared.
    U8 sasAddress[8];
    U8 driveFailureReasonCode;
    U8 deviceDiscoveryStatus;
    U8 reserved[45];
    U8 typeEncl;
    U16 backPlaneId;
    U8 reserved1[29];
    U8 typeTarget;
    char modelNumber[12];
    char firmwareVersion[4];
    char serialNumber[20];
    U8 reserved2[16];
    char controllerPortNumber[2];
    U8 boxNumber;
    U8 bayNumber;
    U8 reserved3[11];
    // Four bytes from the odd offset 221, declared as an array and not as a U32. A number has to
    // be put together from them, and the declaration does not fix the order in which to do so.
    U8 devicePowerOnMinutes[4];
    U8 timeOfFailure[5];
    U8 deviceTemperature;
    U8 smartTripAscq;
    // The sense key and the two codes after it describe the last check condition and belong
    // together. The key is the four-bit value that senseKey() in SenseKey.h extracts, 0x05 being
    // an illegal request; the codes refine it and mean little without it.
    U8 checkConditionSenseKey;
    U8 checkConditionAsc;
    U8 checkConditionAscq;
    U8 reserved4[14];
    // At offset 249 and thus not at the end of the record: six pad bytes follow it up to 256. Code
    // that looks for it in the last byte finds padding.
    U8 checkSum;
    U8 pad2[6];
};
TZ_CHECK_SIZE(TZ_SC_NVRAM_DATA, 256);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, smartCarrierFwVersion, 1);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, typeCtrl, 2);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, triggerInfo, 3);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, pciRevisionId, 4);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, pciSubsystemId, 6);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, pciSubsystemVendorId, 8);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, controllerFwVersion, 10);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, nvDataVersion, 14);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, boardName, 18);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, boardAssembly, 34);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, boardTraceNumber, 50);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, sasAddress, 66);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, driveFailureReasonCode, 74);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, deviceDiscoveryStatus, 75);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, reserved, 76);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, typeEncl, 121);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, backPlaneId, 122);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, reserved1, 124);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, typeTarget, 153);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, modelNumber, 154);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, firmwareVersion, 166);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, serialNumber, 170);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, reserved2, 190);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, controllerPortNumber, 206);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, boxNumber, 208);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, bayNumber, 209);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, reserved3, 210);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, devicePowerOnMinutes, 221);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, timeOfFailure, 225);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, deviceTemperature, 230);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, smartTripAscq, 231);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, checkConditionSenseKey, 232);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, checkConditionAsc, 233);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, checkConditionAscq, 234);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, reserved4, 235);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, checkSum, 249);
TZ_CHECK_OFF(TZ_SC_NVRAM_DATA, pad2, 250);

#pragma pack(pop)
