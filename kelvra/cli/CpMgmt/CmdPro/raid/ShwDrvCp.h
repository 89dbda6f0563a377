#pragma once
// Drive show: summary, detailed report, power-on hours, security key id and
// the JBOD views.
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class ShowDriveCp : public RaidDriveCp<ShowDriveCp, TOKEN_CPID_SHOW_DRIVE_INFO> {
public:
    ShowDriveCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
