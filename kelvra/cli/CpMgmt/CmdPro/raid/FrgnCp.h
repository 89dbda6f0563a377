#pragma once
// Foreign configurations of a RAID controller: show, show all, delete,
// import and preview, on all of them at once (/cx/fall).
#include <memory>
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class RmCfg;

class ForeignCp : public RaidDriveCp<ForeignCp, TOKEN_CPID_FOREIGN> {
public:
    KV_ANSWER_RESTS(ForeignCp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int process_show(KeyValueAdapter &kv, bool show);
    // The foreign section of the controller's show-all report: the summary
    // when the controller holds foreign configurations or locked foreign
    // drives, nothing otherwise; 0, or the failing read's code.
    int showAllSection(CpController *cpController, KeyValueAdapter &kv);
    int process_show_all(KeyValueAdapter &kv);
    int process_del(KeyValueAdapter &kv);
    int process_import(KeyValueAdapter &kv);
    int process_preview(KeyValueAdapter &kv);

private:
    int verifySettings(KeyValueAdapter &kv);
    void updatedForeignCount();
    int returnStatus(int retCode, std::string opStat);
    // Reads the foreign snapshot and its drive groups; on failure answers and
    // leaves the answer in `result`.
    bool readForeignGroups(std::unique_ptr<RmCfg> &snapshot, DgList *&dgs, int &result);
    // The foreign spares of the snapshot as topology rows in `state`.
    void spareRows(RmCfg *snapshot, json::Array &table, const char *state, bool showRow);
    void lockedRows(json::Array &table, bool showRow);
    std::string totalForeignName();
    // The locked drives after a fresh read, then the table, its legend and
    // the count of foreign drive groups.
    void finishView(json::Array &table, bool showRow, const char *name, const json::Array &vdTable,
                    const std::string &legend, int groups);

    bool suportSecurity = false;
    bool lockKeyFailed = false;
    bool lockKeyPresent = false;
    bool newApi = false;
    // Counts are kept wide, so 256 foreign drives do not wrap.
    int fcCount = 0;
    unsigned lockPDCnt = 0;
    unsigned frgnPdCount = 0;
    bool all = false;
    // Set while serving the show-all report: success records no status.
    bool quiet_ = false;
    U8 supportedCtrlPI = 0;
    char msgbuf[500] = {};
};
