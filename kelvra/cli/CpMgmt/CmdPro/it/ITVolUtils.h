#pragma once
// Volume, configuration and foreign-configuration requests of IT and IR
// controllers, and the texts of library statuses.
#include <string>
#include <vector>

#include "TzStructs.h"
#include "ZvLibCmd.h"

class CmdObject;
class CpController;
class MWCliRootCp;
class ParsedObject;
template <typename T>
class ArrayList;

namespace ITUtils {

// Text of a library status; "Invalid data" for one not listed.
std::string getZVErrorString(int status);
// The text of any status: a library status (0x8000 and up) by the library's
// own texts, another by the firmware status table (empty when it has none).
std::string statusText(int status);

int getLdInfo(int ctrlType, U32 ctrlId, U8 targetId, TZ_LD_INFO *out);
// The drives of a logical drive (the record zeroed first).
int getPDsInLd(int ctrlType, U32 ctrlId, U8 targetId, ZV_PD_IN_LD_T *out);
// The user-data block size of a logical drive's first drive whose
// information can be read: 0 when its drive list cannot be read, 512 when
// the drive reports none or no drive can be read.
U32 GetUserDataBlockSizeOfPdInLD(int ctrlType, U32 ctrlId, int targetID);
int deleteLD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum);
int startCCOnVD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum);
int stopCCOnVD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum);
int clearConfiguration(int ctrlType, U32 ctrlId);

// Host-disk map of one volume (forLD) or of all volumes.
const U32 DRIVE_DISTRIBUTION_SIZE = 10804;
const U32 DRIVE_DISTRIBUTION_ENTRY = 36;
const U32 DRIVE_DISTRIBUTION_MAX = 300;
struct DriveMapEntry {
    U32 ldNumber;
    U32 osDriveNumber;
};
// The entries read (count clamped to the 300 the record holds).
int getLdDistributionList(int ctrlType, U32 ctrlId, std::vector<DriveMapEntry> &out, bool forLD, U8 targetId);
// True in `bootable` when a partition of the host disk carries the boot mark.
const U32 PARTITION_INFO_SIZE = 14344;
int getLdPartitionInfo(int ctrlType, U32 ctrlId, U32 osDrvNo, U32 ldNumber, bool &bootable);

// The current configuration: the record read at the buffer's size, then again
// at its own size when larger.
int getConfigDataInfo(int ctrlType, U32 ctrlId, std::vector<U8> &config);

int makeHotspare(int ctrlType, U32 ctrlId, U16 deviceId, U16 seqNum);
int removeHotspare(int ctrlType, U32 ctrlId, U16 deviceId, U16 seqNum);

int getForeignCfgCount(int ctrlType, U32 ctrlId, U16 &count, TZ_FOREIGN_CFG_GUIDS *guids);
int importForeignCfg(int ctrlType, U32 ctrlId, U8 index);
int clearForeignCfg(int ctrlType, U32 ctrlId, U8 index);
// Reads the foreign configuration (cmd 4) or the one after import (cmd 5)
// whole; `out` holds the record.
int readForeignConfigData(int ctrlType, U32 ctrlId, U8 cmd, std::vector<U8> &out);

// The common start of the volume commands: controller information and the
// refusal of a controller without volumes. False when refused (reported).
// The command and its controller's type and library id; null when the
// controller is no IT or IR controller or the command has no attributes.
CmdObject *itCommand(CpController *cpController, ParsedObject *parsedObject, int &ctrlType, U32 &ctrlId);
// A new list holding the one processor id.
ArrayList<unsigned short> *tokenIdList(unsigned short id);

bool ctrlHoldsVolumes(MWCliRootCp &cp, int ctrlType, U32 ctrlId, TZ_CTRL_INFO &info);
// The volumes the command names (not-found rows added). False when the list
// can't be read or the controller has none; that answer is given and its
// status is in `answer`.
bool selectVolumes(MWCliRootCp &cp, CpController *cpController, CmdObject *cmd, ArrayList<unsigned short> &lds,
                   int &answer);

} // namespace ITUtils
