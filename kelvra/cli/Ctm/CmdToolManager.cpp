#include "CmdToolManager.h"

#include <cstdio>
#include <cstdlib>

#include "CmdObject.h"
#include "CpControllerMgmt.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "FileIO/FileIO.h"
#include "FrontEndStatus.h"
#include "KlvTokens.h"
#include "Logger.h"
#include "ParserFactory.h"
#include "Tokenizer.h"
#include "UserFile.h"
#include "json/writer.h"

namespace {

// Closes the XML envelope on every way out of process().
class EnvelopeCloser {
public:
    ~EnvelopeCloser() { finishAnswerEnvelope(); }
};

U16 tokenAt(ArrayList<Token *> *tokens, U16 i) { return i < tokens->getCount() ? tokens->get(i)->getTokenId() : 0; }

int numberAt(ArrayList<Token *> *tokens, U16 i) {
    TokenValueInt *v = dynamic_cast<TokenValueInt *>(tokens->get(i)->getTokenValue());
    return v != nullptr ? v->getValue() : 0;
}

} // namespace

CmdToolManager::CmdToolManager()
    : cmdContext_{0, 0, 0}, cmdPromptContext_{0, 0, 0}, isInteractiveMode_(false), isMWCLI_(false) {}

CmdToolManager *CmdToolManager::getInstance() {
    static CmdToolManager *instance = new CmdToolManager();
    return instance;
}

int CmdToolManager::process(const std::string &command, CmdObject *cmdObject) {
    CpControllerMgmt::startCommandRun();
    DISABLE_FILE_OUTPUT();
    isMWCLI_ = false;
    startAnswerEnvelope();
    EnvelopeCloser closer;

    Tokenizer *tokenizerObj = new Tokenizer();
    bool ownCmd = cmdObject == nullptr;
    if (ownCmd)
        cmdObject = new CmdObject();

    ArrayList<Token *> *tokens = tokenizerObj->tokenize(command, cmdObject);
    // The scanner's stray characters are shown once the output form is known:
    // at once for a legacy command or a failed parse, else after the options.
    if (!cmdObject->isMWCLI() || tokens == nullptr)
        showHeldOutsideAnswer();
    if (!cmdObject->isMWCLI())
        ENABLE_FILE_OUTPUT();
    if (tokens == nullptr) {
        delete tokenizerObj;
        if (ownCmd)
            delete cmdObject;
        return -1;
    }
    handleTokens(tokens);

    if (!cmdObject->isMWCLI()) {
        U16 first = tokens->getCount() > 0 ? tokens->get(0)->getTokenId() : 0;
        initParserLib();
        if (first == TOKEN_APPVERSION) {
            ParserFactory *factory = ParserFactory::getInstance();
            Parser *parser = factory != nullptr ? factory->create(TOKEN_APPVERSION) : nullptr;
            if (parser == nullptr) {
                delete tokenizerObj;
                if (ownCmd)
                    delete cmdObject;
                return -1;
            }
            ArrayList<ParsedObject *> *parsed = parser->parse(tokens);
            delete parser;
            delete tokenizerObj;
            if (ownCmd)
                delete cmdObject;
            if (parsed == nullptr) {
                PRINT_MESSAGE(MSGID_CTM_PARSERFAIL);
                return -1;
            }
            CpControllerMgmt *mgmt = CpControllerMgmt::getInstance();
            if (mgmt == nullptr) {
                for (U16 i = 0; i < parsed->getCount(); ++i)
                    delete parsed->get(i);
                delete parsed;
                return -1;
            }
            return mgmt->process(parsed);
        }
        handleOuput(-1, "Deprecated command. Please use the new syntax.", 255);
        delete tokenizerObj;
        if (ownCmd)
            delete cmdObject;
        return -1;
    }

    isMWCLI_ = true;
    bool dummy = tokenizerObj->isDummyParse();
    delete tokenizerObj;
    cmdContext_.objType = cmdObject->getObjType();
    cmdContext_.objId = cmdObject->getObjId();
    json::WriterFactory::setWriterType(static_cast<json::WriterType>(cmdObject->getPrinterType()));
    showHeldOutsideAnswer();
    json::Writer::lines_done = 0;
    json::Writer::lines_per_page = cmdObject->getprinterpagesize();

    KeyValueAdapter attrs(*cmdObject->getAttributeList());
    if (attrs.count(TOKEN_LOG_FILE) > 0) {
        // The log file is taken the way every output file is, before any
        // processor runs: a link or a special file at the name fails the
        // command on the screen.
        FileHandle *logFile = openOutputAppend(attrs.get(TOKEN_LOG_FILE, 0)->getValue().c_str());
        if (logFile == nullptr) {
            handleOuput(-1, "Could not generate log file", 255);
            if (ownCmd)
                delete cmdObject;
            return -1;
        }
        FileIO::getInstance()->fclose(logFile);
    }
    ArrayList<ParsedObject *> *list = new ArrayList<ParsedObject *>(4);

    if (attrs.count(TOKEN_LOG_FILE) > 0) {
        ENABLE_FILE_OUTPUT();
        json::Writer::fileName = attrs.get(TOKEN_LOG_FILE, 0)->getValue();
        CtPrint::getInstance()->setFileName(json::Writer::fileName);
        json::Writer::is_log_file_option_selected = true;
        DISABLE_SCREEN_OUTPUT();
    }

    U32 ctrlAttrs = attrs.count(TOKEN_OBJ_CONTROLLER);
    bool keepOriginal = true;
    if (ctrlAttrs > 0 && !dummy) {
        keepOriginal = false;
        for (U32 i = 0; i < ctrlAttrs; ++i) {
            long number;
            if (static_cast<U32>(*attrs.get(TOKEN_OBJ_CONTROLLER, 0)) == TOKEN_OBJ_ALL) {
                number = DISPLAY_ID_ALL;
                runOptions().token_C_All = true;
            } else {
                number = attrs.get(TOKEN_OBJ_CONTROLLER, i)->getIntValue();
            }
            if ((number > 250 || number < 0) && !runOptions().token_C_All) {
                char text[64];
                std::snprintf(text, sizeof text, "Controller %ld not found ", number);
                handleOuput(-1, text, static_cast<U8>(number));
                continue;
            }
            list->add(new CmdObject(*cmdObject, static_cast<U8>(number)));
        }
    }
    if (keepOriginal)
        list->add(cmdObject);

    for (U16 i = 0; i < list->getCount(); ++i) {
        U16 t = list->get(i)->getTokenId();
        if (t == TOKEN_DOWNLOAD) {
            runOptions().isFWDownload = true;
            break;
        }
        if (t == TOKEN_ERASE) {
            runOptions().isEraseCommand = true;
            break;
        }
        if (t == TOKEN_GET || t == TOKEN_SET) {
            runOptions().isGetCommand = true;
            break;
        }
    }
    for (U16 i = 0; i < list->getCount() && !runOptions().isTZOnly; ++i) {
        CmdObject *c = dynamic_cast<CmdObject *>(list->get(i));
        if (c == nullptr)
            continue;
        KeyValueAdapter kv(*c->getAttributeList());
        U32 n = kv.count(TOKEN_OBJ_CONTROLLER);
        for (U32 j = n; j < kv.count(); ++j)
            if (kv.get(j)->getKey() == TOKEN_TZONLY) {
                runOptions().isTZOnly = true;
                break;
            }
    }

    if (!keepOriginal && ownCmd)
        delete cmdObject;
    bool failedBefore = list->getCount() < ctrlAttrs && !keepOriginal && !runOptions().token_C_All;
    CpControllerMgmt *mgmt = CpControllerMgmt::getInstance();
    if (mgmt == nullptr) {
        for (U16 i = 0; i < list->getCount(); ++i)
            delete list->get(i);
        delete list;
        return -1;
    }
    int result = mgmt->process(list);
    if (failedBefore && result == 0)
        result = -1;
    return CpControllerMgmt::settleAnswer(result);
}

int CmdToolManager::handleTokens(ArrayList<Token *> *tokens) {
    int result = 0;
    if (tokens == nullptr)
        return 0;
    U16 n = tokens->getCount();
    CtPrint *sink = CtPrint::getInstance();
    for (U16 i = 0; i < n; ++i) {
        Token *t = tokens->get(i);
        switch (t->getTokenId()) {
        case TOKEN_PAGEBRK:
        case TOKEN_PAGE:
            if (i + 1 >= n) {
                t->setProcessedFlag(true);
                sink->setPageBreakLineCount(24);
            } else if (tokenAt(tokens, i + 1) == TOKEN_NUMBER) {
                t->setProcessedFlag(true);
                tokens->get(i + 1)->setProcessedFlag(true);
                sink->setPageBreakLineCount(static_cast<U8>(numberAt(tokens, i + 1)));
                ++i;
            } else if (tokenAt(tokens, i + 1) == TOKEN_EQUAL && i + 2 < n && tokenAt(tokens, i + 2) == TOKEN_NUMBER) {
                t->setProcessedFlag(true);
                tokens->get(i + 1)->setProcessedFlag(true);
                tokens->get(i + 2)->setProcessedFlag(true);
                sink->setPageBreakLineCount(static_cast<U8>(numberAt(tokens, i + 2)));
                i += 2;
            } else {
                result = -1;
            }
            break;
        case TOKEN_SILENT:
            t->setProcessedFlag(true);
            DISABLE_SCREEN_OUTPUT();
            break;
        case TOKEN_SET_LOG_LEVEL:
            if (tokenAt(tokens, i + 1) == TOKEN_NUMBER && i + 1 < n) {
                t->setProcessedFlag(true);
                tokens->get(i + 1)->setProcessedFlag(true);
                CTLOG_SET_LEVEL(static_cast<U8>(numberAt(tokens, i + 1)));
                ++i;
            } else {
                result = -1;
            }
            break;
        case TOKEN_SET_LOG_FILE_NAME:
        case TOKEN_APP_LOG_FILE_NAME:
            if (i + 1 >= n) {
                t->setProcessedFlag(true);
                DISABLE_SCREEN_OUTPUT();
            } else if (tokenAt(tokens, i + 1) == TOKEN_ALPHANUM_CONSTANT) {
                t->setProcessedFlag(true);
                tokens->get(i + 1)->setProcessedFlag(true);
                sink->setFileName(tokens->get(i + 1)->getTokenValue()->toString());
                DISABLE_SCREEN_OUTPUT();
                ++i;
            } else {
                result = -1;
            }
            break;
        case TOKEN_NOLOG:
            t->setProcessedFlag(true);
            CTAPPLOG_SET_OPTION(NO_LOG);
            CTLOG_SET_OPTION(NO_LOG);
            DISABLE_FILE_OUTPUT();
            break;
        case TOKEN_NEWLOGFILE:
            t->setProcessedFlag(true);
            CTAPPLOG_SET_OPTION(NEW_LOG);
            CTLOG_SET_OPTION(NEW_LOG);
            break;
        default:
            break;
        }
    }
    return result;
}

int CmdToolManager::handleOuput(int status, const std::string &description, U8 controller) {
    return writeFrontEndStatus(status, description, controller);
}
