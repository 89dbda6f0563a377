#pragma once
// Reader of the server's SMBIOS structure table: loaded once from the
// hypervisor's SMBIOS device node, indexed by record type, searched by type,
// handle or firmware type.
#include "QarnString.h"

#include <cstdint>
#include <mutex>
#include <vector>

class SMBIOS {
public:
    explicit SMBIOS(bool load = false);
    ~SMBIOS();
    SMBIOS(const SMBIOS &) = delete;
    SMBIOS &operator=(const SMBIOS &) = delete;

    bool Load();
    // Forgets the loaded table; the next query loads it again.
    void Unload();
    bool LoadVMware();
    void CountRecordsAndCreateIndex();

    const uint8_t *GetFirstRecordOfType(int type);
    const uint8_t *GetRecordByType(int type, int n);
    const uint8_t *GetRecordByHandle(uint16_t handle);
    int CountRecordsByType(int type);
    qarnsrv::DynArray GetRecordListByType(int type); // record pointers in table order
    const uint8_t *GetVersionRecordByFirmwareTyp(int firmwareType, int n);
    int CountVersionRecordsByFirmwareType(int firmwareType);
    qarnsrv::DynArray GetVersionRecordListByFirmwareType(int firmwareType);
    const char *GetString(const uint8_t *record, int index);
    const uint8_t *GetReservedMemoryArea(uint32_t signature);
    qarnsrv::DynArray GetReservedMemoryAreaList();
    const uint8_t *GetSystemUUID();

    qarnsrv::String GetCPLDName(int i);
    uint16_t GetCPLDVersion(int i);
    qarnsrv::String GetPowerPICVersionString();
    qarnsrv::String GetBBDate();
    qarnsrv::String GetRomVersionString();
    qarnsrv::String GetSPSVersionString();

    // Simple accessors of the first record of their type.
    const char *GetBiosVendor();
    const char *GetBiosVersion();
    const char *GetBiosReleaseDate();
    int GetBiosMajorRelease();
    int GetBiosMinorRelease();
    int GetEmbeddedControllerMajorRelease();
    int GetEmbeddedControllerMinorRelease();
    const char *GetSystemManufacturer();
    const char *GetSystemProductName();
    const char *GetSystemVersion();
    const char *GetSystemSerialNumber();
    const char *GetSystemSKUNumber();
    const char *GetSystemFamily();
    const char *GetBaseboardManufacturer();
    const char *GetBaseboardProduct();
    const char *GetBaseboardVersion();
    const char *GetBaseboardSerialNumber();
    const char *GetChassisManufacturer();
    const char *GetChassisSerialNumber();
    const char *GetChassisAssetTag();
    const char *GetOemText1();       // type 193, offset 7
    const char *GetOemText2();       // type 193, offset 8
    const char *GetOemText195();     // type 195, offset 4
    qarnsrv::String GetOemCode195(); // "!%04X" of the u16 at offset 5, or empty
    int GetTrustedModuleByte();
    int GetTrustedModuleBits01();
    bool GetTrustedModuleBit0();
    bool GetTrustedModuleBit1();
    bool GetTrustedModuleBit2();
    bool GetTrustedModuleBit3();
    int GetTrustedModuleCode();
    bool IsTrustedModuleCode3();

    uint8_t *m_pTable = nullptr;
    uint32_t m_TableLength = 0;
    uint32_t m_RecordCount = 0;
    const uint8_t **m_pIndex = nullptr;

private:
    const char *stringAt(int type, size_t offset);
    const uint8_t *first(int type, size_t minLength);
    // Text of the first version record of the firmware type, else the
    // string the old OEM record (type 193) names at `oldOffset`.
    qarnsrv::String firmwareText(int firmwareType, size_t oldOffset);
    std::vector<const uint8_t *> m_Records;
    std::recursive_mutex m_Mutex;
};

// The process-wide instance, loaded at its first query.
SMBIOS &GetSMBIOS();
bool IsTPMModulePresent();
bool IsTPMModuleOrFlagPresent();
