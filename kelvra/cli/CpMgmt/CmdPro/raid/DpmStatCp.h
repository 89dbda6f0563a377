#pragma once
// Drive performance monitoring: start, stop and clear the controller's
// statistics and show a drive's statistics in four views.
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"
#include "TzStructs.h"
#include "json/elements.h"

class DpmStatCp : public RaidDriveCp<DpmStatCp, TOKEN_CPID_DPM> {
public:
    KV_ANSWER_RESTS(DpmStatCp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int displayDpmEXTData(PhysicalDevice *pd, json::Object &row);
    int displayDpmRAData(PhysicalDevice *pd, unsigned int tUnits, json::Object &row);
    int displayDpmLCTData(PhysicalDevice *pd, unsigned int tUnits, unsigned short cmdCount, json::Array &rows);
    int displayDpmHISTData(PhysicalDevice *pd, const TZ_DPM_HIST_TABLE_INFO *histInfo, json::Array &rows);
    static int InterpretTimeFormat(unsigned int seconds, TZ_TIME_STAMP *stamp);
    static std::string getLegendsEXT();
    static std::string getLegendsRA();
    void formOpStat(int retCode, const std::string &key, const std::string &msg, json::Object &row);

private:
    U8 ctrlID = 0;
    std::string errMsg;
    json::Array arrErr, arrSuccess;
    bool printLegendsEXT = false, printLegendsRA = false;
};
