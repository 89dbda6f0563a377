/*
 * Declares a command handler that keeps the state of one run in its members: process fills in the
 * adapter and controller data, and the private helpers then add rows to the result arrays.
 */
#pragma once
// "/cx show <property>...": one row per named controller property.
#include <string>

#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;

class SwCtPrCp : public MWCliRootCp {
public:
    explicit SwCtPrCp(unsigned short) : printlegends(false) {}
    ~SwCtPrCp() override {}
    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    void formOpStat(U8 ctrlId, int status, const std::string &label, const std::string &text, json::Object &row);

private:
    // One property; false when the token has no handler here.
    bool showProperty(U16 token);
    void showBackplane();
    void refused(const std::string &label, const std::string &text, int status = 0);
    void failed(const std::string &label, int status, const std::string &text);
    void shown(const std::string &label, const std::string &text);

    bool printlegends;
    Adapter *adpP = nullptr;
    U8 ctrlID = 0;
    // Status of the latest read, cut to one byte.
    int retCode = 0;
    bool partialErr = false;
    json::Array arrErr, arrSuccess;
    std::string tmpBuf;
    // Filled at the start of process, before a capability bit is tested.
    TZ_CTRL_INFO tzCtrlInfo;
};
