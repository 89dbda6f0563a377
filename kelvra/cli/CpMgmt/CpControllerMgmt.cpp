#include "CpControllerMgmt.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CmdObject.h"
#include "CpController.h"
#include "CpFactory.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "FrontEndStatus.h"
#include "KlvTokens.h"
#include "LibRequestCache.h"
#include "MWCliRootCp.h"
#include "RunOptions.h"
#include "ControllerId.h"
#include "TolvStatus.h"
#include "ZvLibCmd.h"
#include "json/writer.h"

extern bool _gbIsMWCli;

bool ctrlBusy = false;

namespace {

// PCI sub-vendor id that marks IT and IR controllers of OEM 2.
const U16 kOem2SubVendorId = 0x1D49;
const U32 kOemQueryOpcode = 0x010E8481;
const U32 kCtrlInfoSize = 2488;
const size_t kSubVendorIdOffset = 6; // pci.subVendorId inside the controller information

// The controller-management singleton that serves every controller.
const U8 kAnyController = 255;
const char kBusyText[] = "At least one controller is busy, try after sometime";
const char kIncompleteText[] = "Incomplete configuration data received";

bool isItOrIr(U32 type) { return type == IT_SAS_CONTROLLER || type == IT3_SAS_CONTROLLER; }

bool isHelpOrVersion(U16 t, bool withMwHelp) {
    return t == TOKEN_HELP || t == TOKEN_HELP_SHT || t == TOKEN_Q_MARK || t == TOKEN_APPVERSION ||
           (withMwHelp && t == TOKEN_HELP_MWCLI);
}

void printText(const char *text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text); }

// "ErrCd" of a status document: a positive status itself, 1000 + |status|
// for a negative one.
long errorCodeOf(int status) { return status > 0 ? status : 1000L - status; }

// The command's status is its first failure; later outcomes do not undo it.
void keepFirst(int &status, int outcome) {
    if (status == 0)
        status = outcome;
}

// One run of a wrapper: a read of its answer that failed and that nothing
// answered for fails the answer, when it still says Success (the output
// layer fails the answers written while one is pending), or is told in an
// answer of its own when the run wrote none.
// `inconsistent` is what the first answer of the run that could not be so
// said, if one was noted.
int runAnswer(CpController &w, U8 displayId, std::string &inconsistent) {
    const U32 answersBefore = json::Writer::answers;
    failedReads().clear();
    int s;
    {
        FailedReads::Open open;
        s = w.process();
    }
    const FailedRead *f = failedReads().pending();
    inconsistent = f != nullptr && f->inconsistent ? FailedReads::describe(*f) : std::string();
    if (f != nullptr && s == TOLV_STATUS_SUCCESS) {
        const std::string text = FailedReads::describe(*f);
        const long errCd = static_cast<long>(f->status);
        if (json::Writer::answers == answersBefore || !json::Writer::failLastAnswer(errCd, text))
            writeFrontEndStatus(-1, text, displayId, true);
    }
    failedReads().clear();
    return s;
}

} // namespace

void CpControllerMgmt::ControllerDeleter::operator()(Controller *c) const { ctrlAccess()->deleteController(c); }

void CpControllerMgmt::ControllerIdDeleter::operator()(ControllerId *id) const { ctrlAccess()->deleteControllerId(id); }

CpControllerMgmt *CpControllerMgmt::getInstance() {
    static CpControllerMgmt *instance = new CpControllerMgmt();
    return instance;
}

namespace {
ArrayList<CpController *> *allWrappers(ParsedObject *parsed, bool *busy) {
    ArrayList<CpController *> *list = CpControllerMgmt::getInstance()->getAllCpControllers(parsed);
    if (busy != nullptr)
        *busy = ctrlBusy;
    return list;
}
} // namespace

CpControllerMgmt::CpControllerMgmt() {
    setAllCpControllersSource(allWrappers);
    initOemCpCtMgmt();
    ctrlBusy = false;
    ctrlAccess()->getInstance(kAnyController);
    ctrlAccess()->initCtrlMgmt();
}

void CpControllerMgmt::getControllerIdList(U16) {
    if (idsExplored_)
        return;
    CtrlAccess *a = ctrlAccess();
    if (!a->getInstance(kAnyController)) {
        PRINT_MESSAGE(MSGID_CP_CTMGMT_FAIL);
        return;
    }
    std::unique_ptr<ArrayList<ControllerId *>> found(a->explore());
    if (found == nullptr)
        return;
    idsExplored_ = true;
    for (U16 i = 0; i < found->getCount(); ++i)
        controllerIds_.emplace_back(found->get(i));
}

bool CpControllerMgmt::Slot::numbersUnknown() const {
    return controller == nullptr && failedRequest >= ControllerId::LibraryStart;
}

CpControllerMgmt::Slot *CpControllerMgmt::matchCtrlForDisplayId(U8 displayId) {
    CtrlAccess *a = ctrlAccess();
    for (Slot &slot : slots_) {
        U8 own = a->getDisplayId(slot.id);
        if (own == displayId || (slot.numbersUnknown() && own < displayId))
            return &slot;
    }
    return nullptr;
}

int CpControllerMgmt::askOem(ControllerId *id, Controller *controller, U8 *oem) {
    CtrlAccess *a = ctrlAccess();
    int rc = -1;
    // Asked once more when it fails or is busy: every controller's answer
    // may depend on the edition this one's id sets.
    for (int attempt = 0; attempt < 2; ++attempt) {
        U8 mailbox[12] = {0};
        U8 reply[24] = {0};
        rc = controller != nullptr ? a->executeDcmd(controller, kOemQueryOpcode, mailbox, reply, sizeof reply)
                                   : a->executeDcmdForId(id, kOemQueryOpcode, mailbox, reply, sizeof reply);
        if (rc == TOLV_STATUS_SUCCESS || rc == TOLV_STATUS_OEM_QUERY_ANSWERED) {
            *oem = reply[0];
            // Only controllers that answered set the edition.
            if (*oem == 3)
                runOptions().isOEMqarn = true;
            return rc;
        }
    }
    return rc;
}

int CpControllerMgmt::acceptController(ControllerId *id, Controller *controller, U32 *failure) {
    CtrlAccess *a = ctrlAccess();
    *failure = 0;
    U8 type = a->idControllerType(id);
    if (!isItOrIr(type)) {
        U8 oem = 0;
        int rc = askOem(id, controller, &oem);
        if (rc != TOLV_STATUS_SUCCESS && rc != TOLV_STATUS_OEM_QUERY_ANSWERED) {
            // Busy, or whether this edition serves it is not known: it keeps
            // its number, so that no other controller takes it, and fails
            // what is addressed to it.
            *failure = static_cast<U32>(rc);
            return 1;
        }
        return g_isOEMHonoured(oem) ? 1 : 0;
    }
    if (!a->itProviderExists(type))
        return -1;
    std::vector<U8> info(kCtrlInfoSize, 0);
    int rc = a->itLibCommand(type, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, a->libCtrlId(id), info.data(), kCtrlInfoSize);
    U16 subVendor = 0;
    std::memcpy(&subVendor, info.data() + kSubVendorIdOffset, sizeof subVendor);
    U8 oem = (rc == 0 && subVendor == kOem2SubVendorId) ? 2 : 0;
    return g_isOEMHonoured(oem) ? 1 : 0;
}

U8 CpControllerMgmt::displayIdOf(Controller *c) {
    CtrlAccess *a = ctrlAccess();
    return a->getDisplayId(a->getControllerId(c));
}

int CpControllerMgmt::acceptSlot(Slot &slot) {
    CtrlAccess *a = ctrlAccess();
    if (slot.controller == nullptr) {
        slot.failure = a->discoveryFailure(slot.id, &slot.failedRequest);
        if (slot.failure == 0)
            return 0;
        // A RAID controller whose identity could not be read still tells its
        // OEM id: the edition and whether it takes a number do not depend on
        // that failure.
        U8 oem = 0;
        if (!slot.numbersUnknown() && !isItOrIr(a->idControllerType(slot.id))) {
            int rc = askOem(slot.id, nullptr, &oem);
            if ((rc == TOLV_STATUS_SUCCESS || rc == TOLV_STATUS_OEM_QUERY_ANSWERED) && !g_isOEMHonoured(oem))
                return 0;
        }
        return 1;
    }
    U32 failure = 0;
    int keep = acceptController(slot.id, slot.controller.get(), &failure);
    if (keep != 1) {
        slot.controller.reset();
        return keep;
    }
    if (failure != 0) {
        slot.controller.reset();
        slot.failure = failure;
        slot.failedRequest = ControllerId::OemQuery;
    }
    return 1;
}

void CpControllerMgmt::numberSlot(Slot &&slot, int &running) {
    CtrlAccess *a = ctrlAccess();
    int start =
        (slot.controller != nullptr ? a->getStartDisplayId(slot.controller.get()) : 0) + a->getdisplayIdOffset();
    running = running == DISPLAY_ID_UNKNOWN ? start : running + 1;
    a->setDisplayId(slot.id, static_cast<U8>(running));
    slots_.push_back(std::move(slot));
}

DiscoveryFailure CpControllerMgmt::failureOf(const Slot &slot, U8 displayId) {
    CtrlAccess *a = ctrlAccess();
    DiscoveryFailure f;
    f.displayId = displayId;
    f.libraryType = a->idControllerType(slot.id);
    f.status = static_cast<int>(slot.failure);
    char text[200];
    if (slot.numbersUnknown()) {
        U8 first = a->getDisplayId(slot.id);
        const char *library = isItOrIr(f.libraryType) ? (f.libraryType == IT_SAS_CONTROLLER ? "IT" : "IR") : "RAID";
        char why[120];
        if (slot.failedRequest == ControllerId::UnreadableList) {
            f.status = TOLV_STATUS_FAILURE;
            std::snprintf(why, sizeof why, "the controller list of the %s library cannot be read", library);
        } else {
            std::snprintf(why, sizeof why, "the %s of the %s library failed with status 0x%X",
                          slot.failedRequest == ControllerId::LibraryStart ? "start" : "controller list request",
                          library, slot.failure);
        }
        f.numbersUnknown = true;
        if (displayId == first)
            std::snprintf(text, sizeof text, "The controller numbers from %d on are unknown: %s", first, why);
        else
            std::snprintf(text, sizeof text,
                          "Controller %d is unknown: %s, so the controller numbers from %d on are unknown", displayId,
                          why, first);
    } else if (slot.failedRequest == ControllerId::OemQuery && slot.failure == TOLV_STATUS_CTRL_BUSY) {
        f.busy = true;
        std::snprintf(text, sizeof text, "%s", kBusyText);
    } else if (slot.failure == ZV_ERR_ADAPTER_RECOVERABLE) {
        std::snprintf(text, sizeof text,
                      "Controller %d is in an invalid state that a firmware flash can recover (status 0x%X)",
                      f.displayId, slot.failure);
    } else if (slot.failure == ZV_ERR_ADAPTER_TAMPERED) {
        std::snprintf(text, sizeof text,
                      "Controller %d is in an invalid or tampered state that cannot be recovered (status 0x%X)",
                      f.displayId, slot.failure);
    } else if (slot.failure == TOLV_STATUS_INCONSISTENT_ANSWER && slot.id &&
               !slot.id->getDiscoveryInconsistency().empty()) {
        std::snprintf(text, sizeof text, "Controller %d failed discovery: %s: %s", f.displayId,
                      inconsistentAnswerText(), slot.id->getDiscoveryInconsistency().c_str());
    } else {
        const char *request = slot.failedRequest == ControllerId::OemQuery         ? "OEM query"
                              : slot.failedRequest == ControllerId::PciInfoRequest ? "PCI information request"
                                                                                   : "controller information request";
        std::snprintf(text, sizeof text, "Controller %d failed discovery: its %s failed with status 0x%X", f.displayId,
                      request, slot.failure);
    }
    f.description = text;
    return f;
}

CpController *CpControllerMgmt::wrapperFor(Slot &slot, ParsedObject *parsed, U8 displayId) {
    if (slot.controller == nullptr)
        return new FailedCpController(failureOf(slot, displayId), parsed);
    CpControllerFactory *factory = CpControllerFactory::getInstance();
    return factory != nullptr ? factory->create(slot.controller.get(), parsed) : nullptr;
}

CpController *CpControllerMgmt::getCpController(ParsedObject *parsed) {
    CtrlAccess *a = ctrlAccess();
    U8 d = parsed->getDisplayControllerId();
    U16 t = parsed->getTokenId();
    if (d == DISPLAY_ID_UNKNOWN)
        return new CpController(nullptr, parsed);

    Slot *match = matchCtrlForDisplayId(d);
    if (match == nullptr) {
        getControllerIdList(t);
        if (!idsExplored_) {
            if (isHelpOrVersion(t, false))
                return new CpController(nullptr, parsed);
            if (!_gbIsMWCli) {
                printOutsideAnswer("ERROR:Could not detect controller.\n");
                PRINT_MESSAGE(MSGID_CP_CIDLIST_FAIL);
            }
            return nullptr;
        }
        int count = static_cast<int>(controllerIds_.size());
        int last = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (a->getDisplayId(controllerIds_[i].get()) != DISPLAY_ID_UNKNOWN) {
                last = i;
                break;
            }
        }
        int running = last >= 0 ? a->getDisplayId(controllerIds_[last].get()) : static_cast<int>(DISPLAY_ID_UNKNOWN);
        int start = last + 1;
        if (start >= count)
            return nullptr;
        for (int i = start; i < count && match == nullptr; ++i) {
            ControllerId *id = controllerIds_[i].get();
            Slot slot{OwnedController(a->detect(id)), id, 0, ControllerId::NoFailure};
            int keep = acceptSlot(slot);
            if (keep < 0)
                return nullptr;
            if (keep != 1)
                continue;
            numberSlot(std::move(slot), running);
            if (static_cast<U8>(running) == d || (slots_.back().numbersUnknown() && running < d))
                match = &slots_.back();
        }
        if (match == nullptr) {
            if (isHelpOrVersion(t, false))
                return new CpController(nullptr, parsed);
            if (!_gbIsMWCli)
                PRINT_MESSAGE(MSGID_CP_USERCT_ABSENT);
            return nullptr;
        }
    }
    if (match->controller != nullptr && CpControllerFactory::getInstance() == nullptr)
        return nullptr;
    CpController *wrapper = wrapperFor(*match, parsed, d);
    if (wrapper == nullptr)
        PRINT_MESSAGE(MSGID_CP_CPCT_FAIL);
    return wrapper;
}

bool CpControllerMgmt::detectAllHandledControllers(U16 tokenId) {
    CtrlAccess *a = ctrlAccess();
    getControllerIdList(tokenId);
    if (!idsExplored_)
        return false;
    // Every id is detected first, then each detected controller passes the
    // edition's filter; a listed controller that failed keeps its place.
    std::vector<Slot> found;
    for (const OwnedControllerId &id : controllerIds_)
        found.push_back(Slot{OwnedController(a->detect(id.get())), id.get(), 0, ControllerId::NoFailure});
    std::vector<Slot> kept;
    for (Slot &slot : found) {
        int keep = acceptSlot(slot);
        if (keep < 0)
            return false;
        if (keep == 1)
            kept.push_back(std::move(slot));
    }
    if (kept.empty())
        return false;
    slots_.clear();
    int running = DISPLAY_ID_UNKNOWN;
    for (Slot &slot : kept)
        numberSlot(std::move(slot), running);
    return true;
}

bool CpControllerMgmt::makeAllCpControllers(ParsedObject *parsed, WrapperList &out) {
    if (slots_.empty() && !detectAllHandledControllers(parsed->getTokenId()))
        return false;
    if (CpControllerFactory::getInstance() == nullptr)
        return false;
    CtrlAccess *a = ctrlAccess();
    WrapperList made;
    for (Slot &slot : slots_) {
        CmdObject *cmd = dynamic_cast<CmdObject *>(parsed);
        U8 displayId = a->getDisplayId(slot.id);
        std::unique_ptr<ParsedObject> copy(parsed->isMWCLI() && cmd != nullptr ? new CmdObject(*cmd, displayId)
                                                                               : parsed->clone());
        if (copy != nullptr)
            copy->setDisplayControllerId(displayId);
        CpController *wrapper = wrapperFor(slot, copy.get(), displayId);
        if (wrapper == nullptr)
            return false;
        copy.release(); // the wrapper owns it now
        made.emplace_back(wrapper);
    }
    out = std::move(made);
    return true;
}

ArrayList<CpController *> *CpControllerMgmt::getAllCpControllers(ParsedObject *parsed) {
    WrapperList made;
    if (!makeAllCpControllers(parsed, made))
        return nullptr;
    ArrayList<CpController *> *out = new ArrayList<CpController *>(static_cast<U16>(made.size()));
    for (std::unique_ptr<CpController> &w : made)
        out->add(w.release());
    return out;
}

int CpControllerMgmt::handleOuput(int retCode, const std::string &opStat, U8 adpDisplayId) {
    json::Object status;
    if (adpDisplayId != DISPLAY_ID_ALL)
        status["Controller"] = json::Number(adpDisplayId);
    status["Status"] = json::String(retCode == 0 ? "Success" : "Failure");
    if (retCode != 0)
        status["ErrCd"] = json::Number(errorCodeOf(retCode));
    status["Description"] = json::String(opStat.empty() ? "None" : opStat);
    json::Object doc;
    doc["Command Status"] = status;
    json::Writer::Write(doc);
    return 0;
}

int CpControllerMgmt::settleAnswer(int status) {
    // A command whose every text went to standard error still answers; in
    // plain text its lines are the answer.
    if (json::Writer::answers == 0) {
        if (json::WriterFactory::getWriterType() != json::JSONWriter)
            return status;
        writeFrontEndStatus(status, "", DISPLAY_ID_UNKNOWN);
        return status;
    }
    if (status == TOLV_STATUS_SUCCESS)
        return json::Writer::failureAnswers != 0 ? TOLV_STATUS_FAILURE : status;
    // A failure after the last answer was written (a library that would not
    // shut down, say) still fails the answer.
    if (json::Writer::failureAnswers == 0 && !json::Writer::failLastAnswer(errorCodeOf(status)))
        writeFrontEndStatus(status, "", DISPLAY_ID_UNKNOWN);
    return status;
}

int CpControllerMgmt::exitStatus(int status) {
    if (status == 0)
        return 0;
    return status > 0 && status < 256 ? status : TOLV_STATUS_PROCESSOR_FAILED;
}

void CpControllerMgmt::startCommandRun() {
    resetRunOptions();
    isOEMHalmor = false;
    ctrlBusy = false;
}

int CpControllerMgmt::process(ArrayList<ParsedObject *> *commands) {
    // The IT and IR libraries' answers this command repeats are kept until it ends.
    LibRequestCache requests;
    // The list object goes at the end of the command loop; each command is
    // owned here until a wrapper takes it.
    std::unique_ptr<ArrayList<ParsedObject *>> commandList(commands);
    std::vector<std::unique_ptr<ParsedObject>> parsedCommands;
    U16 n = commands != nullptr ? commands->getCount() : 0;
    for (U16 i = 0; i < n; ++i)
        parsedCommands.emplace_back(commands->get(i));
    int status = 0;
    WrapperList pending;
    bool anyMw = _gbIsMWCli;

    for (U16 idx = 0; idx < n; ++idx) {
        std::unique_ptr<ParsedObject> parsed = std::move(parsedCommands[idx]);
        U16 t = parsed->getTokenId();
        U8 d = parsed->getDisplayControllerId();
        bool mw = parsed->isMWCLI() || _gbIsMWCli;
        anyMw = anyMw || mw;
        WrapperList wrappers;
        Resolution next = resolveWrappers(parsed, wrappers);
        if (next != Resolution::Run) {
            keepFirst(status, -1);
            if (next == Resolution::NextCommand)
                continue;
            break;
        }
        if (ctrlBusy) {
            // The busy report ends the command as its last document; what is
            // still held goes with its owner and the libraries are still shut
            // down below.
            keepFirst(status, -1);
            if (mw) {
                writeFrontEndStatus(-1, kBusyText, DISPLAY_ID_UNKNOWN);
            } else {
                printText(kBusyText);
            }
            break;
        }
        runWrappers(wrappers, t, d, mw, pending, status);
    }
    commandList.reset();

    runPending(pending, status);
    int rc = exitLibraries(anyMw);
    releaseAll(pending);
    return status != 0 ? status : rc;
}

CpControllerMgmt::Resolution CpControllerMgmt::resolveWrappers(std::unique_ptr<ParsedObject> &parsed,
                                                               WrapperList &wrappers) {
    U16 t = parsed->getTokenId();
    U8 d = parsed->getDisplayControllerId();
    bool mw = parsed->isMWCLI() || _gbIsMWCli;
    if (d == DISPLAY_ID_ALL) {
        bool found = makeAllCpControllers(parsed.get(), wrappers);
        if (!found && !ctrlBusy) {
            if (!isHelpOrVersion(t, true)) {
                if (!mw)
                    return Resolution::StopCommands;
                writeFrontEndStatus(-1, "No Controller found", d);
                return Resolution::NextCommand;
            }
            wrappers.emplace_back(new CpController(nullptr, parsed.release()));
        } else if (found) {
            parsed.reset(); // each wrapper holds its own copy
        }
        return Resolution::Run;
    }
    CpController *w = getCpController(parsed.get());
    if (w == nullptr && !ctrlBusy) {
        if (mw) {
            char text[64];
            std::snprintf(text, sizeof text, "Controller %d not found", d);
            writeFrontEndStatus(-1, text, d);
            return Resolution::NextCommand;
        }
        PRINT_MESSAGE(MSGID_CP_GETCPCT_FAIL);
        return Resolution::StopCommands;
    }
    if (w != nullptr) {
        parsed.release(); // the wrapper owns it now
        wrappers.emplace_back(w);
    }
    return Resolution::Run;
}

void CpControllerMgmt::runWrappers(WrapperList &wrappers, U16 t, U8 d, bool mw, WrapperList &pending, int &status) {
    CtrlAccess *a = ctrlAccess();
    U16 count = static_cast<U16>(wrappers.size());
    U8 lastDisplayId = DISPLAY_ID_UNKNOWN;
    int last = 0; // the outcome of the last wrapper run
    for (U16 j = 0; j < count; ++j) {
        std::unique_ptr<CpController> &w = wrappers[j];
        if (w == nullptr)
            continue;
        if (const DiscoveryFailure *f = w->discoveryFailure()) {
            // A controller that failed discovery answers for itself, under its
            // number; a busy one as the busy report does.
            lastDisplayId = f->displayId;
            last = f->busy ? TOLV_STATUS_FAILURE : f->status;
            if (mw)
                writeFrontEndStatus(last, f->description, f->displayId, true);
            else
                printText(f->busy ? kBusyText : (f->description + "\n").c_str());
            w.reset();
            keepFirst(status, last);
            if (!mw) {
                wrappers.clear(); // the wrappers not run
                break;
            }
            continue;
        }
        Controller *c = w->getController();
        lastDisplayId = c != nullptr ? displayIdOf(c) : static_cast<U8>(DISPLAY_ID_UNKNOWN);
        reg_cli_cp();
        U8 type = c != nullptr ? a->idControllerType(a->getControllerId(c)) : 0;
        if (c != nullptr && isItOrIr(type))
            initITCmdSubPro();
        else
            initCmdSubPro();
        U32 failuresBefore = json::Writer::failureAnswers;
        U32 answersBefore = json::Writer::answers;
        std::string inconsistent;
        int s = runAnswer(*w, lastDisplayId, inconsistent);
        // The legacy count queries answer with the count in the status.
        if (s != TOLV_STATUS_SUCCESS && (t == TOKEN_LDNUMBER || t == TOKEN_PDNUMBER) && s != TOLV_STATUS_CTRL_BUSY &&
            s != TOLV_STATUS_FAILURE)
            s = TOLV_STATUS_SUCCESS;
        // An answer that says Failure fails the command, whatever was returned.
        int outcome =
            s == TOLV_STATUS_SUCCESS && json::Writer::failureAnswers != failuresBefore ? TOLV_STATUS_FAILURE : s;
        if (s == TOLV_STATUS_SUCCESS) {
            if (w->isDone())
                w.reset();
            else
                pending.push_back(std::move(w));
        } else if (s == TOLV_STATUS_CTRL_BUSY || s == TOLV_STATUS_FAILURE) {
            const char *text = s == TOLV_STATUS_CTRL_BUSY ? kBusyText : kIncompleteText;
            w.reset();
            if (mw) {
                // One entry per controller: an answer the run wrote tells it.
                if (json::Writer::answers == answersBefore)
                    writeFrontEndStatus(-1, text, d);
                else
                    json::Writer::failLastAnswer(errorCodeOf(s), text);
            } else {
                printText(s == TOLV_STATUS_CTRL_BUSY ? "At least one controller is busy, try after sometime " : text);
                wrappers.clear(); // the wrappers not run
                keepFirst(status, -1);
                last = -1;
                break;
            }
        } else {
            // The controller's data could not be prepared: no processor has answered.
            if (mw && !w->hasProcessor() && s != TOLV_STATUS_UNSUPPORTED_COMMAND) {
                std::string fw = s == TOLV_STATUS_INCONSISTENT_ANSWER && !inconsistent.empty()
                                     ? inconsistent
                                     : MWCliRootCp::getfwerrordescription(s);
                writeFrontEndStatus(s, fw.empty() ? kIncompleteText : fw, lastDisplayId);
            }
            w.reset();
            if (!mw) {
                wrappers.clear(); // the wrappers not run
                keepFirst(status, s);
                last = s;
                break;
            }
        }
        keepFirst(status, outcome);
        last = s;
    }
    if (last == TOLV_STATUS_UNSUPPORTED_COMMAND) {
        U8 reportId = count > 1 ? 0 : lastDisplayId;
        if (reportId != DISPLAY_ID_UNKNOWN)
            handleOuput(-1, "Un-supported command", reportId);
    }
}

void CpControllerMgmt::runPending(WrapperList &pending, int &status) {
    // Every processor reports done after its first run; the passes serve one
    // that does not.
    std::string told;
    while (status == 0 && !pending.empty()) {
        bool anyOpen = false;
        for (const std::unique_ptr<CpController> &w : pending)
            if (!w->isDone())
                anyOpen = true;
        if (!anyOpen)
            break;
        for (size_t j = 0; j < pending.size() && status == 0; ++j)
            if (!pending[j]->isDone())
                status = runAnswer(*pending[j], displayIdOf(pending[j]->getController()), told);
    }
}

int CpControllerMgmt::exitLibraries(bool ownEntry) {
    // Every library that was started gets its exit request, whatever the
    // command's outcome; the first failure is the command's result. An IT or
    // IR library this command never asked for is not started only to end it.
    // A failed exit comes after every controller's answer and belongs to none
    // of them: when it is the answer's first failure it is told in an entry
    // of its own, else its line is printed.
    CtrlAccess *a = ctrlAccess();
    int exitRc = 0;
    auto failed = [&](int rc, const char *text) {
        if (ownEntry && json::Writer::failureAnswers == 0)
            handleOuput(rc, text, DISPLAY_ID_ALL);
        else
            printText((std::string(text) + "\n").c_str());
        if (exitRc == 0)
            exitRc = rc;
    };
    if (a->itProviderMade(IT_SAS_CONTROLLER) && a->itInitStatus(IT_SAS_CONTROLLER)) {
        DEBUG_LOG(INFO, "CpControllerMgmt::process ZV_EXIT_LIB called for IT");
        int rc = a->itLibCommand(IT_SAS_CONTROLLER, ZV_SYSTEM_CMD_TYPE, ZV_EXIT_LIB, 0, nullptr, 0);
        if (rc != 0)
            failed(rc, "Failed to Exit From Parvel IT Library.");
    }
    if (a->itProviderMade(IT3_SAS_CONTROLLER) && a->itInitStatus(IT3_SAS_CONTROLLER)) {
        DEBUG_LOG(INFO, "CpControllerMgmt::process ZV_EXIT_LIB called for IR3");
        int rc = a->itLibCommand(IT3_SAS_CONTROLLER, ZV_SYSTEM_CMD_TYPE, ZV_EXIT_LIB, 0, nullptr, 0);
        if (rc != 0)
            failed(rc, "Failed to Exit From Parvel IR3 Library.");
    }
    if (!a->raidProviderExists())
        return exitRc != 0 ? exitRc : -1;
    int rc = a->raidCleanUp();
    if (rc != 0)
        failed(rc, "Failed to Exit From Parvel TZ Library.");
    return exitRc;
}

void CpControllerMgmt::releaseAll(WrapperList &pending) {
    pending.clear();
    ctrlAccess()->freeRmList();
    slots_.clear();
    controllerIds_.clear();
    idsExplored_ = false;
}
