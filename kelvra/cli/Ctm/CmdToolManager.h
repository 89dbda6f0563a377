#pragma once
// Front end of one kelvra command: XML envelope, tokenising and parsing,
// global options, one command object per addressed controller, dispatch.
#include <string>
#include <vector>

#include "ArList.h"
#include "RunOptions.h" // the command-class flags process() sets
#include "TolvTypes.h"
#include "Token.h"

class CmdObject;
class ParsedObject;

// Help mode of the command-string rewrite (set by main).
extern bool _gmwcliHelp;

struct context {
    int ctrlId;
    int objType;
    int objId;
};

class CmdToolManager {
public:
    static CmdToolManager *getInstance();
    virtual ~CmdToolManager() {}

    int process(const std::string &command, CmdObject *cmdObject);
    int handleTokens(ArrayList<Token *> *tokens);
    // Front-end status report; controller 255 names none.
    int handleOuput(int status, const std::string &description, U8 controller);
    bool isMWCLI() const { return isMWCLI_; }
    // Rewrites the joined arguments into the form the lexer splits.
    int createCmdString(const char *input, std::string &output);

private:
    CmdToolManager();
    CmdToolManager(const CmdToolManager &) = delete;
    CmdToolManager &operator=(const CmdToolManager &) = delete;

    context cmdContext_;
    context cmdPromptContext_;
    bool isInteractiveMode_;
    bool isMWCLI_;
};

// The command line as logged: the value after any word holding "securitykey",
// "passphrase" or "password" (any case, any separator) and of the option
// "key" masked.
std::string maskSecrets(const std::string &command);
// The arguments joined with blanks, each secret value masked as a whole
// argument (blanks inside it included).
std::string maskSecretArguments(const std::vector<std::string> &words);
