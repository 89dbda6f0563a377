#pragma once
// "/cx set" of IT and IR controller properties: board assembly and tracer
// number, SBR re-store, SAS address, host trace buffer, PCIe reference clock
// and PERST, each a read-modify-write of its configuration page.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"

class KeyValueAdapter;

class ITStCtPrCp : public MWCliRootCp {
public:
    ITStCtPrCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITStCtPrCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    // Reads a SAS address of 16 hexadecimal digits, "0x" allowed before them.
    static bool ConvertHex(const char *str, U32 *low, U32 *high);
    static bool ComparePageData(const U8 *pOne, const U8 *pTwo, U32 PageLen);

private:
    int SetManufacturingPage0(KeyValueAdapter &attrs, int ctrlType, U32 ctrlId);
    int SetSbr(int ctrlType, U32 ctrlId, int *isSbrUpdated);
    int SetManufacturingPage5(const std::string &address, int ctrlType, U32 ctrlId);
    int setHtb(KeyValueAdapter &attrs, int ctrlType, U32 ctrlId, json::Array &errors, std::string &description,
               bool &failed);
    int setPcieField(bool refClk, const std::string &value, int ctrlType, U32 ctrlId, json::Array &errors,
                     bool &failed);

    bool sasaddhi;
    bool gDevicename;
    bool gSAS_ADDRESS_PROGRAM_METHOD;
    U8 rowCtrl_;
};
