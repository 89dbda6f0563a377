#include "Smbios.h"

#include "ByteReader.h"
#include "DebugLog.h"
#include "FileOpen.h"
#include "Paths.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const uint8_t kZeroUuid[16] = {};
char s_empty[1] = {0};
// A record's formatted part: the length its header gives.
kavri::platform::ByteReader fields(const uint8_t *record) { return kavri::platform::ByteReader(record, record[1]); }
} // namespace

SMBIOS::SMBIOS(bool load) {
    if (load)
        Load();
}

SMBIOS::~SMBIOS() {
    qarnsrv::Free(m_pTable);
    qarnsrv::Free(m_pIndex);
}

bool SMBIOS::Load() {
    std::lock_guard<std::recursive_mutex> l(m_Mutex);
    if (m_RecordCount)
        return true;
    QLOG(DBG_INFO, "SMBIOS::Load() start\n");
    LoadVMware();
    CountRecordsAndCreateIndex();
    QLOG(DBG_INFO, "SMBIOS::Load() end (%u records)\n", m_RecordCount);
    return m_RecordCount > 0;
}

void SMBIOS::Unload() {
    std::lock_guard<std::recursive_mutex> l(m_Mutex);
    qarnsrv::Free(m_pTable);
    qarnsrv::Free(m_pIndex);
    m_pTable = nullptr;
    m_pIndex = nullptr;
    m_TableLength = 0;
    m_Records.clear();
    m_RecordCount = 0;
}

bool SMBIOS::LoadVMware() {
    qarnsrv::TraceScope trace("SMBIOS::LoadVMware");
    const std::string path = kavri::platform::hostPath("/vmfs/devices/char/mem/smbios");
    const int fd = kavri::platform::openDeviceNode(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && st.st_size >= 32 && st.st_size <= 0xFFFF) {
        const uint32_t length = (uint32_t)st.st_size - 31;
        uint8_t *table = static_cast<uint8_t *>(qarnsrv::Malloc(length));
        ssize_t got = ::pread(fd, table, length, 31);
        if (got == (ssize_t)length) {
            qarnsrv::Free(m_pTable);
            m_pTable = table;
            m_TableLength = length;
            ok = true;
        } else {
            qarnsrv::Free(table);
        }
    }
    ::close(fd);
    return ok;
}

void SMBIOS::CountRecordsAndCreateIndex() {
    qarnsrv::TraceScope trace("SMBIOS::CountRecordsAndCreateIndex");
    if (!m_pTable)
        return;
    if (!m_pIndex)
        m_pIndex = static_cast<const uint8_t **>(qarnsrv::Calloc(256, sizeof(const uint8_t *)));
    m_Records.clear();
    const uint8_t *p = m_pTable, *end = m_pTable + m_TableLength;
    while (p + 4 <= end) {
        const uint8_t len = p[1];
        if (len < 4 || p + len > end)
            break;
        if (!m_pIndex[p[0]])
            m_pIndex[p[0]] = p;
        m_Records.push_back(p);
        const uint8_t *q = p + len;
        while (q + 1 < end && !(q[0] == 0 && q[1] == 0))
            ++q;
        p = q + 2;
    }
    m_RecordCount = (uint32_t)m_Records.size();
}

const uint8_t *SMBIOS::GetFirstRecordOfType(int type) {
    qarnsrv::TraceScope trace("SMBIOS::GetFirstRecordOfType");
    if (type < 0 || type > 255 || !Load())
        return nullptr;
    return m_pIndex[type];
}

const uint8_t *SMBIOS::GetRecordByType(int type, int n) {
    qarnsrv::TraceScope trace("SMBIOS::GetRecordByType");
    const uint8_t *firstOfType = GetFirstRecordOfType(type);
    if (!firstOfType || n < 0)
        return nullptr;
    int seen = 0;
    for (const uint8_t *r : m_Records)
        if (r >= firstOfType && r[0] == type && seen++ == n)
            return r;
    return nullptr;
}

const uint8_t *SMBIOS::GetRecordByHandle(uint16_t handle) {
    qarnsrv::TraceScope trace("SMBIOS::GetRecordByHandle");
    if (!Load())
        return nullptr;
    for (const uint8_t *r : m_Records)
        if (fields(r).le16(2) == handle)
            return r;
    return nullptr;
}

int SMBIOS::CountRecordsByType(int type) {
    qarnsrv::TraceScope trace("SMBIOS::CountRecordsByType");
    if (!GetFirstRecordOfType(type))
        return 0;
    int n = 0;
    for (const uint8_t *r : m_Records)
        n += r[0] == type;
    return n;
}

qarnsrv::DynArray SMBIOS::GetRecordListByType(int type) {
    qarnsrv::TraceScope trace("SMBIOS::GetRecordListByType");
    qarnsrv::DynArray list;
    if (GetFirstRecordOfType(type))
        for (const uint8_t *r : m_Records)
            if (r[0] == type)
                list.Append(&r, sizeof r);
    return list;
}

const uint8_t *SMBIOS::GetVersionRecordByFirmwareTyp(int firmwareType, int n) {
    qarnsrv::TraceScope trace("SMBIOS::GetVersionRecordByFirmwareTyp");
    if (!GetFirstRecordOfType(216) || n < 0)
        return nullptr;
    int seen = 0;
    for (const uint8_t *r : m_Records)
        if (r[0] == 216 && r[1] > 5 && fields(r).le16(4) == firmwareType && seen++ == n)
            return r;
    return nullptr;
}

int SMBIOS::CountVersionRecordsByFirmwareType(int firmwareType) {
    qarnsrv::TraceScope trace("SMBIOS::CountVersionRecordsByFirmwareType");
    int n = 0;
    while (GetVersionRecordByFirmwareTyp(firmwareType, n))
        ++n;
    return n;
}

qarnsrv::DynArray SMBIOS::GetVersionRecordListByFirmwareType(int firmwareType) {
    qarnsrv::TraceScope trace("SMBIOS::GetVersionRecordListByFirmwareType");
    qarnsrv::DynArray list;
    for (int i = 0;; ++i) {
        const uint8_t *r = GetVersionRecordByFirmwareTyp(firmwareType, i);
        if (!r)
            break;
        list.Append(&r, sizeof r);
    }
    return list;
}

const char *SMBIOS::GetString(const uint8_t *record, int index) {
    qarnsrv::TraceScope trace("SMBIOS::GetString");
    if (!record || index <= 0 || !m_pTable)
        return s_empty;
    const uint8_t *end = m_pTable + m_TableLength;
    const uint8_t *p = record + record[1];
    for (int i = 1; p < end; ++i) {
        const uint8_t *z = static_cast<const uint8_t *>(std::memchr(p, 0, (size_t)(end - p)));
        if (!z || z == p)
            return s_empty; // the string set ended, or runs past the table
        if (i == index)
            return reinterpret_cast<const char *>(p);
        p = z + 1;
    }
    return s_empty;
}

const uint8_t *SMBIOS::GetReservedMemoryArea(uint32_t signature) {
    qarnsrv::TraceScope trace("SMBIOS::GetReservedMemoryArea");
    if (!GetFirstRecordOfType(229))
        return nullptr;
    for (const uint8_t *r : m_Records) {
        if (r[0] != 229)
            continue;
        for (size_t j = 0; 4 + 16 * (j + 1) <= r[1]; ++j) {
            const uint32_t v = fields(r).le32(4 + 16 * j);
            if (v == signature || __builtin_bswap32(v) == signature)
                return r + 4 + 16 * j;
        }
    }
    return nullptr;
}

qarnsrv::DynArray SMBIOS::GetReservedMemoryAreaList() {
    qarnsrv::TraceScope trace("SMBIOS::GetReservedMemoryAreaList");
    qarnsrv::DynArray list;
    if (GetFirstRecordOfType(229))
        for (const uint8_t *r : m_Records)
            if (r[0] == 229)
                for (size_t j = 0; 4 + 16 * (j + 1) <= r[1]; ++j) {
                    const uint8_t *e = r + 4 + 16 * j;
                    list.Append(&e, sizeof e);
                }
    return list;
}

const uint8_t *SMBIOS::GetSystemUUID() {
    qarnsrv::TraceScope trace("SMBIOS::GetSystemUUID");
    const uint8_t *r = first(1, 24);
    return r ? r + 8 : kZeroUuid;
}

const uint8_t *SMBIOS::first(int type, size_t minLength) {
    const uint8_t *r = GetFirstRecordOfType(type);
    return r && r[1] >= minLength ? r : nullptr;
}

const char *SMBIOS::stringAt(int type, size_t offset) {
    const uint8_t *r = first(type, offset + 1);
    return r ? GetString(r, r[offset]) : s_empty;
}

qarnsrv::String SMBIOS::firmwareText(int firmwareType, size_t oldOffset) {
    qarnsrv::String s;
    if (const uint8_t *r = GetVersionRecordByFirmwareTyp(firmwareType, 0)) {
        if (r[1] > 7)
            s.Attach(GetString(r, r[7]));
    } else if (const uint8_t *o = first(193, oldOffset + 1)) {
        s.Attach(GetString(o, o[oldOffset]));
    }
    return s;
}

qarnsrv::String SMBIOS::GetCPLDName(int i) {
    qarnsrv::TraceScope trace("SMBIOS::GetCPLDName");
    qarnsrv::String s;
    if (i < 0)
        return s;
    if (const uint8_t *r = GetVersionRecordByFirmwareTyp(8, i)) {
        if (r[1] > 6)
            s.Attach(GetString(r, r[6]));
    } else if (i <= 5) {
        if (const uint8_t *o = first(193, 28))
            s.Attach(GetString(o, o[22 + i]));
    }
    return s;
}

uint16_t SMBIOS::GetCPLDVersion(int i) {
    qarnsrv::TraceScope trace("SMBIOS::GetCPLDVersion");
    if (i < 0)
        return 0;
    if (const uint8_t *r = GetVersionRecordByFirmwareTyp(8, i))
        return fields(r).be16(10);
    if (i <= 5)
        if (const uint8_t *o = first(193, 28))
            return fields(o).le16(10 + 2 * i);
    return 0;
}

qarnsrv::String SMBIOS::GetPowerPICVersionString() {
    qarnsrv::TraceScope trace("SMBIOS::GetPowerPICVersionString");
    return firmwareText(4, 9);
}

qarnsrv::String SMBIOS::GetBBDate() {
    qarnsrv::TraceScope trace("SMBIOS::GetBBDate");
    return firmwareText(3, 6);
}

qarnsrv::String SMBIOS::GetRomVersionString() {
    qarnsrv::TraceScope trace("SMBIOS::GetRomVersionString");
    qarnsrv::String s;
    if (const uint8_t *r = GetVersionRecordByFirmwareTyp(1, 0)) {
        const char *t = r[1] > 7 ? GetString(r, r[7]) : s_empty;
        if (std::strlen(t) >= 6 && t[0] == 'v' && t[2] == '.' && t[5] == ' ') {
            s.Assign(t + 1, 4);
            return s;
        }
    }
    if (const uint8_t *b = first(0, 22)) {
        if (b[20] >= 1 && b[20] <= 254)
            s.Format("%d.%02d", b[20], b[21]);
    }
    return s;
}

qarnsrv::String SMBIOS::GetSPSVersionString() {
    qarnsrv::TraceScope trace("SMBIOS::GetSPSVersionString");
    qarnsrv::String s;
    const uint8_t *r = GetVersionRecordByFirmwareTyp(9, 0);
    if (r && r[1] > 16) {
        const kavri::platform::ByteReader f = fields(r);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04x.%04x.%04x.%04x", f.be16(9), f.be16(11), f.be16(13), f.be16(15));
        s.Assign(buf);
    }
    return s;
}

const char *SMBIOS::GetBiosVendor() { return stringAt(0, 4); }
const char *SMBIOS::GetBiosVersion() { return stringAt(0, 5); }
const char *SMBIOS::GetBiosReleaseDate() { return stringAt(0, 8); }
int SMBIOS::GetBiosMajorRelease() {
    const uint8_t *r = first(0, 21);
    return r ? r[20] : 0;
}
int SMBIOS::GetBiosMinorRelease() {
    const uint8_t *r = first(0, 22);
    return r ? r[21] : 0;
}
int SMBIOS::GetEmbeddedControllerMajorRelease() {
    const uint8_t *r = first(0, 23);
    return r ? r[22] : 0;
}
int SMBIOS::GetEmbeddedControllerMinorRelease() {
    const uint8_t *r = first(0, 24);
    return r ? r[23] : 0;
}
const char *SMBIOS::GetSystemManufacturer() { return stringAt(1, 4); }
const char *SMBIOS::GetSystemProductName() { return stringAt(1, 5); }
const char *SMBIOS::GetSystemVersion() { return stringAt(1, 6); }
const char *SMBIOS::GetSystemSerialNumber() { return stringAt(1, 7); }
const char *SMBIOS::GetSystemSKUNumber() { return stringAt(1, 25); }
const char *SMBIOS::GetSystemFamily() { return stringAt(1, 26); }
const char *SMBIOS::GetBaseboardManufacturer() { return stringAt(2, 4); }
const char *SMBIOS::GetBaseboardProduct() { return stringAt(2, 5); }
const char *SMBIOS::GetBaseboardVersion() { return stringAt(2, 6); }
const char *SMBIOS::GetBaseboardSerialNumber() { return stringAt(2, 7); }
const char *SMBIOS::GetChassisManufacturer() { return stringAt(3, 4); }
const char *SMBIOS::GetChassisSerialNumber() { return stringAt(3, 7); }
const char *SMBIOS::GetChassisAssetTag() { return stringAt(3, 8); }
const char *SMBIOS::GetOemText1() { return stringAt(193, 7); }
const char *SMBIOS::GetOemText2() { return stringAt(193, 8); }
const char *SMBIOS::GetOemText195() { return stringAt(195, 4); }
qarnsrv::String SMBIOS::GetOemCode195() {
    qarnsrv::String s;
    const uint8_t *r = first(195, 7);
    if (r && fields(r).le16(5))
        s.Format("!%04X", fields(r).le16(5));
    return s;
}
int SMBIOS::GetTrustedModuleByte() {
    const uint8_t *r = first(224, 5);
    return r ? r[4] : 0;
}
int SMBIOS::GetTrustedModuleBits01() { return GetTrustedModuleByte() & 3; }
bool SMBIOS::GetTrustedModuleBit0() { return GetTrustedModuleByte() & 1; }
bool SMBIOS::GetTrustedModuleBit1() { return GetTrustedModuleByte() & 2; }
bool SMBIOS::GetTrustedModuleBit2() { return GetTrustedModuleByte() & 4; }
bool SMBIOS::GetTrustedModuleBit3() { return GetTrustedModuleByte() & 8; }
int SMBIOS::GetTrustedModuleCode() {
    const uint8_t *r = first(224, 7);
    return r ? (r[6] & 0x0F) : 0;
}
bool SMBIOS::IsTrustedModuleCode3() { return GetTrustedModuleCode() == 3; }

SMBIOS &GetSMBIOS() {
    static SMBIOS instance(false);
    return instance;
}

bool IsTPMModulePresent() { return GetSMBIOS().GetTrustedModuleBit0(); }
bool IsTPMModuleOrFlagPresent() { return GetSMBIOS().GetTrustedModuleBits01() != 0; }
