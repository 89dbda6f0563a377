#pragma once
// "/cx set <property>=<value>...": every named property is checked and staged
// on the controller properties held by the adapter, then written in one go.
#include <string>

#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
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

private:
    enum class Outcome { Handled, SubOption, ItOnly, NotBuilt, NoCase };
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
    int retCode = 0;
    bool partialErr = false;
    bool splFlagAlreadHandled = false;
    json::Array arrErr, arrSuccess;
    std::string description;
    TZ_CTRL_INFO tzCtrlInfo;
};
