#pragma once
// Drive status views: the progress of drive operations, the error counters
// of drives and bays, the drives' PHY counters and their SMART data.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class ShowDrvOpStatus : public RaidDriveCp<ShowDrvOpStatus, TOKEN_CPID_SHOW_DRV_OPER_STAT> {
public:
    KV_ANSWER_RESTS(ShowDrvOpStatus, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The estimated time left of an operation at `progress` (of 65535).
    static void formatEstimatedTimeLeft(unsigned int progress, unsigned int lastPercentSecs, char *text,
                                        unsigned short elapsedSecs, bool pointInTime);
    // The description of a SATA PHY event counter id, or null.
    static const char *find_phy_desc(unsigned short id);
    static std::string getLegends();

private:
    // The counters of bays the selection found no drive in (ShDrOpCounters.cpp).
    void reportMissingBays(CpController *cpController, ArrayList<EnclSlotId *> &bays, json::Array &counters,
                           U8 &status);
    void errorCounterView(PhysicalDevice *pd, const std::string &name, json::Array &counters, U8 &status);
    // False when the command ends here with `answer`.
    bool phyCounterView(PhysicalDevice *pd, const std::string &name, json::Object &row, bool &legend, U8 &status,
                        int &answer);
    void smartView(PhysicalDevice *pd, const std::string &name, U8 &status);
};
