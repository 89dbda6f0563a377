#pragma once
// One-shot controller maintenance commands: "/cx flushcache", "/cx flasherase",
// "/cx transform iTZ", "/cx restart", "/cx shutdown", "/cx set factory defaults";
// and patrol-read control: "/cx start|stop|pause|resume pr".
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class Adapter;
class CpController;
namespace json {
class Object;
}

// A write to the controller itself, after reading only its information.
#define kControllerWrite AnswerRests::onEveryRead("writes to the controller itself after reading only its information")

// The shared plan of the six maintenance commands; each class names its
// processor id and what differs.
class CtMaintBase : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void formOpStat(U8 ctrl, int status, const std::string &text, json::Object &row);

protected:
    struct Plan {
        const char *noManager, *noAdapter; // null noAdapter: tool message 61
        const char *operation;
        const char *successText;
        const char *property;  // property row on success, or null
        bool statusAsReport;   // report the operation's status itself
        const char *className; // of the debug log's entry and exit lines
    };
    virtual const Plan &plan() const = 0;
    virtual int run(Adapter *adp, unsigned long long &value) = 0;
    // A reason to send nothing, or null.
    virtual const char *refusal(Adapter *) { return nullptr; }
    virtual bool successRow() const { return false; }
};

#define KV_MAINT_CLASS(NAME)                                                                                           \
    class NAME : public CtMaintBase {                                                                                  \
    public:                                                                                                            \
        KV_ANSWER_RESTS(NAME, kControllerWrite)                                                                        \
        explicit NAME(unsigned short) {}                                                                               \
        static NAME *create(unsigned short controllerType);                                                            \
        static ArrayList<unsigned short> *getSupportedTokenId();                                                       \
                                                                                                                       \
    protected:                                                                                                         \
        const Plan &plan() const override;                                                                             \
        int run(Adapter *adp, unsigned long long &value) override;                                                     \
        const char *refusal(Adapter *adp) override;                                                                    \
        bool successRow() const override;                                                                              \
    };
KV_MAINT_CLASS(FlushCacheCp)
KV_MAINT_CLASS(FlashEraseCp)
KV_MAINT_CLASS(DownGradeCp)
KV_MAINT_CLASS(RestartCp)
KV_MAINT_CLASS(ShutDownCp)
KV_MAINT_CLASS(SetFacDefaultsCp)
#undef KV_MAINT_CLASS

// The shared plan of the four patrol-read commands.
class CtPrBase : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void formOpStat(U8 ctrl, int status, const std::string &method, const std::string &text, json::Object &row);

protected:
    enum Kind { Start, Stop, Pause, Resume };
    explicit CtPrBase(Kind kind) : kind_(kind) {}
    Kind kind_;
};

#define KV_PR_CLASS(NAME, KIND)                                                                                        \
    class NAME : public CtPrBase {                                                                                     \
    public:                                                                                                            \
        KV_ANSWER_RESTS(NAME, kControllerWrite)                                                                        \
        explicit NAME(unsigned short) : CtPrBase(KIND) {}                                                              \
        static NAME *create(unsigned short controllerType);                                                            \
        static ArrayList<unsigned short> *getSupportedTokenId();                                                       \
    };
KV_PR_CLASS(StrtCtrP, Start)
KV_PR_CLASS(StopCtrP, Stop)
KV_PR_CLASS(SusCtrP, Pause)
KV_PR_CLASS(ResCtrP, Resume)
#undef KV_PR_CLASS
