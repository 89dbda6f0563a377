#pragma once
// The controller's drive-encryption key: set, change, key id, delete,
// compare and the external key server; values from the command or a key file.
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class Adapter;

class ScrtyCp : public RaidDriveCp<ScrtyCp, TOKEN_CPID_CTRL_SCRTY> {
public:
    KV_ANSWER_RESTS(
        ScrtyCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and security records: every read it makes is one its rows rest on"))
    ~ScrtyCp() override;
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    int processTokenFile(const std::string &fileName, bool isCompare);
    static bool validatePasswordStrength(const std::string &passPhrase, const char *strName);
    int commonCrtChgSecurityKey(int oem);
    static char *ltrim(char *s);
    static char *rtrim(char *s);
    static char *trim(char *s);

    // The key values of the command; wiped when a command ends.
    static std::string securityKey;
    static std::string oldSecurityKey;
    static std::string passPhraseTemp;
    static std::string strKeyid;
    static void wipeKeys();

private:
    int setSecurityKeyUsingEkms();
    int handleChangeSecurityKey();
    void formOpStat(int retCode, const std::string &method, const std::string &msg, json::Object &row);
    // Adds the row to the success or failure rows.
    void addRow(int retCode, const std::string &method, const std::string &msg, bool failure);
    int finish(bool partialErr);

    Adapter *adp_ = nullptr;
    bool isVolKey = false;
    bool isVolKeySupp = false;
    bool useEkms = false;
    json::Array arrSuccess_;
    json::Array arrErr_;
};
