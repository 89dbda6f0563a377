#pragma once
// "/cx/vx show [all]" of IT and IR controllers: the volume table or each
// volume's detailed report, printed by the closing report.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITShowVdInfoCp : public MWCliRootCp {
public:
    ITShowVdInfoCp() : printlegends(false) {}
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITShowVdInfoCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

private:
    bool printlegends;
};
