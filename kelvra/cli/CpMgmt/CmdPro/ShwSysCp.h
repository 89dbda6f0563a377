#pragma once
// The system-level show commands: "show" (host and controller summary),
// "show ctrlcount", "show all" and "show file=".
#include <string>

#include "MWCliRootCp.h"
#include "TzStructs.h"

class PhysicalDevice;

// Drive order of the "Need Attention" table: enclosure, then slot.
int sortPDs(PhysicalDevice **a, PhysicalDevice **b);

// Set by a caller just before it asks for a RAID controller's row.
extern bool ISdvn;

class ShowSystemCp : public MWCliRootCp {
public:
    ShowSystemCp() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~ShowSystemCp() override;

    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    static void getHeadline(json::Object &status);
    void PrintCtrlCount(U8 count);
    U32 GetBasicSystemInfo(U8 count, json::Object &data);
    int getZVITVersion(char *out);
    int getZVIR3Version(char *out);
    void ShowSystemSummary(U8 count);
    std::string getCtrlLegends();
    U32 GetBasicCtrlInfo(int type, CpController *controller, json::Array &rows);
    U32 GetCtrlInfo(CpController *controller, json::Object &row);
    U32 GetITCtrlInfo(int type, CpController *controller, json::Object &row);
    int getITPciInfo(int type, U32 id, TZ_DRV_PCI_INFORMATION *pci);
    void ShwSystemOverview(CpController *controller, U8 count);
    U32 GetNAPdInfo(json::Object &needAttention);
    U32 GetPDInfo(CpController *controller, json::Array &rows);

private:
    // Forms this build does not hold yet answer with a failure.
    void notInThisBuild();

    ArrayList<CpController *> *cpControllerListPtr = nullptr;
    PhysicalDevice *pdPtrTmp = nullptr;
};
