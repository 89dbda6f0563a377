#pragma once
// Shape shared by the RAID drive processors: registration for controller
// type 7 under one processor id, the drive list of the path and the drive
// names of the status rows.
#include <memory>
#include <string>

#include "ArList.h"
#include "CmdObject.h"
#include "MWCliRootCp.h"
#include "PdData.h"
#include "VdData.h"
#include "UserFile.h"

class FailureMark;
class RaidManager;

namespace drvcmd {
typedef ArrayList<PhysicalDevice *> DriveList;
}

// Helpers of the drive processors.
class DriveCpBase : public MWCliRootCp {
protected:
    // The command object and the controller's RAID manager. Null when
    // either is missing: the command is then answered with -1 and an empty
    // text or `noManagerText`, and `result` holds the answer.
    CmdObject *beginCommand(CpController *cpController, ParsedObject *parsedObject, const char *noManagerText,
                            int &result);
    // The drives of the command's path. False when the selection found
    // none: answered "No drive found!", `result` the selection's result.
    bool selectDrives(CpController *cpController, CmdObject *cmd, drvcmd::DriveList &drives, int &result);
    // The controller's RAID manager, kept in rmPtr_.
    RaidManager *manager(CpController *cpController);
    // The row of a firmware result: "-" and 0, or the firmware text and the
    // result, whose low 8 bits become the status.
    void resultRow(const std::string &name, int result, U8 &status);
    // A validity query of the drive `name` that could not be read
    // (`result` not 0): its failure row, which answers for the reads since
    // `query`, and true; false when it was read.
    bool queryFailed(const FailureMark &query, const std::string &name, int result, U8 &status);
    // A refused drive: the text with code -1; the status becomes 255.
    void refuseRow(const std::string &name, const std::string &text, U8 &status);
    // Records the command status and its text: the given text (replaced by
    // the firmware's description of a failure when it has one), else a text
    // the command already holds, else the firmware's or `failText`.
    int recordStatus(int status, const std::string &description, const std::string &okText,
                     const std::string &failText);
};

template <class Derived, unsigned short Id, class Base = DriveCpBase>
class RaidDriveCp : public Base {
public:
    static Derived *create(unsigned short controllerType) { return controllerType == 7 ? new Derived() : nullptr; }
    static ArrayList<unsigned short> *getSupportedTokenId() {
        ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(1);
        ids->add(Id);
        return ids;
    }
};

namespace drvcmd {

// "/c%d/e%d/s%d", or "/c%d/s%d" for a drive without enclosure.
std::string driveName(PhysicalDevice *pd);
std::string bayName(U16 encl, U8 slot);

// The status of a command as the drive processors keep it: the low 8 bits.
inline int low8(int status) { return status & 0xFF; }

// Whether the option is present.
inline bool has(KeyValueAdapter &kv, U16 token) { return kv.count(token) > 0; }
// The first value of the option, or an empty text.
std::string value(KeyValueAdapter &kv, U16 token);
// The n-th value of the option as the decimal number typed (0 when absent),
// before any cut to the width of its field.
unsigned long long typed(KeyValueAdapter &kv, U16 token, U32 n = 0);

// Reads a bit pattern of 1 to 8 characters "0"/"1"; 1 when too long, 2 when
// another character occurs, else 0 with the value.
int bitPattern(const std::string &text, U8 *out);

// Size text of `blocks` of `blockSize` bytes (0 read as 512), in the units of
// the running edition. KiB are blocks x block size / 1024 for every block
// size, so small segments of large blocks are not shown as 0.
std::string sizeText(U64 blocks, U16 blockSize);

// The text of a row's member (numbers in decimal), or "-" when it has none.
std::string memberText(const json::Object &row, const char *key);

// The topology row of a spare drive (every column "-", "TR" as the drive's
// removal state) with `state`, or with the drive row's state when `state`
// is null; false when the drive's position or row cannot be read.
bool spareTopologyRow(PhysicalDevice *pd, const char *state, json::Object &row);

// Why the EPD or JBOD volume `vd` is not overwritten without force: `hasOs`
// when it holds a user partition, or its own text when its blocks could not
// be read to look; null when it may be.
const char *jbodOsRefusal(VirtualDisk *vd, const char *hasOs);

// Overwrites a secret text and empties it.
void wipe(std::string &text);

// Reads a regular file (a link to one too) of 1 to `limit` bytes, 0 too
// with `allowEmpty`, without waiting on a FIFO; false, with the reason in
// `why`, when it is not one, is larger, or grows while it is read. A failed
// read leaves no bytes behind (files may hold keys).
bool readRegularFile(const std::string &name, size_t limit, std::string &content, FileRefusal *why = nullptr,
                     bool allowEmpty = false);
// Replaces `name` (created with mode 0600 when missing) by `len` bytes
// without following a final link; only a regular file is replaced, and a
// failure leaves it as it was. False on failure.
bool writeRegularFile(const std::string &name, const void *data, size_t len);

} // namespace drvcmd
