#pragma once
// NVMe drives whose initialisation failed: their list, and repair requests
// (start, stop, state) for drives of the list.
#include <memory>
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"
#include "TzStructs.h"
#include "json/elements.h"

class Adapter;

class NvmeErrorHandlerCp : public RaidDriveCp<NvmeErrorHandlerCp, TOKEN_CPID_NVME_ERROR_HANDLER> {
public:
    KV_ANSWER_RESTS(NvmeErrorHandlerCp, AnswerRests::named())
    enum repairOperation : U8 { REPAIR_NONE = 0, REPAIR_START = 1, REPAIR_SHOW = 2, REPAIR_ABORT = 3 };
    // Markers of result rows that were not sent: not found, refused.
    enum : int { kNotFound = 0xDEAD, kRefused = 0xDEAF };

    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int showNVMeInitErrorList(CpController *cpController, json::Array &rows);
    int sendNVMeRepairRequest(CpController *cpController, ParsedObject *parsedObject);
    void searchList(unsigned short enclId, unsigned short slotId, unsigned int &index, bool &found);
    int validateAndSendRequest(unsigned int index, bool found);
    void formOpStat(int retCode, unsigned short enclId, unsigned short slotId);
    static std::string getLegends() {
        return "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| RepInProg=Repair in progress";
    }
    void sortNvmeInitList();

private:
    int fetchAdapter(CpController *cpController);
    int unreadDrive(U16 encl, U16 slot);
    const TZ_PCIE_NVME_INIT_ERROR_DEVICE &entry(unsigned int i) const;
    unsigned int entryCount() const;

    std::string errMsg;
    json::Array arrSuccess;
    U8 requestedOperation = REPAIR_NONE;
    U16 searchEnclId = 0xFFFF, searchSlotId = 0xFFFF;
    Adapter *PtrAdp = nullptr;
    std::unique_ptr<U8[]> list_;
};
