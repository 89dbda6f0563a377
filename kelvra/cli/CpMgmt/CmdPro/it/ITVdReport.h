#pragma once
// Virtual-drive rows and detail reports of IR controllers, the virtual-drive
// table of the controller show commands and the foreign-configuration
// display. Every request goes out with the library controller id.
#include <string>

#include "TzStructs.h"
#include "ZvLibCmd.h"
#include "json/elements.h"

namespace ITUtils {

// The level name of a virtual drive into `raidLevel` (at least 7 bytes); the
// qualifier is only logged.
void getRAIDLevel(U8 PRL, U8 RLQ, U8 spanDepth, U8 numDrvs, char *raidLevel);
// The legend printed under every virtual-drive table.
std::string getLdLegends();
// The row's cache text: read part, write part and I/O part.
std::string ldCacheText(U8 cachePolicy);

// One row of the virtual-drive table (eight members); the size-formatting
// status (0).
int zvGetLdInfo(int ctrlType, U32 ControllerId, TZ_LD_INFO ldInfo, json::Object &objVd);
// The detailed report of one virtual drive: the row under `vdStr`, its
// drives and its properties; the row's status, else the status of the drive
// list or of the first member drive that could not be read.
int zvLdInfoDetail(int ctrlType, U32 ControllerId, TZ_LD_INFO ldInfo, const std::string &vdStr,
                   json::Object &ldDataDetail);

// The virtual-drive table of the controller show commands, added to `out`:
// -1 when the list cannot be read, else the last failed status (0 when none).
// `who` names the caller in the trace lines.
int ldInfoTable(int ctrlType, U32 ctrlId, json::Object &out, const char *who);

// One row of a foreign virtual-drive list (the table row without "Size").
int zvGetForeignLdConfig(int ctrlType, U32 ControllerId, const TZ_LD_CONFIG *ldConfig, json::Object &objVd);
// The virtual drives of a configuration record of `size` bytes and, with
// isAll, its drives and spares; counts beyond the record are cut to it. A
// drive or spare that cannot be read keeps its place with an empty row.
void printForeignConfigData(int ctrlType, U32 ControllerId, const U8 *config, size_t size, json::Object &frgnData,
                            bool isAll);
// Reads the foreign configuration (cmd 4) or the one after import (cmd 5)
// and renders it into frgnData; the library status.
int readForeignConfig(int ctrlType, U32 ControllerId, json::Object &frgnData, U8 cmd, bool isAll);

} // namespace ITUtils
