#pragma once
// "/cx/ex show [all]" of IT and IR controllers, and "/cx/ex set
// time=systemtime" (ITStEncCp).
#include <string>
#include <vector>

#include "ArList.h"
#include "ExtEnclList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"
#include "json/elements.h"

struct ENCL_INQUIRY_DATA;
struct TZ_PD_INFO;

class ITShwEncCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITShwEncCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    // The one-row overview of an enclosure (also the controller show all's).
    static void formEnclosureProperties(int ctrlType, U32 ctrlId, const CLI_ENCL_INFO &encl, json::Object &object);
    static int getInquiryData(const TZ_PD_INFO *pd, ENCL_INQUIRY_DATA *out);
    static void dtlErrStatus(U8 displayId, U8 enclosureNumber, int status, const std::string &message,
                             json::Object &object);
    static std::string getLegends();
    static std::string getLegends_phy();
    int GetEnclConfigInfo(int ctrlType, U16 enclosureId, U32 ctrlId);

private:
    int formEnclosureInformation(int ctrlType, U32 ctrlId, size_t index, json::Object &object);
    std::vector<CLI_ENCL_INFO> enclIntList;
};

class ITStEncCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITStEncCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int setEnclosureTimestamp(int ctrlType, U32 ctrlId, U16 enclosureId, long long timestampMs);
    static void formOpStat(U8 displayId, U16 enclosureId, const std::string &property, const std::string &value,
                           json::Object &object);

private:
    std::vector<CLI_ENCL_INFO> enclIntList;
};
