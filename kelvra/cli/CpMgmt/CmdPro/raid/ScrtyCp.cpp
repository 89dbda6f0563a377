#include "ScrtyCp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "AdapterData.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"

std::string ScrtyCp::securityKey;
std::string ScrtyCp::oldSecurityKey;
std::string ScrtyCp::passPhraseTemp;
std::string ScrtyCp::strKeyid;

using drvcmd::wipe;

namespace {

// The key, old key and pass phrase fields hold 32 characters; the key id
// field 256.
const size_t kKeyField = 32;
const size_t kKeyIdField = 256;

bool equalsOn(const std::string &v) {
    return v.size() == 2 && std::toupper(static_cast<unsigned char>(v[0])) == 'O' &&
           std::toupper(static_cast<unsigned char>(v[1])) == 'N';
}

// Any regular file (a link to one too) of any size; an empty one holds no
// values.
bool readKeyFile(const std::string &name, std::string &content) {
    content.clear();
    InputFile in;
    return in.open(name, InputFile::kNoLimit, true) && in.readAll(content);
}

} // namespace

ScrtyCp::~ScrtyCp() { wipeKeys(); }

void ScrtyCp::wipeKeys() {
    wipe(securityKey);
    wipe(oldSecurityKey);
    wipe(passPhraseTemp);
    wipe(strKeyid);
}

char *ScrtyCp::rtrim(char *s) {
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s);
    while (n > 1 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

char *ScrtyCp::ltrim(char *s) {
    if (s == nullptr)
        return nullptr;
    char *p = s;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (p != s)
        std::memmove(s, p, std::strlen(p) + 1);
    return s;
}

char *ScrtyCp::trim(char *s) { return ltrim(rtrim(s)); }

bool ScrtyCp::validatePasswordStrength(const std::string &value, const char *strName) {
    DEBUG_LOG(3, "Entering ScrtyCp::validatePasswordStrength for %s", strName);
    if (value.size() < 8 || value.size() > kKeyField)
        return false;
    bool digit = false, lower = false, upper = false, special = false;
    for (char ch : value) {
        unsigned c = static_cast<unsigned char>(ch);
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                 (c >= 0x7B && c <= 0x7E) || (c >= 0x80 && c <= 0xFE))
            special = true;
    }
    return digit && lower && upper && special;
}

int ScrtyCp::commonCrtChgSecurityKey(int oem) {
    DEBUG_LOG(3, "Entering ScrtyCp::commonCrtChgSecurityKey");
    if (strKeyid.size() > kKeyIdField)
        return -1;
    if (!validatePasswordStrength(securityKey, "Security Key"))
        return -1;
    if (oem != 2 && !passPhraseTemp.empty() && !validatePasswordStrength(passPhraseTemp, "Passphrase"))
        return -1;
    return 0;
}

int ScrtyCp::processTokenFile(const std::string &fileName, bool isCompare) {
    std::string content;
    if (!readKeyFile(fileName, content)) {
        wipe(content);
        return handleOuput(-1, "source file not found");
    }
    DEBUG_LOG(4, "ScrtyCp::processTokenFile reading the file contents");
    int result = 0;
    size_t pos = 0;
    char line[256];
    while (result == 0 && pos < content.size()) {
        // Pieces of at most 254 characters, as a line reader with a
        // 256-byte buffer takes them.
        size_t end = content.find('\n', pos);
        size_t take = (end == std::string::npos ? content.size() : end + 1) - pos;
        if (take > 254)
            take = 254;
        std::memcpy(line, content.data() + pos, take);
        line[take] = '\0';
        pos += take;
        stripComment(line);
        if (line[0] == '\0' || line[0] == '\n')
            continue;
        trim(line);
        char *key = line;
        char *sep = key;
        while (*sep != '\0' && *sep != ' ')
            ++sep;
        if (*sep == '\0')
            continue;
        *sep++ = '\0';
        while (*sep == ' ')
            ++sep;
        char *value = sep;
        char *stop = value;
        while (*stop != '\0' && *stop != ' ')
            ++stop;
        *stop = '\0';
        trim(key);
        trim(value);
        if (key[0] == '\0' || value[0] == '\0')
            continue;
        for (char *k = key; *k != '\0'; ++k)
            *k = static_cast<char>(std::toupper(static_cast<unsigned char>(*k)));
        if (std::strcmp(key, "SECURITYKEY") == 0)
            securityKey = value;
        else if (std::strcmp(key, "OLDSECURITYKEY") == 0)
            oldSecurityKey = value;
        else if (std::strcmp(key, "PASSPHRASE") == 0)
            passPhraseTemp = value;
        else if (std::strcmp(key, "KEYID") == 0)
            strKeyid = value;
        else if (std::strcmp(key, "VOLATILEKEY") == 0 && isVolKeySupp)
            isVolKey = equalsOn(value);
        else if (std::strcmp(key, "VOLATILEKEY") == 0)
            result = handleOuput(-1, "VolatileKey is not supported");
        else
            result = handleOuput(-1, "invalid input");
    }
    std::memset(line, 0, sizeof line);
    wipe(content);
    if (result != 0)
        return -1;
    bool accepted = isCompare
                        ? !securityKey.empty() && passPhraseTemp.empty() && strKeyid.empty() && oldSecurityKey.empty()
                        : !(securityKey.empty() && (!passPhraseTemp.empty() || !oldSecurityKey.empty()));
    if (!accepted) {
        handleOuput(-1, "invalid options present in the file");
        return -1;
    }
    return 0;
}

void ScrtyCp::formOpStat(int retCode, const std::string &method, const std::string &msg, json::Object &row) {
    row["Ctrl"] = json::Number(getctrlId());
    row["Method"] = json::String(method);
    if (retCode == 0) {
        row["Result"] = json::String(msg);
    } else {
        row["Result"] = json::String("-");
        row["ErrMsg"] = json::String(msg);
        row["ErrCd"] = json::Number(retCode);
    }
}

void ScrtyCp::addRow(int retCode, const std::string &method, const std::string &msg, bool failure) {
    json::Object row;
    formOpStat(retCode, method, msg, row);
    (failure ? arrErr_ : arrSuccess_).Insert(row);
}

int ScrtyCp::finish(bool partialErr) {
    for (json::Array::const_iterator it = arrErr_.Begin(); it != arrErr_.End(); ++it)
        arrStat.Insert(*it);
    if (!arrSuccess_.Empty())
        objObj["Controller Properties"] = arrSuccess_;
    return handleOuput(partialErr ? 1 : 0, "");
}

int ScrtyCp::handleChangeSecurityKey() {
    DEBUG_LOG(3, "Entering ScrtyCp::handleChangeSecurityKey");
    std::string old = oldSecurityKey;
    U8 binding = 0;
    adp_->getlockKeyBinding(&binding);
    int status = adp_->createLockKey(securityKey, passPhraseTemp, strKeyid, isVolKey ? 1 : 0, 4);
    DEBUG_LOG(4, "ScrtyCp::handleChangeSecurityKey lockKeyBinding=%d createLockKey(REKEY) ret with=%d", binding,
              status);
    if (status == 0)
        status = binding == 4 ? adp_->RekeyLockKeyinEKMS() : adp_->rekeyLock(old);
    wipe(old);
    return status;
}

int ScrtyCp::setSecurityKeyUsingEkms() {
    DEBUG_LOG(3, "Entering ScrtyCp::setSecurityKeyUsingEkms");
    const char *method = "Set Security using EKMS";
    bool supported = false;
    adp_->isEKMSupported(&supported);
    if (!supported) {
        DEBUG_LOG(4, "ScrtyCp:: External Key Management Server is not supported");
        addRow(-1, method, "External Key Management Server is not supported", true);
        finish(true);
        return -1;
    }
    U8 ekm = 0;
    adp_->getbiosEKMStatus(&ekm);
    DEBUG_LOG(4, "ScrtyCp: getbiosEKMStatus EKMStatus=%d ", ekm);
    if ((ekm & 0x11) == 0) {
        DEBUG_LOG(4, "ScrtyCp: Invalid BIOS EKM status");
        addRow(-1, method, "Invalid BIOS EKM status", true);
        finish(true);
        return 0;
    }
    int status = adp_->createLockKeyUseEKMS(16);
    if (status == 0) {
        bool reboot = false;
        adp_->islockKeyRebootRequired(&reboot);
        DEBUG_LOG(4, "ScrtyCp: islockKeyRebootRequired lockKeyReboot=%d ", reboot ? 1 : 0);
        addRow(0, method, reboot ? "Please reboot the system for the changes to take effect" : "Success", false);
        finish(false);
        return 0;
    }
    std::string text = getfwerrordescription(status);
    addRow(status, method, text.empty() ? "Failed" : text, true);
    finish(true);
    return status;
}

int ScrtyCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ScrtyCp::process");
    // Nothing of an earlier command is used.
    wipeKeys();
    isVolKey = false;
    useEkms = false;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    if (manager(cpController) == nullptr || rmPtr_->initialize() != 0 || rmPtr_->getAdapter(&adp_) != 0 ||
        adp_ == nullptr)
        return handleOuput(-1, "Failed to communicate with the Controller");
    isVolKeySupp = adp_->isVolatileKeySupported();
    KeyValueAdapter kv(*cmd->getAttributeList());
    const U16 verb = cmd->getTokenId();
    int oem = 0;
    adp_->getOem(&oem);
    DEBUG_LOG(4, "ScrtyCp::process attr_count=%d OEM=%d tokenId=%d", kv.count(), oem, verb);

    int early = 0;
    for (U32 i = 0; i < kv.count() && early == 0; ++i) {
        KeyValue *a = kv.get(i);
        DEBUG_LOG(4, "ScrtyCp::process processing subTokenId=%d", a->getKey());
        switch (a->getKey()) {
        case TOKEN_KEYID:
            strKeyid = a->getValue();
            break;
        case TOKEN_OLDSECURITYKEY:
            oldSecurityKey = a->getValue();
            break;
        case TOKEN_PASSPHRASE:
            passPhraseTemp = a->getValue();
            break;
        case TOKEN_SECURITYKEY:
            securityKey = a->getValue();
            break;
        case TOKEN_FILEPATH: {
            std::string file = drvcmd::value(kv, TOKEN_FILEPATH);
            if (file.empty()) {
                handleOuput(-1, "key file name is missing");
                early = -1;
            } else if (processTokenFile(file, verb == TOKEN_COMPARE) != 0) {
                early = -1;
            }
            break;
        }
        case TOKEN_VOLATILEKEY:
            if (!isVolKeySupp) {
                handleOuput(-1, "VolatileKey is not supported");
                early = -1;
            } else if (equalsOn(a->getValue())) {
                isVolKey = true;
            }
            break;
        default:
            break;
        }
    }
    if (early != 0) {
        wipeKeys();
        return early;
    }
    if (drvcmd::has(kv, TOKEN_USE_EKMS)) {
        DEBUG_LOG(4, "ScrtyCp::process useEkms set");
        useEkms = true;
    }
    int status = 0;
    bool partialErr = false;
    int result;
    if (verb == TOKEN_COMPARE) {
        const char *method = "compare Key";
        // A key longer than its field is refused: cut, it could match.
        status = securityKey.size() > kKeyField ? -1 : adp_->verifyLockKey(securityKey, 0);
        if (status == 0) {
            addRow(0, method, "Success", false);
        } else {
            addRow(status, method, securityKey.size() > kKeyField ? "Invalid Key" : getfwerrordescription(status),
                   true);
            partialErr = true;
        }
        finish(partialErr);
        result = status;
    } else if (verb == TOKEN_DELETE) {
        bool enabled = false;
        adp_->isSecurityEnabled(&enabled);
        if (!enabled) {
            addRow(0, "", "Security Not Enabled", true);
            for (json::Array::const_iterator it = arrErr_.Begin(); it != arrErr_.End(); ++it)
                arrStat.Insert(*it);
            handleOuput(1, "");
            result = -1;
        } else {
            bool assigned = false;
            adp_->isLockKeyAssigned(&assigned);
            if (assigned) {
                status = adp_->destroyLockKey();
                if (status == 0) {
                    addRow(0, "delete Key", "Success", false);
                } else {
                    std::string text = getfwerrordescription(status);
                    addRow(status, "delete Key", text.empty() ? "Delete security key failed" : text, true);
                    partialErr = true;
                }
            } else {
                addRow(0, "delete Key", "There is no Security key", true);
                partialErr = true;
            }
            finish(partialErr);
            result = status;
        }
    } else if (verb == TOKEN_SET) {
        result = 0;
        bool enabled = false;
        status = adp_->isSecurityEnabled(&enabled);
        bool assigned = false;
        if (!enabled) {
            addRow(status, "Set Security", "Security Not Enabled", true);
            finish(true);
            result = status;
        } else if (adp_->isLockKeyAssigned(&assigned),
                   DEBUG_LOG(4, "ScrtyCp::process processing lockKeystatus=%d", assigned ? 1 : 0),
                   oldSecurityKey.empty() && assigned && strKeyid.empty()) {
            addRow(status, "Set Security", "FW Already Has Key", true);
            finish(true);
            result = status;
        } else if (useEkms) {
            result = setSecurityKeyUsingEkms();
        } else {
            if (oem == 2 && !passPhraseTemp.empty())
                securityKey = passPhraseTemp;
            if (securityKey.empty() && !strKeyid.empty()) {
                if (strKeyid.size() > kKeyIdField) {
                    addRow(status, "set Keyid", "KeyId Wrong Length", true);
                    finish(true);
                    result = status;
                } else {
                    status = adp_->setKeyID(strKeyid);
                    if (status == 0)
                        addRow(0, "set Keyid", "Success", false);
                    else
                        addRow(status, "set Keyid", getfwerrordescription(status), true);
                    finish(status != 0);
                    result = status;
                }
            } else if ((status = commonCrtChgSecurityKey(oem)) != 0 ||
                       (!oldSecurityKey.empty() && oldSecurityKey.size() > kKeyField)) {
                // An old key longer than its field is refused as well.
                status = -1;
                addRow(status, "Set Security", "Invalid Key", true);
                for (json::Array::const_iterator it = arrErr_.Begin(); it != arrErr_.End(); ++it)
                    arrStat.Insert(*it);
                handleOuput(1, "Invalid Key");
                result = status;
            } else if (!oldSecurityKey.empty()) {
                status = handleChangeSecurityKey();
                if (status == 0)
                    addRow(0, "update Key", "Success", false);
                else
                    addRow(status, "update Key", "rekeyLock failed", true);
                finish(status != 0);
                result = status;
            } else {
                status = adp_->createLockKey(securityKey, passPhraseTemp, strKeyid, isVolKey ? 1 : 0, 0);
                if (status == 0)
                    addRow(0, "set Key", "Success", false);
                else
                    addRow(status, "set Key", "createLockKey failed", true);
                finish(status != 0);
                result = status;
            }
        }
    } else {
        finish(false);
        result = 0;
    }
    wipeKeys();
    return result;
}
