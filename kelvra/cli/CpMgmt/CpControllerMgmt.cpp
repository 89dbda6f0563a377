#include "CpControllerMgmt.h"

#include <cstdio>
#include <cstring>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "CpController.h"
#include "CpFactory.h"
#include "CtMesg.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "json/writer.h"

extern bool _gbIsMWCli;

bool ctrlBusy = false;

namespace {

// Edition block: marker, mode, OEM ids (0xFF ends the list), marker again.
// Mode 3: the listed OEM ids are not served.
struct EditionBlock {
    char marker1[32];
    unsigned char mode;
    unsigned char oems[24];
    char blank;
    char marker2[32];
};
const EditionBlock kEdition = {
    {'5', 'e', '0', 'f', '3', 'c', '0', '9', 'a', '1', 'b', '7', 'd', '2', 'e', '4',
     '8', 'c', '6', 'f', '1', 'a', '3', 'b', '9', 'd', '0', 'e', '5', 'c', '7', '2'},
    3,
    {2, 0xFF, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    ' ',
    {'5', 'e', '0', 'f', '3', 'c', '0', '9', 'a', '1', 'b', '7', 'd', '2', 'e', '4',
     '8', 'c', '6', 'f', '1', 'a', '3', 'b', '9', 'd', '0', 'e', '5', 'c', '7', '2'},
};

// PCI sub-vendor id that marks IT and IR controllers of OEM 2.
const U16 kOem2SubVendorId = 0x1D49;
const U32 kOemQueryOpcode = 0x010E8481;
const U32 kCtrlInfoSize = 2488;
const size_t kSubVendorIdOffset = 6; // pci.subVendorId inside the controller information

bool isHelpOrVersion(U16 t, bool withMwHelp) {
    return t == TOKEN_HELP || t == TOKEN_HELP_SHT || t == TOKEN_Q_MARK || t == TOKEN_APPVERSION ||
           (withMwHelp && t == TOKEN_HELP_MWCLI);
}

void printText(const char *text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text); }

// A library shutdown failure: with JSON output on standard error, so the
// document stays whole; otherwise a message line like any other.
void reportLibraryExit(const char *text) {
    if (json::WriterFactory::getWriterType() == json::JSONWriter) {
        std::fputs(text, stderr);
        std::fflush(stderr);
        return;
    }
    printText(text);
}

// The next document is the last of the command: it closes the JSON root.
void lastDocumentFollows() {
    g_lCtMgmtCtrlCntIndex = 1;
    if (!json::Writer::rootOpen)
        g_lCtMgmtCtrlCnt = 1;
}

} // namespace

bool g_isOEMHonoured(unsigned char oem) {
    if (kEdition.mode == 1)
        return true;
    for (int i = 0; i < 24 && kEdition.oems[i] != 0xFF; ++i)
        if (kEdition.oems[i] == oem)
            return kEdition.mode != 3;
    return kEdition.mode == 3;
}

bool g_isOEMDUNMAR() { return true; }

CpControllerMgmt *CpControllerMgmt::getInstance() {
    static CpControllerMgmt *instance = new CpControllerMgmt();
    return instance;
}

CpControllerMgmt::CpControllerMgmt() : controllerIdListPtr_(nullptr), controllerListPtr_(nullptr) {
    initOemCpCtMgmt();
    ctrlBusy = false;
    ctrlAccess()->getInstance(255);
    ctrlAccess()->initCtrlMgmt();
}

void CpControllerMgmt::getControllerIdList(U16) {
    if (controllerIdListPtr_ != nullptr)
        return;
    CtrlAccess *a = ctrlAccess();
    if (!a->getInstance(255)) {
        PRINT_MESSAGE(MSGID_CP_CTMGMT_FAIL);
        return;
    }
    controllerIdListPtr_ = a->explore();
}

Controller *CpControllerMgmt::matchCtrlForDisplayId(U8 displayId, ArrayList<Controller *> *list) {
    if (list == nullptr)
        return nullptr;
    CtrlAccess *a = ctrlAccess();
    for (U16 i = 0; i < list->getCount(); ++i) {
        Controller *c = list->get(i);
        if (a->getDisplayId(a->getControllerId(c)) == displayId)
            return c;
    }
    return nullptr;
}

int CpControllerMgmt::acceptController(ControllerId *id, Controller *controller) {
    CtrlAccess *a = ctrlAccess();
    U8 type = a->idControllerType(id);
    if (type != 15 && type != 16) {
        U8 mailbox[12] = {0};
        U8 reply[24] = {0};
        int rc = a->executeDcmd(controller, kOemQueryOpcode, mailbox, reply, sizeof reply);
        if (rc == 250)
            ctrlBusy = true;
        if (rc != 0 && rc != 250 && rc != 251)
            return 0;
        U8 oem = reply[0];
        if (oem == 3)
            isOEMqarn = true;
        return (rc == 250 || g_isOEMHonoured(oem)) ? 1 : 0;
    }
    if (!a->itProviderExists(type))
        return -1;
    U8 *info = new U8[kCtrlInfoSize];
    std::memset(info, 0, kCtrlInfoSize);
    int rc = a->itLibCommand(type, 1, 0, a->libCtrlId(id), info, kCtrlInfoSize);
    U16 subVendor = 0;
    std::memcpy(&subVendor, info + kSubVendorIdOffset, sizeof subVendor);
    delete[] info;
    U8 oem = (rc == 0 && subVendor == kOem2SubVendorId) ? 2 : 0;
    return g_isOEMHonoured(oem) ? 1 : 0;
}

CpController *CpControllerMgmt::getCpController(ParsedObject *parsed) {
    CtrlAccess *a = ctrlAccess();
    U8 d = parsed->getDisplayControllerId();
    U16 t = parsed->getTokenId();
    if (d == DISPLAY_ID_UNKNOWN)
        return new CpController(nullptr, parsed);

    Controller *match = matchCtrlForDisplayId(d, controllerListPtr_);
    if (match == nullptr) {
        if (controllerIdListPtr_ == nullptr)
            getControllerIdList(t);
        if (controllerIdListPtr_ == nullptr) {
            if (isHelpOrVersion(t, false))
                return new CpController(nullptr, parsed);
            if (!_gbIsMWCli) {
                std::fputs("ERROR:Could not detect controller.\n", stdout);
                PRINT_MESSAGE(MSGID_CP_CIDLIST_FAIL);
            }
            return nullptr;
        }
        int count = controllerIdListPtr_->getCount();
        int last = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (a->getDisplayId(controllerIdListPtr_->get(static_cast<U16>(i))) != 255) {
                last = i;
                break;
            }
        }
        int running = last >= 0 ? a->getDisplayId(controllerIdListPtr_->get(static_cast<U16>(last))) : 255;
        int start = last + 1;
        if (start >= count)
            return nullptr;
        for (int i = start; i < count && match == nullptr; ++i) {
            ControllerId *id = controllerIdListPtr_->get(static_cast<U16>(i));
            Controller *c = a->detect(id);
            if (c == nullptr)
                continue;
            int keep = acceptController(id, c);
            if (keep != 1) {
                a->deleteController(c);
                if (keep < 0)
                    return nullptr;
                continue;
            }
            running = running == 255 ? a->getStartDisplayId(c) + a->getdisplayIdOffset() : running + 1;
            a->setDisplayId(id, static_cast<U8>(running));
            if (controllerListPtr_ == nullptr)
                controllerListPtr_ = new ArrayList<Controller *>(4);
            controllerListPtr_->add(c);
            if (static_cast<U8>(running) == d)
                match = c;
        }
        if (match == nullptr) {
            if (isHelpOrVersion(t, false))
                return new CpController(nullptr, parsed);
            if (!_gbIsMWCli)
                PRINT_MESSAGE(MSGID_CP_USERCT_ABSENT);
            return nullptr;
        }
    }
    CpControllerFactory *factory = CpControllerFactory::getInstance();
    if (factory == nullptr)
        return nullptr;
    CpController *wrapper = factory->create(match, parsed);
    if (wrapper == nullptr)
        PRINT_MESSAGE(MSGID_CP_CPCT_FAIL);
    return wrapper;
}

ArrayList<CpController *> *CpControllerMgmt::getAllCpControllers(ParsedObject *parsed) {
    CtrlAccess *a = ctrlAccess();
    if (controllerListPtr_ == nullptr) {
        getControllerIdList(parsed->getTokenId());
        if (controllerIdListPtr_ == nullptr)
            return nullptr;
        ArrayList<Controller *> *detected = a->detectAllControllers(controllerIdListPtr_);
        if (detected == nullptr)
            return nullptr;
        ArrayList<Controller *> *kept = new ArrayList<Controller *>(detected->getCount());
        for (U16 i = 0; i < detected->getCount(); ++i) {
            Controller *c = detected->get(i);
            int keep = acceptController(a->getControllerId(c), c);
            if (keep < 0) {
                for (U16 j = i; j < detected->getCount(); ++j)
                    a->deleteController(detected->get(j));
                for (U16 j = 0; j < kept->getCount(); ++j)
                    a->deleteController(kept->get(j));
                delete kept;
                delete detected;
                return nullptr;
            }
            if (keep == 1)
                kept->add(c);
            else
                a->deleteController(c);
        }
        delete detected;
        if (kept->getCount() == 0) {
            delete kept;
            return nullptr;
        }
        controllerListPtr_ = kept;
        int running = 255;
        for (U16 i = 0; i < kept->getCount(); ++i) {
            Controller *c = kept->get(i);
            running = running == 255 ? a->getStartDisplayId(c) + a->getdisplayIdOffset() : running + 1;
            a->setDisplayId(a->getControllerId(c), static_cast<U8>(running));
        }
    }
    CpControllerFactory *factory = CpControllerFactory::getInstance();
    if (factory == nullptr)
        return nullptr;
    ArrayList<CpController *> *out = new ArrayList<CpController *>(controllerListPtr_->getCount());
    for (U16 i = 0; i < controllerListPtr_->getCount(); ++i) {
        Controller *c = controllerListPtr_->get(i);
        ParsedObject *copy = nullptr;
        CmdObject *cmd = dynamic_cast<CmdObject *>(parsed);
        U8 displayId = a->getDisplayId(a->getControllerId(c));
        if (parsed->isMWCLI() && cmd != nullptr)
            copy = new CmdObject(*cmd, displayId);
        else
            copy = parsed->clone();
        if (copy != nullptr)
            copy->setDisplayControllerId(displayId);
        CpController *wrapper = factory->create(c, copy);
        if (wrapper == nullptr) {
            delete copy;
            for (U16 j = 0; j < out->getCount(); ++j)
                delete out->get(j);
            delete out;
            return nullptr;
        }
        out->add(wrapper);
    }
    return out;
}

int CpControllerMgmt::handleOuput(int retCode, const std::string &opStat, U8 adpDisplayId) {
    json::Object status;
    if (adpDisplayId != DISPLAY_ID_ALL)
        status["Controller"] = json::Number(adpDisplayId);
    status["Status"] = json::String(retCode == 0 ? "Success" : "Failure");
    if (retCode != 0)
        status["ErrCd"] = json::Number(retCode > 0 ? retCode : 1000 + (-retCode));
    status["Description"] = json::String(opStat.empty() ? "None" : opStat);
    json::Object doc;
    doc["Command Status"] = status;
    json::Writer::Write(doc);
    return 0;
}

int CpControllerMgmt::process(ArrayList<ParsedObject *> *commands) {
    CtrlAccess *a = ctrlAccess();
    U16 n = commands != nullptr ? commands->getCount() : 0;
    // Documents the front end already wrote stay in the count of this invocation.
    if (g_lCtMgmtCtrlCnt == g_lCtMgmtCtrlCntIndex) {
        g_lCtMgmtCtrlCnt = n;
        g_lCtMgmtCtrlCntIndex = n;
    }
    int status = 0;
    ArrayList<CpController *> *pending = nullptr;
    CmdToolManager *ctm = CmdToolManager::getInstance();
    bool stop = false;

    for (U16 idx = 0; idx < n && !stop; ++idx) {
        ParsedObject *parsed = commands->get(idx);
        U16 t = parsed->getTokenId();
        U8 d = parsed->getDisplayControllerId();
        bool mw = parsed->isMWCLI() || _gbIsMWCli;
        ArrayList<CpController *> *wrappers = nullptr;

        if (d == DISPLAY_ID_ALL) {
            wrappers = getAllCpControllers(parsed);
            if (wrappers == nullptr && !ctrlBusy) {
                if (isHelpOrVersion(t, true)) {
                    wrappers = new ArrayList<CpController *>(1);
                    wrappers->add(new CpController(nullptr, parsed));
                    parsed = nullptr;
                } else if (mw) {
                    ctm->handleOuput(-1, "No Controller found", d);
                    delete parsed;
                    status = -1;
                    continue;
                } else {
                    delete parsed;
                    status = -1;
                    break;
                }
            } else if (wrappers != nullptr) {
                g_lCtMgmtCtrlCnt = wrappers->getCount();
                g_lCtMgmtCtrlCntIndex = wrappers->getCount();
                delete parsed; // each wrapper holds its own copy
                parsed = nullptr;
            }
        } else {
            CpController *w = getCpController(parsed);
            if (w == nullptr && !ctrlBusy) {
                if (mw) {
                    char text[64];
                    std::snprintf(text, sizeof text, "Controller %d not found", d);
                    ctm->handleOuput(-1, text, d);
                    delete parsed;
                    status = -1;
                    continue;
                }
                PRINT_MESSAGE(MSGID_CP_GETCPCT_FAIL);
                delete parsed;
                status = -1;
                break;
            }
            if (w != nullptr) {
                wrappers = new ArrayList<CpController *>(1);
                wrappers->add(w);
                parsed = nullptr; // the wrapper owns it now
            }
        }

        if (ctrlBusy) {
            // The busy report ends the command: it is the last document, and
            // the libraries are still shut down below.
            status = -1;
            if (mw) {
                lastDocumentFollows();
                ctm->handleOuput(-1, "At least one controller is busy, try after sometime", 255);
            } else {
                printText("At least one controller is busy, try after sometime");
            }
            if (wrappers != nullptr) {
                for (U16 j = 0; j < wrappers->getCount(); ++j)
                    delete wrappers->get(j);
                delete wrappers;
            }
            delete parsed;
            for (U16 k = static_cast<U16>(idx + 1); k < n; ++k)
                delete commands->get(k);
            stop = true;
            continue;
        }

        U16 count = wrappers != nullptr ? wrappers->getCount() : 0;
        U8 lastDisplayId = 255;
        for (U16 j = 0; j < count; ++j) {
            CpController *w = wrappers->get(j);
            if (w == nullptr)
                continue;
            Controller *c = w->getController();
            lastDisplayId = c != nullptr ? a->getDisplayId(a->getControllerId(c)) : 255;
            reg_cli_cp();
            U8 type = c != nullptr ? a->idControllerType(a->getControllerId(c)) : 0;
            if (c != nullptr && (type == 15 || type == 16))
                initITCmdSubPro();
            else
                initCmdSubPro();
            int s = w->process();
            if (s != 0 && (t == TOKEN_LDNUMBER || t == TOKEN_PDNUMBER) && s != 250 && s != -1)
                s = 0;
            if (s == 0) {
                if (w->isDone()) {
                    delete w;
                } else {
                    if (pending == nullptr)
                        pending = new ArrayList<CpController *>(4);
                    pending->add(w);
                }
            } else if (s == 250 || s == -1) {
                const char *text = s == 250 ? "At least one controller is busy, try after sometime"
                                            : "Incomplete configuration data received";
                delete w;
                if (mw) {
                    ctm->handleOuput(-1, text, d);
                } else {
                    printText(s == 250 ? "At least one controller is busy, try after sometime " : text);
                    s = -1;
                    for (U16 k = static_cast<U16>(j + 1); k < count; ++k)
                        delete wrappers->get(k);
                    status = s;
                    break;
                }
            } else {
                delete w;
                if (!mw) {
                    for (U16 k = static_cast<U16>(j + 1); k < count; ++k)
                        delete wrappers->get(k);
                    status = s;
                    break;
                }
            }
            status = s;
        }
        if (status == -9) {
            U8 reportId = count > 1 ? 0 : lastDisplayId;
            if (reportId != 255)
                handleOuput(-1, "Un-supported command", reportId);
        }
        delete wrappers;
    }
    delete commands;

    while (status == 0 && pending != nullptr && pending->getCount() > 0) {
        bool anyOpen = false;
        for (U16 j = 0; j < pending->getCount(); ++j)
            if (!pending->get(j)->isDone())
                anyOpen = true;
        if (!anyOpen)
            break;
        for (U16 j = 0; j < pending->getCount() && status == 0; ++j)
            if (!pending->get(j)->isDone())
                status = pending->get(j)->process();
    }

    // Every library that was started gets its exit request, whatever the
    // command's outcome; the first failure is the command's result.
    int exitRc = 0;
    if (a->itProviderExists(15) && a->itInitStatus(15)) {
        DEBUG_LOG(INFO, "CpControllerMgmt::process ZV_EXIT_LIB called for IT");
        int rc = a->itLibCommand(15, 0, 9, 0, nullptr, 0);
        if (rc != 0) {
            reportLibraryExit("Failed to Exit From Parvel IT Library.\n");
            exitRc = rc;
        }
    }
    if (a->itProviderExists(16) && a->itInitStatus(16)) {
        DEBUG_LOG(INFO, "CpControllerMgmt::process ZV_EXIT_LIB called for IR3");
        int rc = a->itLibCommand(16, 0, 9, 0, nullptr, 0);
        if (rc != 0) {
            reportLibraryExit("Failed to Exit From Parvel IR3 Library.\n");
            if (exitRc == 0)
                exitRc = rc;
        }
    }
    if (!a->raidProviderExists()) {
        releaseAll(pending);
        return exitRc != 0 ? exitRc : -1;
    }
    int rc = a->raidCleanUp();
    if (rc != 0) {
        reportLibraryExit("Failed to Exit From Parvel TZ Library.\n");
        if (exitRc == 0)
            exitRc = rc;
    }
    releaseAll(pending);
    return exitRc != 0 ? exitRc : status;
}

void CpControllerMgmt::releaseAll(ArrayList<CpController *> *pending) {
    CtrlAccess *a = ctrlAccess();
    if (pending != nullptr) {
        for (U16 j = 0; j < pending->getCount(); ++j)
            delete pending->get(j);
        delete pending;
    }
    a->freeRmList();
    if (controllerListPtr_ != nullptr) {
        for (U16 i = 0; i < controllerListPtr_->getCount(); ++i)
            a->deleteController(controllerListPtr_->get(i));
        delete controllerListPtr_;
        controllerListPtr_ = nullptr;
    }
    if (controllerIdListPtr_ != nullptr) {
        for (U16 i = 0; i < controllerIdListPtr_->getCount(); ++i)
            a->deleteControllerId(controllerIdListPtr_->get(i));
        delete controllerIdListPtr_;
        controllerIdListPtr_ = nullptr;
    }
}
