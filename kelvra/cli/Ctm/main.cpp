// kelvra: command-line tool for RAID and HBA storage controllers.
#include <cctype>
#include <string>
#include <strings.h>
#include <vector>

#include "CmdToolManager.h"
#include "CpControllerMgmt.h"
#include "CtMesg.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "GlobalOutput.h"
#include "ItCtrlAccess.h"

namespace {

// Makes the output-document statics exist before main runs.
class GlobalConstruction {
public:
    GlobalConstruction() { gConstructor(); }
};
GlobalConstruction gGlobalConstruction;

bool isVersionWord(const std::string &a) { return strcasecmp(a.c_str(), "-v") == 0 || strcasecmp(a.c_str(), "v") == 0; }

std::string upper(const std::string &s) {
    std::string u(s);
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

} // namespace

// Runs after main's work on every return path.
class CmdToolCleaner {
public:
    CmdToolCleaner() {}
    virtual ~CmdToolCleaner() {
        ctrlAccess()->getInstance(255);
        ctrlAccess()->deregisterVdIdList();
    }
};

int main(int argc, char **argv) {
    // Controllers are found through the RAID controller-access layer; the
    // drive selection of IT and IR controllers through their query helpers.
    installItCtrlAccess();
    CmdToolCleaner cleaner;
    std::string command;
    CmdToolManager *manager = CmdToolManager::getInstance();
    if (manager == nullptr) {
        PRINT_MESSAGE(MSGID_CTM_EXIT_CODE, 1);
        return 1;
    }

    std::vector<std::string> args;
    bool noLog = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i] != nullptr ? argv[i] : "";
        if (strcasecmp(a.c_str(), "-HELP") == 0 || strcasecmp(a.c_str(), "-h") == 0 || a == "-?")
            a = "h";
        if (strcasecmp(a.c_str(), "nolog") == 0) {
            noLog = true;
            _logLevel = NOLOG;
        }
        args.push_back(a);
    }

    if (!CpControllerMgmt::isOEMHonoured(1)) {
        _logFileName = "faskcli.log";
        _confFileName = "faskcliconf.ini";
        _logLevel = NOLOG;
    }

    bool haveLogger = DebugFileLogger::getInstance(noLog) != nullptr;

    std::string logged;
    if (argc == 1) {
        manager->createCmdString("pleh ? ", command);
        logged = command;
    } else if (argc > 1) {
        std::vector<std::string> words;
        words.push_back(isVersionWord(args[1]) ? std::string("version") : args[1]);
        std::string raw = words[0] + " ";
        bool helpSeen = false, legacySeen = false;
        for (int i = 2; i < argc; ++i) {
            words.push_back(args[i]);
            raw += args[i] + " ";
            std::string u = upper(args[i]);
            if (u == "HELP" || u == "H" || u == "?")
                helpSeen = true;
            if (u == "LEGACY")
                legacySeen = true;
        }
        _gmwcliHelp = helpSeen && !legacySeen;
        manager->createCmdString(raw.c_str(), command);
        manager->createCmdString(maskSecretArguments(words).c_str(), logged);
    }

    DEBUG_LOG(CRITICAL, "CtMain::main processing for command=%s", logged.c_str());
    int result = manager->process(command, nullptr);
    DEBUG_LOG(CRITICAL, "CtMain::main command completed with retcode=%d", result);
    if (!manager->isMWCLI() && result == -1)
        result = 1;
    result = CpControllerMgmt::exitStatus(result);
    if (haveLogger)
        DebugFileLogger::destroyInstance();
    return result;
}
