#pragma once
// Views of the volumes a RAID controller exposes as drives (EPD, or JBOD when
// addressed through the JBOD object): the list, their unmap state and the
// detailed report.
#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class CpController;
class KeyValueAdapter;
class VirtualDisk;

class ShowEpdInfoCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(ShowEpdInfoCp,
                    AnswerRests::onEveryRead("the view is one table of the configuration's volumes and drives"))
    explicit ShowEpdInfoCp(unsigned short) {}
    static ShowEpdInfoCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int extractVDorEPDList(CpController *cpController, KeyValueAdapter &kv, ArrayList<VirtualDisk *> *out,
                           bool &failed);
};
