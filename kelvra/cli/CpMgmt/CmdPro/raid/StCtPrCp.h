#pragma once
// "/cx set <property>=<value>...": every named property is checked and staged
// on the controller properties held by the adapter, then written in one go.
#include <string>

#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
class FailureMark;
class Controller;
class KeyValue;

class StCtPrCp : public MWCliRootCp {
public:
    explicit StCtPrCp(unsigned short) {}
    ~StCtPrCp() override {}
    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objStat);

    // The value of one attribute as the cases see it.
    struct Value {
        std::string text; // upper-cased
        U8 v8;
        U16 v16;
        U32 v32;
    };
    static Value valueOf(const std::string &typed);

    // The power-saving request of one command (0xFFFFFFFF: not given).
    struct setDS {
        int ds_on = -1;
        int type = 0;
        U32 spinDownTime = 0xFFFFFFFFu;
        U32 spinUpEncDrvCnt = 0xFFFFFFFFu;
        U32 spinUpEncDelay = 0xFFFFFFFFu;
    };
    void formLinkOpStat(U8 adpDisplayId, int retCode, int linkCfgId, const std::string &connName,
                        const std::string &msg, json::Object &objResp);

private:
    enum class Outcome { Handled, SubOption, ItOnly, NoCase };
    Outcome setProperty(U16 token, const Value &value);
    // The controller's clock, sent at once: its own entry and, for a typed
    // time, the three that follow it; the number of those taken after it.
    U32 setTime(KeyValueAdapter &keyValues, U32 index);
    // Patrol read: off, or the walk over its options; the two switches.
    void setPatrolRead(const Value &value);
    // A schedule's start hour from its four parts, with its row.
    void setStartTime(const char *prop, const int (&parts)[4], bool patrolRead);
    void setPrExcludedVds(const std::string &word);
    bool setCcSchedule();
    // The settings of StCtPrSettings.cpp; false for a token they do not own.
    bool setSetting(U16 token, const Value &value);
    bool infoBit(size_t offset, unsigned bit) const;
    KeyValue *option(U16 token) const;
    std::string fwText(int code);
    int writeExtNow();
    // A failure row with the code and message, or a success row with the text.
    void answer(const std::string &prop, int rc, const std::string &failMsg, const std::string &text);
    void writeBios(const char *prop, int rc, const char *failMsg, const std::string &text);
    void setPerfMode(const Value &value);
    // A level text of up to 16 hexadecimal digits; a bad one is reported.
    bool ConvertHex(char *str, U32 *low, U32 *high);
    void debugEntry(const std::string &status, bool invalid);
    void setDebug();
    void setAutoConfig(bool pdCache);
    void setJbod(const Value &value);
    void setPersonality(const Value &value);
    void setJbodHostLed(const Value &value);
    void setCopyBack(const Value &value);
    int handleSetDSCommand(json::Array &arrOk, json::Array &arrBad);
    int processSetDSCmd(setDS &ds, json::Array &arrOk, json::Array &arrBad);
    void setSpinDownAtShutdown();
    void setDriveFailureEvents();
    void setDirectMapping(const Value &value);
    // Ends the command with a document of its own.
    void endNow(int documentCode, const std::string &text, int code);
    void setLinkConfig();
    int processLinkConfig(U8 configType, U16 configID, const U16 *connectorId, U8 cfgSup, char *errorStr);
    void failure(const std::string &prop, int code, const std::string &msg);
    void success(const std::string &prop, const std::string &text);

    Adapter *adpP = nullptr;
    Controller *controller = nullptr;
    RaidManager *raidManager = nullptr;
    KeyValueAdapter *attrs = nullptr;
    // Set when a case has answered the whole command itself.
    bool finished = false;
    int finishedCode = 0;
    U8 ctrlID = 0;
    int oem_ = 0;
    // The loop's position: a case that takes the next attribute moves it.
    U32 *cursor = nullptr;
    int retCode = 0;
    bool partialErr = false;
    // Where the reads of the attribute in hand begin.
    const FailureMark *attribute = nullptr;
    bool splFlagAlreadHandled = false;
    json::Array arrErr, arrSuccess;
    std::string description;
    TZ_CTRL_INFO tzCtrlInfo = {};
};
