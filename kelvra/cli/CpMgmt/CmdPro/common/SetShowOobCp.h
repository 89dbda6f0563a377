#pragma once
// "/cx show oob" and "/cx set oob mode=i2c|pcie maxpayloadsize=<n>
// maxpacketsize=<n>": how a management controller reaches this controller
// out of band. RAID controllers through the out-of-band method commands, IT
// controllers through manufacturing page 19; IR controllers are refused.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"

class SetShowOobCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SetShowOobCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and out-of-band settings: every read it makes is one its rows rest on"))
    explicit SetShowOobCp(unsigned short) {}
    ~SetShowOobCp() override {}
    static SetShowOobCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    // -1 when the controller cannot be reached, 1 when a failure row was
    // added, else 0.
    int handleTZOOBInfo(CpController *cpControllerPtr, bool isSetOption, const std::string &mode);
    int handleItOOBInfo(CpController *cpControllerPtr, bool isSetOption, const std::string &mode);
    // Page 19 access of IT controllers: 0 or the failure status (-1 for own
    // checks, with the description in opStat).
    int GetTransportMode(CpController *cpControllerPtr, bool isCurrent);
    int SetTransportMode(CpController *cpControllerPtr, const std::string &mode);
    void formOOBOpStat(json::Object &obj, const std::string &mode, U16 maxPayloadSize, U16 maxPcktSize, bool isIT);

private:
    bool isSpdmReq = false;
    bool isPldmReq = false;
    bool spdmVal = false;
    bool pldmVal = false;
    U8 oobMode = 0;
    U16 maxPayloadSize = 0;
    U16 maxPacketSize = 0;
    std::string opStat;
};
