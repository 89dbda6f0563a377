#pragma once
// "/cx/px ..." of IT and IR controllers: PHY show, state, resets, link-rate
// comparison, error counters and events, all over configuration pages.
#include <string>
#include <vector>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"
#include "json/elements.h"

class KeyValueAdapter;

// Page addressing and texts both units of the PHY commands use.
namespace itphy {
const U8 PAGE_EXTENDED = 0x0F;
const U8 EXT_SAS_PHY = 0x13;
// "Invalid PHY Number %d. " of a PHY at or beyond the PHY count.
std::string invalidPhyText(U32 phy);
} // namespace itphy

struct CONST_TO_STRING {
    U32 value;
    const char *text;
};

class ITCtPhyCp : public MWCliRootCp {
public:
    ITCtPhyCp() : phyNo(0) {}
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITCtPhyCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    static const char *GetSASPhyLinkSpeed(U8 linkRate);
    static std::string cmniGetConstString(const CONST_TO_STRING *items, U32 type, const char *unknownPrefix);
    static std::string getPhyLegends();

private:
    // The command in hand.
    struct Run {
        int ctrlType;
        U32 ctrlId;
        bool allPhys;
        U32 phyCount;
        std::vector<U8> ioUnit0; // SAS IO Unit page 0
        std::vector<U16> phys;   // the PHY values in command order
    };

    void buildPhyInvalidStatus(const char *path, const char *message, int status);
    void formShowInfoOpStat(int phyNum, const std::vector<std::string> &texts);
    void formPhyLinkStateSetOpstat(int status, int phyNum, const std::string &operation, const char *message);
    void formShowInfoOpStatTest(int phyNum, bool passed);
    void formShowPhyLinkErrStat(int phyNum, U32 invalidDword, U32 disparity, U32 lossSync, U32 resetProblem);
    void formShowPcieLinkErrStat(int linkNum, U32 correctable, U32 nonFatal, U32 fatal);
    void formShowPhyLinkEventStat(int phyNum, const std::string &name, const std::string &value);
    void formShowPCIELinkEventStat(int linkNum, const std::string &name, const std::string &value);
    void formFailure(const char *numberKey, int number, const std::string &message, int status);

    // Link-rate text and enable flag of a PHY from SAS IO Unit page 0.
    bool ioUnitEntry(const Run &run, U32 phy, U8 &linkRate, bool &disabled) const;
    int resultTail(KeyValueAdapter &attrs, bool partial);

    int showPhys(Run &run, KeyValueAdapter &attrs);
    int setState(Run &run, KeyValueAdapter &attrs);
    int resetPhys(Run &run, KeyValueAdapter &attrs);
    int compareLinkSpeed(Run &run, KeyValueAdapter &attrs);
    int errorCounters(Run &run);
    int phyEvents(Run &run);

    int SetPhyState(const Run &run, bool enable, U8 numPhys, bool changeAllPhys, U8 phyNumber, std::string &errMsg);
    int PhyLinkReset(const Run &run, U8 operation, U16 phyIndex);
    int GetPhyLinkErrorStat(const Run &run, U32 phy);
    int printPcieErrorCounters(const Run &run);
    int GetPhyLinkEventStat(const Run &run, U32 phy);
    int GetPCIELinkEventStat(const Run &run, U32 link);

    json::Object objErr;
    json::Object objResp;
    json::Array arrErr;
    json::Array arrSuccess;
    json::Array arrPcieErr;
    json::Array arrPcieEvt;
    json::Array arrSasEvt;
    int phyNo;
};
