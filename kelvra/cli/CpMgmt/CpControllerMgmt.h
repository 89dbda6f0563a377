#pragma once
// Turns the parsed commands of one invocation into work on controllers.
#include <memory>
#include <string>
#include <vector>

#include "ArList.h"
#include "OemEdition.h"
#include "TolvTypes.h"

class Controller;
class ControllerId;
class CpController;
class ParsedObject;
struct DiscoveryFailure;

extern bool ctrlBusy;

class CpControllerMgmt {
public:
    static CpControllerMgmt *getInstance();
    virtual ~CpControllerMgmt() {}

    // Puts the run-wide flags the front end and the wrappers set (command
    // classes, edition flags, the busy report) back as at process start, so
    // that one command run inherits nothing from an earlier one.
    static void startCommandRun();
    // Runs the commands; takes the list and deletes it.
    int process(ArrayList<ParsedObject *> *commands);
    // Makes the answer and the command's status agree (in plain text and with
    // JSON output) and returns the status: 0 exactly when no document says Failure.
    static int settleAnswer(int status);
    // The exit status of a command whose status is `status`: 0 on success,
    // the status of the first failure, 255 for a negative or too large one.
    static int exitStatus(int status);
    CpController *getCpController(ParsedObject *parsed);
    ArrayList<CpController *> *getAllCpControllers(ParsedObject *parsed);
    int handleOuput(int retCode, const std::string &opStat, U8 adpDisplayId);

    static bool isOEMHonoured(unsigned char oem) { return g_isOEMHonoured(oem); }
    static bool isOEMDUNMAR() { return g_isOEMDUNMAR(); }

private:
    CpControllerMgmt();
    CpControllerMgmt(const CpControllerMgmt &) = delete;
    CpControllerMgmt &operator=(const CpControllerMgmt &) = delete;

    // Objects the manager made or was handed; deleted through the
    // controller-access layer.
    struct ControllerDeleter {
        void operator()(Controller *c) const;
    };
    struct ControllerIdDeleter {
        void operator()(ControllerId *id) const;
    };
    using OwnedController = std::unique_ptr<Controller, ControllerDeleter>;
    using OwnedControllerId = std::unique_ptr<ControllerId, ControllerIdDeleter>;
    using WrapperList = std::vector<std::unique_ptr<CpController>>;
    // What the command loop does after resolving one command.
    enum class Resolution { Run, NextCommand, StopCommands };

    // A numbered controller: a detected one, or one its library lists whose
    // discovery failed (no controller object; the failed request's status).
    struct Slot {
        OwnedController controller;
        ControllerId *id; // held in controllerIds_
        U32 failure;
        U8 failedRequest;
        // The place of controllers a library could not list: this number and
        // every one after it are unknown.
        bool numbersUnknown() const;
    };

    void getControllerIdList(U16 tokenId);
    Slot *matchCtrlForDisplayId(U8 displayId);
    static U8 displayIdOf(Controller *c);
    // The OEM query of a RAID controller (through its object, or by its id
    // when it has none): 0 or 251 when answered, with the id in `oem`; else
    // the status. An OEM id of 3 sets the edition flag.
    int askOem(ControllerId *id, Controller *controller, U8 *oem);
    // OEM acceptance of a detected controller: 1 keep, 0 drop, -1 no IT/IR
    // provider. A RAID controller whose OEM query fails or is busy is kept
    // with the query's status in `failure`.
    int acceptController(ControllerId *id, Controller *controller, U32 *failure);
    // Whether a detected (or failed) controller takes a number: 1 yes, 0 no,
    // -1 no IT/IR provider (the resolution fails). Sets the slot's failure.
    int acceptSlot(Slot &slot);
    // Gives the slot the next number after `running` and keeps it.
    void numberSlot(Slot &&slot, int &running);
    // What a command addressed to `displayId` answers for a failed slot (for
    // the slot's own number where the command names every controller).
    static DiscoveryFailure failureOf(const Slot &slot, U8 displayId);
    // The wrapper of a numbered controller, with the parsed command addressed to `displayId`.
    CpController *wrapperFor(Slot &slot, ParsedObject *parsed, U8 displayId);
    // Detects every controller, keeps the handled ones and numbers them.
    bool detectAllHandledControllers(U16 tokenId);
    // One wrapper per handled controller, each with its own copy of the command.
    bool makeAllCpControllers(ParsedObject *parsed, WrapperList &out);

    // Steps of process().
    Resolution resolveWrappers(std::unique_ptr<ParsedObject> &parsed, WrapperList &wrappers);
    void runWrappers(WrapperList &wrappers, U16 tokenId, U8 displayId, bool mw, WrapperList &pending, int &status);
    void runPending(WrapperList &pending, int &status);
    // 0, or the result of the first library exit that failed (-1 without a
    // RAID provider). With `ownEntry`, an exit that fails while the answer
    // holds no failure is an answer entry of its own, which names it; else
    // its text is printed.
    int exitLibraries(bool ownEntry);
    void releaseAll(WrapperList &pending);

    // Discovered once per invocation; display ids stay with their ids.
    bool idsExplored_ = false;
    std::vector<OwnedControllerId> controllerIds_;
    std::vector<Slot> slots_; // in display-id order
};
