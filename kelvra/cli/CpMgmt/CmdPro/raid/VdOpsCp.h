#pragma once
// Virtual-drive show command and the start, stop, pause and resume of their
// background operations.
#include <functional>
#include <string>
#include <unordered_map>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "RaidElement.h"

class Adapter;
class CpController;
class KeyValueAdapter;
class VirtualDisk;

// The selection loop shared by the virtual-drive commands: the numbers of
// the command (or all volumes), each checked and looked up in the sorted
// volume list.
class VdCmdBase : public MWCliRootCp {
protected:
    struct Selection {
        bool isVD = false;
        bool all = false;
        bool isEPD = true;
        U32 count = 0;
        U32 vdCount = 0; // the controller's volumes, EPDs included
        VdList *list = nullptr;
        // Status of the answer of a command that ends early: the selection's
        // own (0 when nothing of the asked kind is configured), else -1.
        int answered = -1;
        // Position of the first volume of each display number in `list`,
        // made at the first look-up.
        mutable std::unordered_map<U32, U16> firstOfNumber;
        mutable bool numbered = false;
    };
    // Answers of the early failures of a command.
    struct Texts {
        const char *noManager;
        const char *noAdapter;
        const char *noCount;
    };
    // RAID manager, adapter, VD count and selection; 0, or -1 when the
    // command has been answered.
    int prologue(CpController *cpController, KeyValueAdapter &kv, const char *operation, const Texts &texts,
                 Adapter **adp, Selection &sel, int *vdCountStatus);
    // 0, or -1 when the command has been answered (or must be); `forWrite`
    // as validateVDorEPDList takes it.
    int select(CpController *cpController, KeyValueAdapter &kv, const char *operation, U16 vdCount, Selection &sel,
               bool forWrite = true);
    // The volume of pass i, or null (with `invalid` set when the number names no drive).
    VirtualDisk *volume(KeyValueAdapter &kv, const Selection &sel, U32 i, U32 *number, bool *invalid);
    // The volume of pass i when it is one to work on; an invalid number gets
    // the command's row (invalidRow) and marks the command failed.
    VirtualDisk *visit(KeyValueAdapter &kv, const Selection &sel, U32 i, U32 *number, bool *failed,
                       const std::function<void(U32)> &invalidRow);
    // Message base, base+1, base+2 by the kind of the command.
    static std::string byKind(int base, const Selection &sel);
    // Why `vd` is not overwritten without force: a user partition found, or
    // blocks that could not be read to look; "" when it may be.
    static std::string osRefusal(VirtualDisk *vd, const Selection &sel);
    static std::string cliMessage(int row);
};

class ShowVdInfoCp : public VdCmdBase {
public:
    KV_ANSWER_RESTS(ShowVdInfoCp, AnswerRests::named())
    explicit ShowVdInfoCp(unsigned short) : printlegends(false) {}
    static ShowVdInfoCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void crtDtldStatus(unsigned char number, int code, const std::string &text, json::Object &row, bool isVD,
                       bool isEPD);
    void showVdOpProgress(unsigned char number, VD_PROGRESS progress, unsigned char op, json::Object &row,
                          bool pointInTime, bool isVD, bool isEPD);
    static void formatEstimatedTimeLeft(unsigned int progress, unsigned int lastPercentSecs, char *text,
                                        unsigned short elapsed, bool pointInTime);

private:
    bool printlegends;
};

class StartVdOpCp : public VdCmdBase {
public:
    KV_ANSWER_RESTS(StartVdOpCp, AnswerRests::named())
    explicit StartVdOpCp(unsigned short) {}
    static StartVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

private:
    // What the migration of one volume leaves to the loop: go on, the
    // command is answered (-1), or it ends with the failed status.
    enum { kNext, kAnswered, kEnded, kSpinUpFailed };
    int migrate(CpController *cpController, KeyValueAdapter &kv, const Selection &sel, VirtualDisk *vd, U8 number,
                Adapter *adp, bool *failed, int *last);
};

class StopVdOpCp : public VdCmdBase {
public:
    KV_ANSWER_RESTS(StopVdOpCp, AnswerRests::named())
    explicit StopVdOpCp(unsigned short) {}
    static StopVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};

// Pause (suspend) and resume share one algorithm.
class SuspendResumeVdOpCp : public VdCmdBase {
protected:
    explicit SuspendResumeVdOpCp(bool resume) : resume_(resume) {}
    int run(CpController *cpController, ParsedObject *parsedObject);

private:
    bool resume_;
};

class SuspendVdOpCp : public SuspendResumeVdOpCp {
public:
    KV_ANSWER_RESTS(SuspendVdOpCp, AnswerRests::named())
    explicit SuspendVdOpCp(unsigned short) : SuspendResumeVdOpCp(false) {}
    static SuspendVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *c, ParsedObject *p) override { return run(c, p); }
};

class ResumeVdOpCp : public SuspendResumeVdOpCp {
public:
    KV_ANSWER_RESTS(ResumeVdOpCp, AnswerRests::named())
    explicit ResumeVdOpCp(unsigned short) : SuspendResumeVdOpCp(true) {}
    static ResumeVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *c, ParsedObject *p) override { return run(c, p); }
};
