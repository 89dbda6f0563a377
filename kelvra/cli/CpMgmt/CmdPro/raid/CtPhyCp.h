#pragma once
// "/cx/px show [all]", "/cx/px set linkspeed=..." and "/cx/px set state=on|off":
// the controller's own SAS PHYs.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"
#include "json/elements.h"

class Adapter;
class CpController;
class KeyValueAdapter;

class CtPhyCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtPhyCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and PHY records: every read it makes is one its rows rest on"))
    explicit CtPhyCp(unsigned short);
    ~CtPhyCp() override {}
    static CtPhyCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static std::string getPhyInfoLegends();
    static std::string getLegends();
    // The shown text of a link-speed code ("N/A" for 255 as a current speed).
    static std::string speedText(U32 code, bool current);
    // A typed link speed in its normal form ("6" gives "6.0", "1.55" gives "Not_Valid").
    static std::string normalisedSpeed(const std::string &typed);

private:
    int handleShowCommand(CpController *ctrl, KeyValueAdapter &kv);
    int handleSetCommand(CpController *ctrl, KeyValueAdapter &kv);
    int handleSetPhyStateCommand(CpController *ctrl, KeyValueAdapter &kv);
    int sendZfiSetCmd(U32 opcode, U8 b0, U8 b1, CpController *ctrl);
    // The addressed PHY numbers that lie within the PHY record; invalid ones
    // get their rows (only on the first pass). 0, or the status of the PHY
    // count read of the all-PHYs form.
    int selectPhys(KeyValueAdapter &kv, std::vector<int> &phys, bool addRows);
    void formOpStat(int status, int phy, const std::string &text);
    void formSetOpStat(int status, int phy, const std::string &speed, const std::string &text);
    void formSetStateOpStat(int status, int phy, const std::string &state, const std::string &text);
    void formShowPhyErrOpStat(int status, int phy, const U32 counters[4], const std::string &text);

    TZ_SAS_PHY_CONNECTIONS tzPhy_;
    Adapter *adpPtr;
    U8 ctrlID;
    json::Array arrErr, arrSuccess;
    std::string errorStr;
    bool pAll, pTknAll, partialErr;
    U32 phyCount;
    std::string phySetLinkSpeed;
    bool isGen2Adapter;
};
