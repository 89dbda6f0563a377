#include "NvmeErrorHandlerCp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "FailedReads.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "Resource.h"
#include "RunOptions.h"

namespace {

const char *reasonText(U8 code) {
    static const char *const texts[] = {"NA",
                                        "INIT retries exhausted",
                                        "DOORBELL stride too large",
                                        "Bad minimum page size",
                                        "Memory page size not supported",
                                        "Namespace count invalid",
                                        "Sector size supported by the namespace is invalid",
                                        "EEDP Enabled",
                                        "Metadata Enabled",
                                        "No Namespace with NSID 1",
                                        "MSIx interrupts not supported",
                                        "Unable to allocate sufficient address space",
                                        "Completion time limit in use, is not supported",
                                        "NVMe BAR Invalid",
                                        "Namespace ID descriptor is too large",
                                        "Duplicate namespace ID descriptor",
                                        "Not enough power",
                                        "Capacity of namespace with ID 1 is less than the capacity of the NVMe device"};
    return code < sizeof texts / sizeof texts[0] ? texts[code] : "Unknown";
}

// The drive the drive list places at `encl`:`slot`, by its entry (no
// request; one whose state cannot be read too); null when the list names
// none there.
PhysicalDevice *listedAt(RaidManager *rm, U16 encl, U16 slot) {
    PdList *pds = nullptr;
    if (rm == nullptr || rm->getUnsortedPdList(&pds) != 0 || pds == nullptr)
        return nullptr;
    for (U16 i = 0; i < pds->getCount(); ++i) {
        U16 e = 0;
        U8 s = 0;
        if (pds->get(i) != nullptr && pds->get(i)->listedPlace(&e, &s) && e == encl && s == slot)
            return pds->get(i);
    }
    return nullptr;
}

} // namespace

// The row of the drive at `encl`:`slot` rests on its information: the
// status of that read when it failed, else 0.
int NvmeErrorHandlerCp::unreadDrive(U16 encl, U16 slot) {
    PhysicalDevice *pd = listedAt(rmPtr_, encl, slot);
    U16 id = 0, state = 0;
    if (pd == nullptr || !pd->listedId(&id))
        return 0;
    failedReads().restsOn(raidobj::device(id));
    return pd->getFwState(&state);
}

const TZ_PCIE_NVME_INIT_ERROR_DEVICE &NvmeErrorHandlerCp::entry(unsigned int i) const {
    return reinterpret_cast<const TZ_PCIE_NVME_INIT_ERROR_LIST *>(list_.get())->nvmeErrorList[i];
}

unsigned int NvmeErrorHandlerCp::entryCount() const {
    return list_ ? reinterpret_cast<const TZ_PCIE_NVME_INIT_ERROR_LIST *>(list_.get())->count : 0;
}

int NvmeErrorHandlerCp::fetchAdapter(CpController *cpController) {
    PtrAdp = nullptr;
    RaidManager *rm = manager(cpController);
    int st = rm != nullptr ? rm->getAdapter(&PtrAdp) : -1;
    if (st == 0 && PtrAdp != nullptr)
        return 0;
    std::memset(msgStr, 0, sizeof msgStr);
    const char *text = Resource::getInstance()->getCliMessage(61);
    std::snprintf(msgStr, sizeof msgStr, "%s", text ? text : "");
    st = st != 0 ? st : -1;
    handleOuput(st, msgStr);
    return st;
}

void NvmeErrorHandlerCp::sortNvmeInitList() {
    const unsigned int n = entryCount();
    if (n == 0)
        return;
    // The list was checked to hold `count` entries when it was read.
    std::unique_ptr<U8[]> sorted(new U8[(static_cast<size_t>(n) + 1) * 16]);
    std::memcpy(sorted.get(), list_.get(), 16);
    std::vector<TZ_PCIE_NVME_INIT_ERROR_DEVICE> entries;
    for (unsigned int i = 0; i < n; ++i)
        entries.push_back(entry(i));
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.enclId != b.enclId ? a.enclId < b.enclId : a.slotId < b.slotId;
    });
    std::memcpy(sorted.get() + 16, entries.data(), entries.size() * 16);
    list_ = std::move(sorted);
}

int NvmeErrorHandlerCp::showNVMeInitErrorList(CpController *cpController, json::Array &rows) {
    int st = fetchAdapter(cpController);
    if (st != 0)
        return st;
    rows = json::Array();
    const bool connectors = PtrAdp->isNvmeErrorDeviceConnectorIndexSupported();
    for (unsigned int i = 0; i < entryCount(); ++i) {
        const TZ_PCIE_NVME_INIT_ERROR_DEVICE &e = entry(i);
        json::Object row;
        std::snprintf(msgStr, sizeof msgStr, "%d:%d", e.enclId, e.slotId);
        row["EID:Slt"] = json::String(msgStr);
        if (runOptions().isOEMqarn) {
            if (connectors) {
                std::string *name = nullptr;
                st = PtrAdp->getConnectorName(e.connectorIndex, &name);
                std::unique_ptr<std::string> owned(name);
                if (st != 0)
                    return st;
                row["Port Number"] = json::String(name ? *name : "");
            } else {
                row["Port Number"] = json::String("N/A");
            }
        }
        row["Correctable"] = json::String(e.isRepairPossible ? "Yes" : "No");
        row["RepInProg"] = json::String(e.repairInProg ? "Yes" : "No");
        row["Error"] = json::String(reasonText(e.errorCode));
        rows.Insert(row);
    }
    return 0;
}

void NvmeErrorHandlerCp::searchList(unsigned short enclId, unsigned short slotId, unsigned int &index, bool &found) {
    found = false;
    for (unsigned int i = 0; i < entryCount(); ++i)
        if (entry(i).enclId == enclId && entry(i).slotId == slotId) {
            found = true;
            index = i;
            return;
        }
}

void NvmeErrorHandlerCp::formOpStat(int retCode, unsigned short enclId, unsigned short slotId) {
    json::Object row;
    char name[48];
    std::snprintf(name, sizeof name, "/c%d/e%d/s%d", getctrlId(), enclId, slotId);
    row["Drive"] = json::String(name);
    const bool stateAnswer = requestedOperation == REPAIR_SHOW && (retCode == 162 || retCode == 163);
    row["Status"] = json::String(retCode == 0 || stateAnswer ? "Success" : "Failed");
    std::string description;
    if (retCode == kNotFound) {
        description = "Drive not found";
    } else if (retCode == kRefused) {
        description = errMsg.empty() ? "Not repairable or repair in progress" : errMsg;
    } else if (retCode == 0) {
        description = "Status ok";
    } else {
        description = getfwerrordescription(retCode);
        if (description.empty())
            description = "Unknown";
    }
    row["Description"] = json::String(description);
    arrSuccess.Insert(row);
}

int NvmeErrorHandlerCp::validateAndSendRequest(unsigned int index, bool found) {
    if (!found) {
        formOpStat(kNotFound, searchEnclId, searchSlotId);
        return -1;
    }
    const TZ_PCIE_NVME_INIT_ERROR_DEVICE &e = entry(index);
    // A drive whose information cannot be read is not shown as read: its row
    // fails with that read, asked before the request drops what was read.
    const int unread = unreadDrive(e.enclId, e.slotId);
    if (requestedOperation == REPAIR_START && (!e.isRepairPossible || e.repairInProg)) {
        errMsg = !e.isRepairPossible ? "Not repairable" : "Repair in progress";
        formOpStat(unread != 0 ? unread : kRefused, e.enclId, e.slotId);
        return -1;
    }
    int st = 0;
    {
        // The request rests on the list's entry alone, which names the drive.
        const WriteRestsOn rests{ReadObjects()};
        st = PtrAdp->sendNVMeRepairRequest(e.enclId, e.slotId, requestedOperation);
    }
    if (unread != 0) {
        formOpStat(unread, e.enclId, e.slotId);
        return -1;
    }
    int result = st == 0 || (requestedOperation == REPAIR_SHOW && (st == 162 || st == 163)) ? 0 : -1;
    formOpStat(st, e.enclId, e.slotId);
    return result;
}

int NvmeErrorHandlerCp::sendNVMeRepairRequest(CpController *cpController, ParsedObject *parsedObject) {
    int st = fetchAdapter(cpController);
    if (st != 0)
        return st;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    KeyValueAdapter kv(*cmd->getAttributeList());
    const U32 enclCount = kv.count(TOKEN_OBJ_ENCLOSURE), slotCount = kv.count(TOKEN_OBJ_SLOT);
    KeyValue *firstSlot = kv.get(TOKEN_OBJ_SLOT, 0), *firstEncl = kv.get(TOKEN_OBJ_ENCLOSURE, 0);
    const bool allSlots = firstSlot != nullptr && static_cast<U32>(*firstSlot) == 500;
    const bool allEnclosures = firstEncl != nullptr && static_cast<U32>(*firstEncl) == 500;
    if (drvcmd::has(kv, TOKEN_REPAIR)) {
        if (drvcmd::has(kv, TOKEN_SHOW)) {
            requestedOperation = REPAIR_SHOW;
        } else if (drvcmd::has(kv, TOKEN_START)) {
            requestedOperation = REPAIR_START;
            if (!drvcmd::has(kv, TOKEN_FORCE)) {
                std::snprintf(msgStr, sizeof msgStr, "%s",
                              "This is a destructive command and might cause data loss or corruption, Please use "
                              "'force' option.");
                return handleOuput(-1, msgStr);
            }
        } else if (drvcmd::has(kv, TOKEN_STOP)) {
            requestedOperation = REPAIR_ABORT;
        } else {
            return handleOuput(-1, "Repair option is unknown");
        }
    }
    int result = 0;
    auto send = [&](unsigned int index, bool found) {
        if (validateAndSendRequest(index, found) != 0)
            result = -1;
    };
    if (!allEnclosures && !allSlots) {
        for (U32 a = 0; a < enclCount; ++a)
            for (U32 b = 0; b < slotCount; ++b) {
                searchEnclId = static_cast<U16>(static_cast<U32>(*kv.get(TOKEN_OBJ_ENCLOSURE, a)));
                searchSlotId = static_cast<U16>(static_cast<U32>(*kv.get(TOKEN_OBJ_SLOT, b)));
                unsigned int index = 0;
                bool found = false;
                searchList(searchEnclId, searchSlotId, index, found);
                send(index, found);
            }
    } else if (allSlots && !allEnclosures) {
        for (U32 a = 0; a < enclCount; ++a) {
            const U16 encl = static_cast<U16>(static_cast<U32>(*kv.get(TOKEN_OBJ_ENCLOSURE, a)));
            for (unsigned int i = 0; i < entryCount(); ++i)
                if (entry(i).enclId == encl)
                    send(i, true);
        }
    } else if (allEnclosures && !allSlots) {
        for (U32 b = 0; b < slotCount; ++b) {
            const U16 slot = static_cast<U16>(static_cast<U32>(*kv.get(TOKEN_OBJ_SLOT, b)));
            for (unsigned int i = 0; i < entryCount(); ++i)
                if (entry(i).slotId == slot)
                    send(i, true);
        }
    } else {
        for (unsigned int i = 0; i < entryCount(); ++i) {
            searchEnclId = entry(i).enclId;
            searchSlotId = entry(i).slotId;
            send(i, true);
        }
    }
    if (!arrSuccess.Empty())
        objObj["NVMe Drive Repair Operation Status"] = arrSuccess;
    return result;
}

int NvmeErrorHandlerCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering NvmeErrorHandlerCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    int st = fetchAdapter(cpController);
    if (st != 0)
        return st;
    if (!PtrAdp->isNVMeRepairSupported())
        return handleOuput(-1, "Failed NVMe device handling feature is not supported");
    TZ_PCIE_NVME_INIT_ERROR_LIST *raw = nullptr;
    st = PtrAdp->getNVMEErrorList(&raw);
    list_.reset(reinterpret_cast<U8 *>(raw));
    if (st != 0) {
        list_.reset();
        errMsg = getfwerrordescription(st);
        if (errMsg.empty())
            errMsg = "Get Failed NVMe device List Failed";
        return handleOuput(st, errMsg);
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool listCommand = cmd->getTokenId() == TOKEN_SHOW && drvcmd::has(kv, TOKEN_FAILEDNVMEDEVICES);
    if (entryCount() == 0) {
        list_.reset();
        return handleOuput(listCommand ? 0 : -1, "Failed NVMe device list is empty");
    }
    sortNvmeInitList();
    int result = 0;
    if (listCommand) {
        // The rows rest on the list alone: a listed drive needs no read of its own.
        failedReads().restsOn(ReadObjects());
        json::Array rows;
        result = showNVMeInitErrorList(cpController, rows);
        if (result == 0 && !rows.Empty()) {
            objObj["Failed NVMe Devices"] = rows;
            objObj["Legacy Message"] = json::String(getLegends());
        }
    } else {
        result = sendNVMeRepairRequest(cpController, parsedObject);
    }
    list_.reset();
    return handleOuput(result, "");
}
