#pragma once
// "/cx/fall show [all]", "/cx/fall import [preview]" and "/cx/fall del|delete"
// of IT and IR controllers.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class ITForeignCp : public MWCliRootCp {
public:
    ITForeignCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITForeignCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int returnStatus(int retCode, const std::string &opStat);

private:
    int process_show(int ctrlType, U32 ctrlId);
    int process_importPreview(int ctrlType, U32 ctrlId);
    int process_del(int ctrlType, U32 ctrlId);
    int process_import(int ctrlType, U32 ctrlId);

    U16 fcCount;
    bool isAll;
    TZ_FOREIGN_CFG_GUIDS frnGuid;
};
