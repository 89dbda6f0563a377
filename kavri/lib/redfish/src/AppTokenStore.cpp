#include "redfish/AppTokenStore.h"

#include "AtomicFile.h"
#include "FileOpen.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "redfish/RfBase.h"
#include "redfish/TpmLog.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvrf;

namespace Zuv {
namespace VNIC {

namespace {
const char kHeader[] = "DUN_VNIC_HDR";
const char kTrailer[] = "DUN_VNIC_TRL";
const char kVersion[] = "01";
const char kVitalFile[] = "AppToken.dat";

bool allZero(const uint8_t *p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}
} // namespace

// ---- record ---------------------------------------------------------------------

bool AppTokenFixedBlob::slotFree(size_t slot) const {
    return allZero(bytes_.data() + kSlotOffset + slot * kSlotSize, kIdSize);
}

bool AppTokenFixedBlob::slotMatches(size_t slot, const std::string &id) const {
    return id.size() == kIdSize && std::memcmp(bytes_.data() + kSlotOffset + slot * kSlotSize, id.data(), kIdSize) == 0;
}

bool AppTokenFixedBlob::Initialize(const std::string &id, const Bytes &iv, const Bytes &key) {
    TPMLogEntry log(id, "AppTokenFixedBlob", "Initialize");
    if (iv.size() != 16) {
        log.Write(2, "Incorrect IV length");
        return false;
    }
    if (key.size() != 32) {
        log.Write(2, "Incorrect AES Key length");
        return false;
    }
    std::fill(bytes_.begin(), bytes_.end(), 0);
    std::memcpy(bytes_.data(), kHeader, 12);
    std::memcpy(bytes_.data() + kRecordSize - 12, kTrailer, 12);
    std::memcpy(bytes_.data() + 12, kVersion, 2);
    std::copy(iv.begin(), iv.end(), bytes_.begin() + kIvOffset);
    std::copy(key.begin(), key.end(), bytes_.begin() + kKeyOffset);
    return true;
}

bool AppTokenFixedBlob::ParseFixedBlob(const std::string &id, const Bytes &stored) {
    TPMLogEntry log(id, "AppTokenFixedBlob", "ParseFixedBlob");
    if (stored.size() > kMaxStored) {
        log.Write(2, "Blob Mismatch: Blob length greater than NV_RECORD_BUFFER");
        return false;
    }
    if (stored.size() < kRecordSize || std::memcmp(stored.data(), kHeader, 12) != 0 ||
        std::memcmp(stored.data() + kRecordSize - 12, kTrailer, 12) != 0) {
        log.Write(2, "Blob Header Trailer Mismatch");
        return false;
    }
    if (std::memcmp(stored.data() + 12, kVersion, 2) != 0) {
        log.Write(2, "Blob Schema version Mismatch");
        return false;
    }
    if (allZero(stored.data() + kIvOffset, 16) || allZero(stored.data() + kKeyOffset, 32)) {
        log.Write(2, "Blob Mismatch : IV or AES Key is empty");
        return false;
    }
    bytes_.assign(stored.begin(), stored.begin() + kRecordSize);
    return true;
}

int AppTokenFixedBlob::GetAppToken(const std::string &id, Bytes &token) const {
    for (size_t s = 0; s < kSlots; ++s)
        if (slotMatches(s, id)) {
            const uint8_t *t = bytes_.data() + kSlotOffset + s * kSlotSize + kIdSize;
            token.assign(t, t + kTokenSize);
            return RC_Success;
        }
    TPMLogEntry(id, "AppTokenFixedBlob", "GetAppToken").Write(2, "TPM_AppIdNotFoundInBlob");
    return RC_AppIdNotFoundInBlob;
}

int AppTokenFixedBlob::SetAppToken(const std::string &id, const Bytes &token) {
    TPMLogEntry log(id, "AppTokenFixedBlob", "SetAppToken");
    if (id.size() != kIdSize) {
        log.Write(2, "TPM_InvalidSize : HostAppId");
        return RC_InvalidSize;
    }
    if (token.size() != kTokenSize) {
        log.Write(2, "TPM_InvalidSize : Encrypted AppToken");
        return RC_InvalidSize;
    }
    if (allZero((const uint8_t *)id.data(), kIdSize)) {
        log.Write(2, "TPM_InvalidSize : All Zeros HostAppId");
        return RC_InvalidSize;
    }
    for (size_t s = 0; s < kSlots; ++s) {
        const bool free = slotFree(s);
        if (free || slotMatches(s, id)) {
            uint8_t *p = bytes_.data() + kSlotOffset + s * kSlotSize;
            if (free)
                std::memcpy(p, id.data(), kIdSize);
            std::copy(token.begin(), token.end(), p + kIdSize);
            return RC_Success;
        }
    }
    log.Write(2, "TPM_NoFreeSlotInBlob : All Slots Filled");
    return RC_NoFreeSlotInBlob;
}

int AppTokenFixedBlob::GetAppIdsInBlob(const std::string &id, std::vector<std::string> &ids) const {
    try {
        for (size_t s = 0; s < kSlots; ++s)
            if (!slotFree(s)) {
                const char *p = (const char *)bytes_.data() + kSlotOffset + s * kSlotSize;
                ids.emplace_back(p, p + kIdSize);
            }
        return RC_Success;
    } catch (const std::exception &e) {
        TPMLogEntry(id, "AppTokenFixedBlob", "GetAppIdsInBlob").Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

bool AppTokenFixedBlob::HasAppId(const std::string &id) const {
    for (size_t s = 0; s < kSlots; ++s)
        if (slotMatches(s, id))
            return true;
    return false;
}

bool AppTokenFixedBlob::HasOtherAppIds(const std::string &id) const {
    for (size_t s = 0; s < kSlots; ++s)
        if (!slotFree(s) && !slotMatches(s, id))
            return true;
    return false;
}

void AppTokenFixedBlob::ClearAppId(const std::string &id) {
    for (size_t s = 0; s < kSlots; ++s)
        if (slotMatches(s, id))
            std::fill_n(bytes_.begin() + kSlotOffset + s * kSlotSize, kSlotSize, 0);
}

Bytes AppTokenFixedBlob::GetAesKey() const {
    return Bytes(bytes_.begin() + kKeyOffset, bytes_.begin() + kKeyOffset + 32);
}
Bytes AppTokenFixedBlob::GetIV() const { return Bytes(bytes_.begin() + kIvOffset, bytes_.begin() + kIvOffset + 16); }
void AppTokenFixedBlob::SetIV(const Bytes &iv) {
    if (iv.size() == 16)
        std::copy(iv.begin(), iv.end(), bytes_.begin() + kIvOffset);
}

// ---- settings -------------------------------------------------------------------

const std::string &HostApplicationId() {
    static const std::string id = KAVRI_HOST_APP_ID;
    return id;
}

const std::unordered_map<std::string, std::string> &VitalPathMap() {
    static const std::unordered_map<std::string, std::string> map = {
        {"00b5", "/opt/zuvrest/vital/"},
        {"fea0", "/opt/nubodv/vital/"},
        {LastFour(HostApplicationId()), "/opt/kavri/vital/"},
    };
    return map;
}

namespace {
// Root-owned and closed to group and others.
bool rootOnly(const struct stat &st) { return st.st_uid == 0 && (st.st_mode & 077) == 0; }
} // namespace

// ---- vital files -------------------------------------------------------------------

namespace {
const char kLockFile[] = "AppToken.lock";

// Holds the lock file "AppToken.lock" of a vital folder for one whole store
// operation, so that concurrent read-change-write cycles of the tool's
// processes do not lose each other's slots. It is taken only in a folder
// that is root's and closed to others (judged on the folder as opened), a
// file of its own there that no other user can have opened; the wait for
// another process that holds it ends at a stop and names the holder. In
// any other folder nothing is locked: the operation refuses the folder.
class StoreLock {
public:
    StoreLock(const std::string &id, bool exclusive, const TPMLogEntry &log) {
        const auto it = VitalPathMap().find(LastFour(id));
        if (it == VitalPathMap().end())
            return;
        const int folder = kavri::platform::openHostFolderWithoutLinks(it->second);
        struct stat st {};
        const bool closed = folder >= 0 && ::fstat(folder, &st) == 0 && rootOnly(st);
        if (folder >= 0)
            ::close(folder);
        if (!closed)
            return;
        const std::string path = kavri::platform::hostPath(it->second + kLockFile);
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string problem, replaced;
            fd_ = kavri::platform::openOwnLockFile(path, 0600, problem, &replaced);
            if (fd_ < 0) {
                refused_ = true;
                log.Write(2, "The lock file of the vital folder is refused as " + problem);
                return;
            }
            if (!replaced.empty())
                log.Write(1, "The lock file of the vital folder was not fit to be locked (" + replaced +
                                 "); a new one takes its name");
            if (kavri::platform::lockFileWaiting(fd_, kLockFile, kavri::platform::kNoWaitLimit, exclusive) != 0) {
                refused_ = true;
                log.Write(2, "The lock file of the vital folder was not taken: the process is stopping");
                return;
            }
            if (kavri::platform::lockStandsAt(fd_, path))
                return;
            ::close(fd_);
            fd_ = -1;
        }
        refused_ = true;
        log.Write(2, "The lock file of the vital folder was not taken: it keeps being replaced");
    }
    ~StoreLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    // False when the operation may not go on: the lock was not taken in a
    // folder where it must be.
    bool held() const { return !refused_; }

private:
    int fd_ = -1;
    bool refused_ = false;
};

std::string vitalPathOf(const std::string &id) {
    auto it = VitalPathMap().find(LastFour(id));
    return it == VitalPathMap().end() ? std::string() : kavri::platform::hostPath(it->second + kVitalFile);
}

// The folder must be root's and closed to others; so must the file.
bool secureLocation(const std::string &path, TPMLogEntry &log) {
    struct stat fst, dst;
    const std::string dir = path.substr(0, path.rfind('/'));
    if (lstat(path.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode) || stat(dir.c_str(), &dst) != 0 || !rootOnly(fst) ||
        !rootOnly(dst)) {
        log.Write(2, "Vital folder or file is not root-only");
        return false;
    }
    return true;
}
// Runs the key and IV of the record over input; the copy of the key is wiped after.
void cipherWithRecord(TPMUtility &tpm, const std::string &id, const AppTokenFixedBlob &record, const Bytes &salt,
                      const Bytes &input, bool encrypt, EncryptDecryptResponseForm &ed) {
    ed.hostAppId = id;
    ed.aesKey = record.GetAesKey();
    ed.iv = record.GetIV();
    ed.salt = salt;
    ed.input = input;
    ed.encrypt = encrypt;
    tpm.EncryptDecrypt(ed);
    OPENSSL_cleanse(ed.aesKey.data(), ed.aesKey.size());
}

// Reads the stored record for a request; false, with the request answered, when the read fails.
bool fetchRecord(TPMUtilityCFGImpl &store, const std::string &id, AppTokenFixedBlob &record, bool &present,
                 TPMResponseForm &form, const TPMLogEntry &log) {
    const int rc = store.FetchBlob(id, record, present);
    if (rc) {
        form.result = rc;
        log.Write(2, "FetchBlob failed");
        return false;
    }
    return true;
}

// As fetchRecord, for requests that a missing record answers with success.
bool fetchStoredRecord(TPMUtilityCFGImpl &store, const std::string &id, AppTokenFixedBlob &record,
                       TPMResponseForm &form, const TPMLogEntry &log) {
    bool present = false;
    if (!fetchRecord(store, id, record, present, form, log))
        return false;
    if (!present) {
        form.result = RC_Success;
        log.Write(0, "No Blob Found!");
        return false;
    }
    return true;
}
} // namespace

void TPMUtilityCFGImpl::GetVitalFilePath(const std::string &id, std::string &path) {
    TPMLogEntry log(id, "TPMUtilityCFGImpl", "GetVitalFilePath");
    try {
        const std::string p = vitalPathOf(id);
        if (p.empty()) {
            log.Write(2, "Vital Path Mapping Not Found for hostApp");
            return;
        }
        path = p;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    }
}

bool TPMUtilityCFGImpl::IsValidFilePath(const std::string &id, const std::string &path) {
    TPMLogEntry log(id, "TPMUtilityCFGImpl", "IsValidFilePath");
    try {
        if (path.empty()) {
            log.Write(2, "FilePath is empty");
            return false;
        }
        log.Write(0, "File Path is: " + path);
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return false;
    }
}

int TPMUtilityCFGImpl::ReadVitalFile(const std::string &id, Bytes &bytes) {
    TPMLogEntry log(id, "TPMUtilityCFGImpl", "ReadVitalFile");
    try {
        bytes.clear();
        std::string path;
        GetVitalFilePath(id, path);
        if (!IsValidFilePath(id, path) || !secureLocation(path, log)) {
            log.Write(2, "TPM_InvalidVitalFilePath");
            return RC_InvalidVitalFilePath;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            log.Write(2, "TPM_VitalFileOpenFailed");
            return RC_VitalFileOpenFailed;
        }
        off_t size = lseek(fd, 0, SEEK_END);
        if (size < 0) {
            ::close(fd);
            log.Write(2, "Unable to Determine fileSize: TPM_VitalFileReadFailed");
            return RC_VitalFileReadFailed;
        }
        // More than a stored record can hold is refused by the parser; read one byte past it.
        const size_t want = (size_t)std::min<off_t>(size, (off_t)AppTokenFixedBlob::kMaxStored + 1);
        bytes.resize(want);
        ssize_t n = pread(fd, bytes.data(), want, 0);
        ::close(fd);
        if (n != (ssize_t)want) {
            log.Write(2, "Read Blob Failed: TPM_VitalFileReadFailed");
            return RC_VitalFileReadFailed;
        }
        return RC_Success;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception ");
    }
    return RC_ExceptionCaught;
}

int TPMUtilityCFGImpl::FetchBlob(const std::string &id, AppTokenFixedBlob &record, bool &present) {
    TPMLogEntry log(id, "TPMUtilityCFGImpl", "FetchBlob");
    try {
        Bytes bytes;
        int rc = ReadVitalFile(id, bytes);
        if (rc) {
            log.Write(2, "ReadVitalFile Failed");
            return rc;
        }
        if (bytes.empty()) {
            present = false;
            return RC_Success;
        }
        if (!record.ParseFixedBlob(id, bytes)) {
            log.Write(2, "TPM_ParseBlobError");
            return RC_ParseNvBlobFailed;
        }
        present = true;
        return RC_Success;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

// Writes a temporary file beside the vital file, makes it durable, gives it
// the vital file's mode and owner and renames it over the vital file.
int TPMUtilityCFGImpl::WriteVitalFile(const std::string &id, const Bytes &bytes) {
    TPMLogEntry log(id, "TPMUtilityCFGImpl", "WriteVitalFile");
    try {
        std::string path;
        GetVitalFilePath(id, path);
        if (!IsValidFilePath(id, path) || !secureLocation(path, log)) {
            log.Write(2, "TPM_InvalidVitalFilePath");
            return RC_InvalidVitalFilePath;
        }
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            log.Write(2, "TPM_VitalFileOpenFailed");
            return RC_VitalFileOpenFailed;
        }
        std::string error;
        if (!kavri::platform::writeFileAtomically(path, bytes.data(), bytes.size(), st.st_mode & 07777, st.st_uid,
                                                  st.st_gid, &error)) {
            const bool opened = error.rfind("create:", 0) != 0;
            log.Write(2, opened ? "QARNSRV_RC_VitalFileWriteFailed" : "TPM_VitalFileOpenFailed");
            return opened ? RC_VitalFileWriteFailed : RC_VitalFileOpenFailed;
        }
        return RC_Success;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    return RC_ExceptionCaught;
}

// ---- store operations -------------------------------------------------------------

void TPMUtilityCFGImpl::SaveAppToken(SaveAppTokenRespForm &form) {
    TPMLogEntry log(form.hostAppId, "TPMUtilityCFGImpl", "SaveAppToken");
    const std::string &id = form.hostAppId;
    try {
        const StoreLock lock(id, true, log);
        if (!lock.held()) {
            form.result = RC_VitalFileOpenFailed;
            return;
        }
        AppTokenFixedBlob record;
        bool present = false;
        if (!fetchRecord(*this, id, record, present, form, log))
            return;
        if (!present) {
            ConnectTPM(id);
            Bytes iv = Tpm().GetRandom(16);
            Bytes key = Tpm().GetRandom(32);
            DisconnectTPM(id);
            bool ok = record.Initialize(id, iv, key);
            OPENSSL_cleanse(key.data(), key.size());
            if (!ok) {
                form.result = RC_GeneralFailure;
                log.Write(2, "Init Blob Initialize Failed");
                return;
            }
        } else if (!record.HasOtherAppIds(id)) {
            // No other token depends on the record IV: this save gets a fresh one,
            // so no two encryptions share a key stream.
            Bytes iv(16);
            if (RAND_bytes(iv.data(), 16) == 1)
                record.SetIV(iv);
        }
        EncryptDecryptResponseForm ed;
        cipherWithRecord(*this, id, record, form.salt, form.appToken, true, ed);
        if (ed.result != 0) {
            form.result = RC_EncryptDecryptFailed;
            log.Write(2, "TPM_EncryptDecryptFailed");
            return;
        }
        int rc = record.SetAppToken(id, ed.output);
        if (rc) {
            form.result = rc;
            log.Write(2, "SetAppToken Failed");
            return;
        }
        rc = WriteVitalFile(id, record.bytes());
        form.result = rc;
        if (rc)
            log.Write(2, "WriteVitalFile Failed");
        else
            log.Write(0, "Success");
    } catch (const std::exception &e) {
        DisconnectTPM(id);
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        DisconnectTPM(id);
        log.Write(2, "Unknown Exception");
    }
}

void TPMUtilityCFGImpl::RetrieveAppToken(RetrieveAppTokenRespForm &form) {
    TPMLogEntry log(form.hostAppId, "TPMUtilityCFGImpl", "RetrieveAppToken");
    const std::string &id = form.hostAppId;
    try {
        const StoreLock lock(id, false, log);
        if (!lock.held()) {
            form.result = RC_VitalFileOpenFailed;
            return;
        }
        AppTokenFixedBlob record;
        if (!fetchStoredRecord(*this, id, record, form, log))
            return;
        Bytes encrypted;
        int rc = record.GetAppToken(id, encrypted);
        if (rc) {
            form.result = rc;
            log.Write(2, "GetAppToken Failed!");
            return;
        }
        EncryptDecryptResponseForm ed;
        cipherWithRecord(*this, id, record, form.salt, encrypted, false, ed);
        if (ed.result != 0) {
            form.found = false;
            form.result = RC_EncryptDecryptFailed;
            log.Write(2, "EncryptDecrypt Failed!");
            return;
        }
        form.appToken = ed.output;
        OPENSSL_cleanse(ed.output.data(), ed.output.size());
        form.found = true;
        form.result = RC_Success;
        log.Write(0, "Success");
    } catch (const std::exception &e) {
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    }
}

void TPMUtilityCFGImpl::RemoveAppToken(RemoveAppTokenRespForm &form) {
    TPMLogEntry log(form.hostAppId, "TPMUtilityCFGImpl", "RemoveAppToken");
    const std::string &id = form.hostAppId;
    try {
        const StoreLock lock(id, true, log);
        if (!lock.held()) {
            form.result = RC_VitalFileOpenFailed;
            return;
        }
        AppTokenFixedBlob record;
        if (!fetchStoredRecord(*this, id, record, form, log))
            return;
        if (!record.HasAppId(id)) {
            form.result = RC_Success;
            log.Write(0, "App Id not present in Blob");
            return;
        }
        record.ClearAppId(id);
        const int rc = WriteVitalFile(id, record.bytes());
        form.result = rc;
        if (rc)
            log.Write(2, "WriteVitalFile failed");
        else
            log.Write(0, "Success");
    } catch (const std::exception &e) {
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    }
}

void TPMUtilityCFGImpl::GetAppIdsInBlob(TPMResponseForm &form, std::vector<std::string> &ids) {
    TPMLogEntry log(form.hostAppId, "TPMUtilityCFGImpl", "GetAppIdsInBlob");
    const std::string &id = form.hostAppId;
    try {
        const StoreLock lock(id, false, log);
        if (!lock.held()) {
            form.result = RC_VitalFileOpenFailed;
            return;
        }
        AppTokenFixedBlob record;
        if (!fetchStoredRecord(*this, id, record, form, log))
            return;
        const int rc = record.GetAppIdsInBlob(id, ids);
        form.result = rc;
        if (rc)
            log.Write(2, "GetAppIdsInBlob failed!");
        else
            log.Write(0, "Success");
    } catch (const std::exception &e) {
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    }
}

std::unique_ptr<TPMUtilityCFGImpl> CreateTPMUtility() { return std::make_unique<TPMUtilityCFGImpl>(); }

// ---- request handlers ----------------------------------------------------------------

namespace TPMRequestHandler {

int SaveAppToken(TPMUtilityCFGImpl &store, const std::string &id, const std::string &token, const std::string &salt) {
    TPMLogEntry log(id, "TPMRequestHandler", "SaveAppToken");
    try {
        SaveAppTokenRespForm form;
        form.hostAppId = id;
        form.salt.assign(salt.begin(), salt.end());
        form.appToken.assign(token.begin(), token.end());
        store.SaveAppToken(form);
        OPENSSL_cleanse(form.appToken.data(), form.appToken.size());
        OPENSSL_cleanse(form.salt.data(), form.salt.size());
        return form.result;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

int RetrieveAppToken(TPMUtilityCFGImpl &store, const std::string &id, const std::string &salt, std::string &token) {
    TPMLogEntry log(id, "TPMRequestHandler", "RetrieveAppToken");
    try {
        RetrieveAppTokenRespForm form;
        form.hostAppId = id;
        form.salt.assign(salt.begin(), salt.end());
        store.RetrieveAppToken(form);
        if (form.result == 0 && form.found)
            token.assign(form.appToken.begin(), form.appToken.end());
        else
            token.clear();
        OPENSSL_cleanse(form.appToken.data(), form.appToken.size());
        OPENSSL_cleanse(form.salt.data(), form.salt.size());
        return form.result;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

int RemoveAppToken(TPMUtilityCFGImpl &store, const std::string &id) {
    TPMLogEntry log(id, "TPMRequestHandler", "RemoveAppToken");
    try {
        RemoveAppTokenRespForm form;
        form.hostAppId = id;
        store.RemoveAppToken(form);
        return form.result;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

int GetAppIdsInBlob(TPMUtilityCFGImpl &store, const std::string &id, std::vector<std::string> &ids) {
    TPMLogEntry log(id, "TPMRequestHandler", "GetAppIdsInBlob");
    try {
        TPMResponseForm form;
        form.hostAppId = id;
        store.GetAppIdsInBlob(form, ids);
        if (form.result != 0)
            ids.clear();
        return form.result;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

int Sign(TPMUtilityCFGImpl &store, const std::string &id, const std::string &data, std::string &base64,
         bool &keyPresent) {
    TPMLogEntry log(id, "TPMRequestHandler", "Sign");
    try {
        SignResponseForm form;
        form.hostAppId = id;
        form.data.assign(data.begin(), data.end());
        store.Sign(form);
        keyPresent = form.keyPresent;
        base64.assign(form.base64.begin(), form.base64.end());
        return form.result;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return RC_ExceptionCaught;
    }
}

} // namespace TPMRequestHandler
} // namespace VNIC
} // namespace Zuv
