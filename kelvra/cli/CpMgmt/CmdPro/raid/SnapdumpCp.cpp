/*
 * Serves the show, set, get and delete verbs for a controller's snapdumps. The process method
 * checks the command, sets display_ and confirms that an adapter answers, then hands over to the
 * handler for the verb. Handlers put status rows into arrStat through addRow and property tables
 * into objObj, and leave a closing text in opStat; process passes that text on with the result.
 * Get works in stages: it reads the header list, copies each wanted dump piece by piece into a
 * pending file, and commits the files once the reads have succeeded.
 */
#include "SnapdumpCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "UserFile.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "json/elements.h"

namespace {

// A settings write that ends with this status counts as done; handleSetSnapdump then passes its
// text on through opStat.
const int kRebootRequired = 0x74;
const U32 kLogSize = 32768;
// Each transfer buffer starts with a 12-byte head, so a 32768-byte buffer carries at most 32756
// bytes of dump data.
const U32 kChunkData = kLogSize - 12;
const size_t kHeaderProbe = sizeof(TZ_SNAPDUMP_INFO);

// The lengths are compared first, so "ON " with a trailing blank does not match "ON". The casts to
// unsigned char matter because toupper is undefined for negative char values.
bool equalsIgnoreCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t k = 0; k < n; ++k)
        if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

json::Object propRow(const char *name, const json::UnknownElement &value) {
    json::Object row;
    row["Ctrl_Prop"] = json::String(name);
    row["Value"] = value;
    return row;
}

// Text that does not start with a number gives 0. A value of "-1" wraps to 4294967295, so the
// range checks on savecount and delayocr turn it down.
U32 numberOf(KeyValue *kv) { return static_cast<U32>(std::strtoul(kv->getValue().c_str(), nullptr, 10)); }

// Entry i starts 8 + 32 * i bytes into the list, so entry 2 starts at byte 72. The caller must
// keep i below headerCount, as nothing is checked here. Copying with memcpy avoids reading a
// struct through a byte pointer that may not be aligned for it.
TZ_SNAPDUMP_HDR headerAt(const std::vector<U8> &list, size_t i) {
    TZ_SNAPDUMP_HDR h;
    std::memcpy(&h, list.data() + 8 + 32 * i, sizeof h);
    return h;
}

// Headers the list holds, bounded by the bytes read.
size_t headerCount(const std::vector<U8> &list) {
    // The first byte is the count the controller reports. A count of 5 in a 40-byte list gives
    // room for (40 - 8) / 32 = 1 entry, so 1 is returned.
    size_t count = list.empty() ? 0 : list[0];
    // The size is tested before the subtraction because size_t would wrap to a huge number for a
    // list shorter than 8 bytes.
    size_t room = list.size() < 8 ? 0 : (list.size() - 8) / 32;
    return count < room ? count : room;
}

} // namespace

SnapdumpCp::SnapdumpCp(unsigned short) : display_(0) {}

// Returns a new object for controller type 7 and null for other types. The static list is filled
// on the first call and found filled after that.
SnapdumpCp *SnapdumpCp::create(unsigned short ctrlType) {
    static ArrayList<unsigned short> supportedCtlTypeList(2);
    if (supportedCtlTypeList.getCount() == 0)
        supportedCtlTypeList.add(7);
    for (U16 k = 0; k < supportedCtlTypeList.getCount(); ++k)
        if (supportedCtlTypeList.get(k) == ctrlType)
            return new SnapdumpCp(ctrlType);
    return nullptr;
}

ArrayList<unsigned short> *SnapdumpCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_SNAPDUMP);
    return ids;
}

// Code 0 gives "Success"; any other code, whether -1 or a firmware status, gives "Failed" and is
// kept in ErrCd.
void SnapdumpCp::formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                            json::Object &objStat) {
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Status"] = json::String(retCode != 0 ? "Failed" : "Success");
    objStat["Ctrl_Prop"] = json::String(key);
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(msg);
}

// Relies on display_, which process sets before it calls a handler. The row stays in arrStat until
// process decides, by the result, whether it moves into objObj.
void SnapdumpCp::addRow(const std::string &key, int code, const std::string &msg) {
    json::Object row;
    formOpStat(display_, code, key, msg, row);
    arrStat.Insert(row);
}

// On 0 the adapter pointer is not null. On failure the reason is left in opStat and no row is
// added, so the caller has to pass the text on.
int SnapdumpCp::adapterOf(CpController *cpControllerPtr, Adapter **adp) {
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    if (rm == nullptr) {
        opStat = "Failed to get RAID Manager Instance";
        return -1;
    }
    rmPtr_ = rm;
    *adp = nullptr;
    // A status of 0 with a null pointer is treated as a failure too, which lets callers use the
    // adapter without a test of their own.
    if (rm->getAdapter(adp) != 0 || *adp == nullptr) {
        opStat = "Failed to communicate with the adapter";
        return -1;
    }
    return 0;
}

int SnapdumpCp::handleClearSnapdump(CpController *cpControllerPtr) {
    // Set before the command runs, as this is the closing text when the delete succeeds; process
    // clears it on failure, where a row gives the reason instead.
    opStat = "Snapdump delete";
    DcmdZfiDpParams req(TZ_DCMD_CTRL_SNAPDUMP_CLEAR, 0, 0, 0, nullptr, 0, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

int SnapdumpCp::handleTriggerSnapdump(CpController *cpControllerPtr) {
    opStat = "Download Support Log";
    DcmdZfiDpParams req(TZ_DCMD_CTRL_SNAPDUMP_ONDEMAND, 0, 0, 0, nullptr, 0, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

// The two results are kept apart so that handleGetSnapdump can tell a failed probe, reported with
// code -1, from a failed second read, reported with its own status.
int SnapdumpCp::readHeaders(Adapter *adp, std::vector<U8> &list, int &firstStatus) {
    list.assign(kHeaderProbe, 0);
    firstStatus = adp->getSnapDumpHDR(list.data(), static_cast<U32>(list.size()));
    if (firstStatus != 0)
        return firstStatus;
    const U8 count = list[0];
    // The probe already has room for one header, so a count of 0 or 1 needs no second read.
    if (count <= 1)
        return 0;
    // A count of 3 gives 8 + 32 * 3 = 104 bytes. The second read brings its own count byte, which
    // may differ from the first; headerCount keeps it within this size.
    list.assign(8 + 32 * static_cast<size_t>(count), 0);
    return adp->getSnapDumpHDR(list.data(), static_cast<U32>(list.size()));
}

// Returns -1 when nothing could be shown, 1 when a setting could not be read but the other rows
// are still given, and 0 otherwise.
int SnapdumpCp::handleShowSnapdump(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SnapdumpCp::handleShowSnapdump");
    json::Array arrSucc, arrHDRInfo;
    bool partialErr = false;
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return -1;
    if (!adp->isSnapDumpSupported()) {
        addRow("Show Snapdump", -1, "Snapdump not supported");
        return -1;
    }
    U8 on = 0;
    int st = adp->getEnableSnapDump(&on);
    DEBUG_LOG(4, "SnapdumpCp::handleShowSnapdump snapdump=%d retcode=%d", on, st);
    if (st != 0) {
        addRow("Show Snpadump", st, getfwerrordescription(st));
        partialErr = true;
    } else {
        arrSucc.Insert(propRow("Snapdump", json::String(on ? "ON" : "OFF")));
    }
    // With the feature off, or its state unknown, the answer ends here: settings and stored dumps
    // are read only while it is on.
    if (st == 0 && on) {
        TZ_SNAPDUMP_PROPERTIES props;
        std::memset(&props, 0, sizeof props);
        st = adp->getSnapDumpInfo(&props);
        if (st != 0) {
            // Shown from the zeroed record; the failed read is reported.
            std::memset(&props, 0, sizeof props);
            addRow("Show Snapdump", st, getfwerrordescription(st));
            partialErr = true;
        }
        DEBUG_LOG(
            3, "showsnapdump snapDumpNum=%d, trigSnapdumpMinNumSecBforeOcr=%d, isSnapPropRO=%d disableOffloadNum=%d",
            props.offloadNum, props.triggerMinNumSecBeforeOcr, props.flags.isReadOnly, props.flags.disableOffloadNum);
        // Both branches are wrapped in UnknownElement because a conditional expression needs one
        // common type, and String and Number are different types.
        arrSucc.Insert(propRow("Snapdump Save Count", props.flags.disableOffloadNum
                                                          ? json::UnknownElement(json::String("N/A"))
                                                          : json::UnknownElement(json::Number(props.offloadNum))));
        arrSucc.Insert(propRow("Snapdump Delay OCR", json::Number(props.triggerMinNumSecBeforeOcr)));
        arrSucc.Insert(
            propRow("Snapdump properties", json::String(props.flags.isReadOnly ? "Read-Only" : "Read-Write")));
        if (adp->isSnapDumpPTBToggleSupported())
            arrSucc.Insert(
                propRow("Snapdump Preboot Trace Buffer", json::String(props.flags.disablePtb ? "OFF" : "ON")));
        // The probe buffer starts zeroed, and its first byte feeds the count row whatever the
        // status of the read. The details below need a status of 0.
        std::vector<U8> list(kHeaderProbe, 0);
        st = adp->getSnapDumpHDR(list.data(), static_cast<U32>(list.size()));
        arrSucc.Insert(propRow("Snapdump Current Count", json::Number(list[0])));
        DEBUG_LOG(4, "handleShowSnapdump retcode=%d of getSnapdumpHDR and coutOfHDRs=%d", st, list[0]);
        if (st == 0) {
            const U8 count = list[0];
            if (count > 1) {
                list.assign(8 + 32 * static_cast<size_t>(count), 0);
                // Zeroing the list also wipes the count byte, so headerCount returns 0 and no
                // details are shown, while the count row taken from the probe stays.
                if (adp->getSnapDumpHDR(list.data(), static_cast<U32>(list.size())) != 0)
                    list.assign(list.size(), 0);
            }
            const size_t n = headerCount(list);
            for (size_t i = 0; i < n; ++i) {
                const TZ_SNAPDUMP_HDR h = headerAt(list, i);
                DEBUG_LOG(4, "handleShowSnapdump getSnapdumpHDR idx=%d num=%d size=%ld type=%d", static_cast<int>(i),
                          h.snapDumpNum, static_cast<long>(h.snapDumpSizeBytes), h.snapDumpTriggerType);
                json::Object d;
                d["ID"] = json::Number(h.snapDumpNum);
                d["Snapdump Size"] = json::Number(static_cast<long>(h.snapDumpSizeBytes));
                char when[48];
                std::snprintf(when, sizeof when, "%02d-%02d-%04d %02d:%02d:%02d", h.snapDumpTime.month,
                              h.snapDumpTime.day, h.snapDumpTime.year, h.snapDumpTime.hour, h.snapDumpTime.min,
                              h.snapDumpTime.sec);
                d["Snapdump time"] = json::String(when);
                // Type 0 leaves the OnDemand key out, 2 gives "Yes" and other values give "No".
                if (h.snapDumpTriggerType != 0)
                    d["OnDemand"] = json::String(h.snapDumpTriggerType == 2 ? "Yes" : "No");
                arrHDRInfo.Insert(d);
            }
        }
    }
    // Empty tables are left out of the answer instead of being shown with no rows.
    if (!arrSucc.Empty())
        objObj["SnapDump Properties"] = arrSucc;
    if (!arrHDRInfo.Empty())
        objObj["SnapDump Details"] = arrHDRInfo;
    return partialErr ? 1 : 0;
}

// Works in one of two ways: a state attribute switches the feature on or off and the other
// attributes are not looked at; without it, save count, OCR delay and preboot trace are checked
// together and sent in a single write.
int SnapdumpCp::handleSetSnapdump(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SnapdumpCp::handleSetSnapdump");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    std::string tokenAttr = "Set Snapdump";
    json::Array arrSucc;
    bool partialErr = false;
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return -1;
    if (!adp->isSnapDumpSupported()) {
        addRow("Set Snapdump", -1, "Snapdump not supported");
        return -1;
    }
    if (KeyValue *state = attrs.get(TOKEN_STATE, 0)) {
        adp->beginCtlrPropUpdate();
        // A properties record that cannot be read is a failure, not a
        // setting that needed no write.
        int st = adp->setEnableSnapDump(equalsIgnoreCase(state->getValue(), "ON") ? 1 : 0);
        // The update counts as successful only if both the setter and the closing call return 0; a
        // failure of either gives the error row.
        if (st == 0)
            st = adp->endCtlrPropUpdate();
        if (st != 0) {
            addRow("Set Snapdump", st, getfwerrordescription(st));
            partialErr = true;
        } else {
            arrSucc.Insert(propRow("Set Snapdump", json::String(state->getValue())));
        }
    } else {
        TZ_SNAPDUMP_PROPERTIES props;
        // The later checks look at these flags even after a failed read, so the record must hold
        // defined values.
        std::memset(&props, 0, sizeof props);
        U32 saveCount = 0, delay = 0;
        bool ptbOff = false;
        int st = adp->getSnapDumpInfo(&props);
        if (st != 0) {
            // Checking goes on after a failed read so that bad arguments are reported in the same
            // run. The partialErr flag set here keeps the write below from happening.
            std::memset(&props, 0, sizeof props);
            addRow("Set Snapdump", st, getfwerrordescription(st));
            partialErr = true;
        } else {
            // The write takes all three settings at once, so those not named in the command must
            // be sent back as they were. With a stored save count of 4, a command giving only a
            // delay of 30 writes 4, 30 and the current trace setting.
            saveCount = props.offloadNum;
            delay = props.triggerMinNumSecBeforeOcr;
            ptbOff = props.flags.disablePtb != 0;
        }
        KeyValue *save = attrs.get(TOKEN_SAVECOUNT, 0);
        KeyValue *ocr = attrs.get(TOKEN_DELAYOCR, 0);
        KeyValue *ptb = attrs.get(TOKEN_PREBOOTTRACE, 0);
        if (save != nullptr) {
            const U32 n = numberOf(save);
            tokenAttr = "SaveCount";
            if (props.flags.disableOffloadNum) {
                addRow("SaveCount", -1, "Snapdump savecount is not supported");
                return -1;
            }
            // The value goes to the controller as a U8, so 256 would turn into 0 without this
            // limit. The check notes the error and goes on, so a bad delay is reported as well.
            if (n > 255) {
                addRow("SaveCount", -1, "Valid range for savecount is from 0 to 255");
                partialErr = true;
            }
            saveCount = n;
        }
        if (ocr != nullptr) {
            const U32 n = numberOf(ocr);
            tokenAttr = "DelayOCR";
            const bool ranged = adp->isReportDelayOcrRangeSupported();
            DEBUG_LOG(3, "SnapdumpCp::handleSetSnapdump adpPtr->isReportDelayOcrRangeSupported = %d\n", ranged);
            // These bounds hold unless the adapter reports its own. Both ends are allowed: by
            // default 15 and 60 pass, while 14 and 61 are refused.
            U8 lo = 15, hi = 60;
            if (ranged) {
                adp->getReportDelayOcrRangeforSD(&lo, &hi);
                DEBUG_LOG(3, "SnapdumpCp::handleSetSnapdump minReqTimeForSD = %d maxReqTimeForSD = %d\n", lo, hi);
            }
            if (n < lo || n > hi) {
                char msg[100];
                std::snprintf(msg, sizeof msg, "Valid range for delayocr is from %d to %d", lo, hi);
                addRow("DelayOCR", -1, msg);
                partialErr = true;
            }
            delay = n;
        }
        if (ptb != nullptr) {
            tokenAttr = "Preboot trace Buffer";
            // Any value other than "ON", in either case, means off.
            ptbOff = !equalsIgnoreCase(ptb->getValue(), "ON");
            if (!adp->isSnapDumpPTBToggleSupported()) {
                addRow("Preboot trace Buffer", -1, "Snapdump Preboot trace buffer is not supported");
                return -1;
            }
        }
        // One refused argument stops the whole write, so valid settings from the same command are
        // not applied on their own.
        if (partialErr)
            return -1;
        st = adp->setSnapDumpInfo(static_cast<U8>(saveCount), static_cast<U8>(delay), ptbOff);
        if (st != 0 && st != kRebootRequired) {
            // One write covers several settings, so its failure is filed under the last one
            // checked: with both savecount and delayocr given, the row is named "DelayOCR".
            addRow(tokenAttr, st, getfwerrordescription(st));
            partialErr = true;
        } else {
            if (st == kRebootRequired)
                opStat = getfwerrordescription(st);
            if (save != nullptr)
                arrSucc.Insert(propRow("SaveCount", json::Number(static_cast<long>(saveCount))));
            if (ocr != nullptr)
                arrSucc.Insert(propRow("DelayOCR", json::Number(static_cast<long>(delay))));
            if (ptb != nullptr)
                arrSucc.Insert(propRow("Preboot trace Buffer", json::String(ptb->getValue())));
        }
    }
    if (!arrSucc.Empty())
        objObj["Controller Properties"] = arrSucc;
    return partialErr ? 1 : 0;
}

// Fetches one dump by ID into the given file, or every listed dump into files with generated
// names. With neither an ID nor "all", it first triggers a new dump and then fetches all of them.
// One row at the end reports the result for the whole command.
int SnapdumpCp::handleGetSnapdump(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SnapdumpCp::handleGetSnapdump");
    const bool oem = runOptions().isOEMqarn;
    const std::string tokenAttr = oem ? "Download Support Log" : "Get Snapdump";
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    bool isAllReq = false, haveId = false;
    U8 snapDumpID = 0;
    std::string filename, errMsg = "-";
    for (U32 i = 0; i < attrs.count(); ++i) {
        KeyValue *kv = attrs[i];
        if (kv == nullptr)
            continue;
        switch (kv->getKey()) {
        case TOKEN_ID:
            snapDumpID = static_cast<U8>(numberOf(kv));
            haveId = true;
            break;
        case TOKEN_FILEPATH:
            filename = kv->getValue();
            break;
        case TOKEN_ALL:
            isAllReq = true;
            break;
        case TOKEN_NORTTDUMP:
            if (oem)
                return handleOuput(-1, "Unsupported Command");
            break;
        default:
            break;
        }
    }
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    if (rm == nullptr) {
        addRow(tokenAttr, -1, "Failed to get RAID Manager Instance");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || adp == nullptr) {
        addRow(tokenAttr, -1, "Failed to communicate with the adapter");
        return -1;
    }
    if (!adp->isSnapDumpSupported()) {
        addRow(tokenAttr, -1, "Snapdump not supported");
        return -1;
    }
    // For the OEM edition this is the one form accepted: giving an ID or "all" leads to
    // "Unsupported Command" below.
    if (!haveId && !isAllReq) {
        if (!adp->isOnDemandSnapDumpSupported()) {
            addRow(tokenAttr, -1, "On demand snapdump not supported, please provide a valid snapdump Id or All.");
            return -1;
        }
        int st = handleTriggerSnapdump(cpControllerPtr);
        if (st != 0) {
            addRow(tokenAttr, -1, getfwerrordescription(st));
            return st;
        }
        // The new dump's ID is not known here, so the whole list is fetched, including dumps
        // stored earlier.
        isAllReq = true;
    } else if (oem) {
        return handleOuput(-1, "Unsupported Command");
    }
    std::vector<U8> list;
    int first = 0;
    int st = readHeaders(adp, list, first);
    if (first != 0) {
        addRow(tokenAttr, -1, getfwerrordescription(first));
        return -1;
    }
    // A failed second read (more than one dump) is its row, before the count is looked at.
    if (st != 0) {
        addRow(tokenAttr, st, getfwerrordescription(st));
        return st;
    }
    if (isAllReq && list[0] == 0)
        return handleOuput(0, "No snapdumps present"); // the whole answer
    DEBUG_LOG(4, "SnapdumpCp::handleGetSnapdump isAllReq=%d currentCount=%d", isAllReq, list[0]);
    // The loops below use this bounded count and not list[0], so headerAt stays inside the bytes
    // that were read.
    const size_t count = headerCount(list);
    if (!isAllReq) {
        // The ID is looked up before a file is opened, so an unknown ID touches no file.
        bool found = false;
        for (size_t i = 0; i < count && !found; ++i)
            found = headerAt(list, i).snapDumpNum == snapDumpID;
        if (!found) {
            addRow(tokenAttr, -1, "User given ID is not found in the snapdump database.");
            return -1;
        }
    }
    int retCode = 0;
    std::vector<U8> buf(kLogSize, 0);
    // Every dump is read whole before any file is put in place: a command
    // that fails leaves none of them.
    std::vector<std::unique_ptr<ReplaceFile>> files;
    // The loop ends at the first dump that fails, since retCode is part of its condition.
    for (size_t i = 0; i < count && retCode == 0; ++i) {
        const TZ_SNAPDUMP_HDR h = headerAt(list, i);
        std::string path;
        if (isAllReq) {
            char name[80];
            // The ID in the name keeps apart two dumps taken in the same second. Data format 1 is
            // stored as txt, other formats as zip.
            std::snprintf(name, sizeof name, "snapdump_c%d_id%d_%04d_%02d_%02d_%02d_%02d_%02d.%s", display_,
                          h.snapDumpNum, h.snapDumpTime.year, h.snapDumpTime.month, h.snapDumpTime.day,
                          h.snapDumpTime.hour, h.snapDumpTime.min, h.snapDumpTime.sec,
                          h.snapDumpDataFormat == 1 ? "txt" : "zip");
            path = name;
        } else {
            if (h.snapDumpNum != snapDumpID)
                continue;
            // A file name is needed only when fetching by ID; with "all" the generated names are
            // used and a given name is ignored.
            if (filename.empty()) {
                addRow(tokenAttr, -1, "file name is not given.");
                return -1;
            }
            path = filename;
        }
        // The objects are held by pointer so that the reference taken below, and files already
        // waiting, stay in place when the vector grows.
        files.emplace_back(new ReplaceFile);
        ReplaceFile &out = *files.back();
        if (!out.open(path)) {
            addRow(tokenAttr, -1, "Failed to open the file");
            return -1;
        }
        DEBUG_LOG(4, "SnapdumpCp::handleGetSnapdump processing snapdump for ID=%d datasize=%ld 0x%lx", h.snapDumpNum,
                  static_cast<long>(h.snapDumpSizeBytes), reinterpret_cast<unsigned long>(buf.data()));
        bool complete = true;
        U64 offset = 0;
        while (offset < h.snapDumpSizeBytes) {
            // Cleared before each request so that bytes of the previous piece cannot be taken for
            // new data.
            std::fill(buf.begin(), buf.end(), 0);
            TZ_SNAPDUMP_DATA head;
            std::memset(&head, 0, sizeof head);
            // The same field works in both directions: here it gives the most data the buffer can
            // take, and after the call it holds how much came back.
            head.actualByteCount = kChunkData;
            std::memcpy(buf.data(), &head, 12);
            DEBUG_LOG(4, "SnapdumpCp::handleGetSnapdump reading snapdump ID=%d offset=%ld 0x%lx", h.snapDumpNum,
                      static_cast<long>(offset), reinterpret_cast<unsigned long>(buf.data()));
            retCode = adp->getSnapDumpData(buf.data(), h.snapDumpNum, static_cast<U32>(offset), kLogSize);
            if (retCode != 0) {
                errMsg = getfwerrordescription(retCode);
                complete = false;
                break;
            }
            // The head is copied out again because the call has filled the buffer with the
            // controller's reply.
            std::memcpy(&head, buf.data(), 12);
            // A piece beyond the buffer, or none at all before the end, is
            // not taken: the dump stops there.
            if (head.actualByteCount == 0 || head.actualByteCount > kChunkData) {
                // A count of 0 would leave offset unchanged and the loop would never end; a count
                // above 32756 would make the write read past the buffer.
                retCode = -1;
                errMsg = "Snapdump data incomplete";
                complete = false;
                break;
            }
            if (!out.write(buf.data() + 12, head.actualByteCount)) {
                retCode = -1;
                errMsg = "File write failed.";
                complete = false;
                break;
            }
            // Moves on by the bytes received, not by the bytes asked for, so a short piece leaves
            // no gap. A 40000-byte dump may come as 32756 and then 7244 bytes.
            offset += head.actualByteCount;
        }
        // Drops the dump that broke off. Those read before it are not committed either, as the
        // loop below needs retCode to be 0.
        if (!complete)
            out.discard();
    }
    for (size_t i = 0; retCode == 0 && i < files.size(); ++i)
        if (!files[i]->commit()) {
            retCode = -1;
            errMsg = "File write failed.";
        }
    addRow(tokenAttr, retCode, errMsg);
    return retCode;
}

// The order of the steps matters: opStat is cleared of text from an earlier run, display_ is set
// before any row is built, and the adapter is fetched before the verb is looked at because the
// delete case uses it directly.
int SnapdumpCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SnapdumpCp::process");
    int result = 0;
    opStat.clear();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const U16 verb = cmd->getTokenId();
    display_ = cpControllerPtr->getController()->getControllerId()->getDisplayId();
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return handleOuput(-1, opStat);
    DEBUG_LOG(3, "SnapdumpCp::process operation=%d", verb);
    // The OEM edition offers only get; handleGetSnapdump narrows that further.
    if (runOptions().isOEMqarn && verb != TOKEN_GET)
        return handleOuput(-1, "Unsupported Command");
    switch (verb) {
    case TOKEN_SHOW:
        result = handleShowSnapdump(cpControllerPtr);
        break;
    case TOKEN_SET:
        result = handleSetSnapdump(cpControllerPtr, parsedObjectPtr);
        break;
    case TOKEN_GET:
        result = handleGetSnapdump(cpControllerPtr, parsedObjectPtr);
        // Whatever status the handler returned, get ends with -1. The value 1 is left to show and
        // set, where it marks a partly successful answer.
        if (result != 0)
            result = -1;
        break;
    case TOKEN_DELETE:
        if (!adp->isClearSnapDumpSupported()) {
            addRow("Snapdump delete", -1, "Delete Snapdump is not supported.");
            return handleOuput(-1, "");
        }
        // Deleting cannot be undone, so without the force attribute nothing is sent and the user
        // is told how to confirm.
        if (attrs.count(TOKEN_FORCE) == 0)
            return handleOuput(-1, "This command deletes snapdumps on controller, use 'force' option to confirm.");
        result = handleClearSnapdump(cpControllerPtr);
        if (result != 0) {
            addRow("Snapdump delete", result, getfwerrordescription(result));
            // The row just added carries the reason, so the "Snapdump delete" text must not go out
            // with it.
            opStat.clear();
        }
        break;
    default:
        break;
    }
    // On success the rows become part of the answer itself, and arrStat is emptied so that they
    // are held in one place. After a failure or a partial result they stay in arrStat.
    if (result == 0 && !arrStat.Empty()) {
        objObj["Snapdump"] = arrStat;
        arrStat.Clear();
    }
    return handleOuput(result, opStat);
}
