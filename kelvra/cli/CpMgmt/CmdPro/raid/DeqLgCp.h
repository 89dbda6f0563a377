#pragma once
// "/cx show dequeuelog file=<path>": the controller's debug queue copied
// into a binary file (its description, then its data).
#include "MWCliRootCp.h"

class DeqLgCp : public MWCliRootCp {
public:
    DeqLgCp() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~DeqLgCp() override {}

    static DeqLgCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int sendTTYLogCmd(unsigned int length, unsigned int offset, unsigned int mbox1, unsigned char *buffer,
                      CpController *cpControllerPtr);
};
