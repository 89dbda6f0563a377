#pragma once
// The app-token record (770 bytes: markers, version, IV, AES key and ten
// slots of host application id and encrypted token) and the store that
// keeps one record per vital folder in "AppToken.dat".
#include "redfish/TpmUtility.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zuv {
namespace VNIC {

class AppTokenFixedBlob {
public:
    static constexpr size_t kRecordSize = 770, kMaxStored = 1024, kSlots = 10, kSlotSize = 68, kIdSize = 36,
                            kTokenSize = 32, kIvOffset = 30, kKeyOffset = 46, kSlotOffset = 78;
    AppTokenFixedBlob() : bytes_(kRecordSize, 0) {}
    bool Initialize(const std::string &id, const Bytes &iv, const Bytes &key);
    bool ParseFixedBlob(const std::string &id, const Bytes &stored);
    int GetAppToken(const std::string &id, Bytes &token) const;
    int SetAppToken(const std::string &id, const Bytes &token);
    int GetAppIdsInBlob(const std::string &id, std::vector<std::string> &ids) const;
    bool HasAppId(const std::string &id) const;
    void ClearAppId(const std::string &id);
    Bytes GetAesKey() const;
    Bytes GetIV() const;
    // Replaces the IV (the caller re-encrypts what the old one covered).
    void SetIV(const Bytes &iv);
    // True when a slot holds an id other than this one.
    bool HasOtherAppIds(const std::string &id) const;
    const Bytes &bytes() const { return bytes_; }

private:
    bool slotMatches(size_t slot, const std::string &id) const;
    bool slotFree(size_t slot) const;
    Bytes bytes_;
};

class TPMUtilityCFGImpl : public TPMUtility {
public:
    void SaveAppToken(SaveAppTokenRespForm &form) override;
    void RetrieveAppToken(RetrieveAppTokenRespForm &form) override;
    void RemoveAppToken(RemoveAppTokenRespForm &form) override;
    virtual void GetAppIdsInBlob(TPMResponseForm &form, std::vector<std::string> &ids);

    bool IsValidFilePath(const std::string &id, const std::string &path);
    void GetVitalFilePath(const std::string &id, std::string &path);
    int ReadVitalFile(const std::string &id, Bytes &bytes);
    int FetchBlob(const std::string &id, AppTokenFixedBlob &record, bool &present);
    int WriteVitalFile(const std::string &id, const Bytes &bytes);
};

std::unique_ptr<TPMUtilityCFGImpl> CreateTPMUtility();

namespace TPMRequestHandler {
int SaveAppToken(TPMUtilityCFGImpl &store, const std::string &id, const std::string &token, const std::string &salt);
int RetrieveAppToken(TPMUtilityCFGImpl &store, const std::string &id, const std::string &salt, std::string &token);
int RemoveAppToken(TPMUtilityCFGImpl &store, const std::string &id);
int GetAppIdsInBlob(TPMUtilityCFGImpl &store, const std::string &id, std::vector<std::string> &ids);
int Sign(TPMUtilityCFGImpl &store, const std::string &id, const std::string &data, std::string &base64,
         bool &keyPresent);
} // namespace TPMRequestHandler

// Key: the last four characters of a host application id; value: its vital folder.
const std::unordered_map<std::string, std::string> &VitalPathMap();

// This program's host application id (a build setting).
const std::string &HostApplicationId();

} // namespace VNIC
} // namespace Zuv
