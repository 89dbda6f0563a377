#pragma once
// The app-token store's access to the TPM 2.0 device (through the TPM
// software stack's enhanced API and its TCTI loader) and to the token cipher.
#include <cstdint>
#include <string>
#include <vector>

namespace Zuv {
namespace VNIC {

using Bytes = std::vector<uint8_t>;

struct TPMResponseForm {
    virtual ~TPMResponseForm() = default;
    std::string hostAppId;
    int result = -1;
};
struct SaveAppTokenRespForm : TPMResponseForm {
    Bytes salt, appToken;
};
struct RetrieveAppTokenRespForm : TPMResponseForm {
    Bytes salt;
    bool found = false;
    Bytes appToken;
};
struct RemoveAppTokenRespForm : TPMResponseForm {};
struct SignResponseForm : TPMResponseForm {
    Bytes data, signature, base64;
    bool keyPresent = false;
};
struct EncryptDecryptResponseForm : TPMResponseForm {
    Bytes aesKey, salt, iv, input;
    bool encrypt = true;
    Bytes output;
};

class TPMLogHolder;

// Exclusion between processes that use the TPM. Not implemented on this
// platform: every operation succeeds at once.
class CTPMSemaphore {
public:
    explicit CTPMSemaphore(const std::string *hostAppId = nullptr);
    virtual ~CTPMSemaphore() = default;
    bool IsCreated() const { return true; }
    int WaitSignal(const std::string &hostAppId);
    void ReleaseSignal(const std::string &hostAppId);
};

// Commands the store sends between ConnectTPM and DisconnectTPM. A TPM error,
// or a command without a connected device, throws std::runtime_error.
class TpmCommands {
public:
    Bytes GetRandom(uint16_t count);
    void *esys = nullptr; // ESYS_CONTEXT
};

class TPMUtility {
public:
    TPMUtility() = default;
    virtual ~TPMUtility();
    TPMUtility(const TPMUtility &) = delete;
    TPMUtility &operator=(const TPMUtility &) = delete;

    virtual void SaveAppToken(SaveAppTokenRespForm &form) = 0;
    virtual void RetrieveAppToken(RetrieveAppTokenRespForm &form) = 0;
    virtual void RemoveAppToken(RemoveAppTokenRespForm &form) = 0;

    bool ConnectTPM(const std::string &hostAppId);
    void DisconnectTPM(const std::string &hostAppId);
    void EncryptDecrypt(EncryptDecryptResponseForm &form);
    void Sign(SignResponseForm &form);
    void RecoverTPM(const std::string &hostAppId);
    void CleanHandlesOfType(const std::string &hostAppId, uint8_t type, uint32_t first, uint32_t end);
    bool EncodeToBase64(const std::string &hostAppId, const Bytes &bytes, Bytes &out);
    TpmCommands &Tpm() { return commands_; }
    bool connected() const { return connected_; }

private:
    void *tcti_ = nullptr; // TSS2_TCTI_CONTEXT
    bool connected_ = false;
    TpmCommands commands_;
    CTPMSemaphore *semaphore_ = nullptr;
};

// The TCTI configurations tried in order: the TPM resource manager's device
// node, then the raw device node. Test builds put the value of
// KAVRI_TEST_TPM_TCTI (a TCTI configuration text) in their place when set.
std::vector<std::string> TpmTctiConfigurations();

// The system UUID text that goes into the token key (upper case, 36 characters).
std::string SystemUuidText();

} // namespace VNIC
} // namespace Zuv
