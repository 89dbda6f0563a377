#include "cybtldr_parse.h"

#include <cstring>
#include <strings.h>

namespace {

const char *dataFile = nullptr;
uint32_t dataSize = 0;
uint32_t dataPos = 0;

// The bytes of a ':' row line longer than `shortest` characters.
int rowBytes(uint32_t bufSize, const char *buffer, uint32_t shortest, uint8_t *bytes, uint16_t *count) {
    if (bufSize <= shortest)
        return BTLDR_ERR_LENGTH;
    if (buffer[0] != ':')
        return BTLDR_ERR_CMD;
    return CyBtldr_FromAscii(bufSize - 1, buffer + 1, count, bytes);
}

} // namespace

int CyBtldr_OpenDataFile(const char *image, uint32_t size) {
    dataFile = image;
    dataSize = image ? size : 0;
    dataPos = 0;
    return BTLDR_OK;
}

int CyBtldr_CloseDataFile(void) {
    dataFile = nullptr;
    dataSize = 0;
    dataPos = 0;
    return BTLDR_OK;
}

void CyBtldr_Seek(uint32_t position) { dataPos = position < dataSize ? position : dataSize; }

uint32_t CyBtldr_Tell(void) { return dataPos; }

bool CyBtldr_Eof(void) { return dataPos == dataSize; }

int CyBtldr_Gets(char *buffer, uint32_t size) {
    if (!dataFile || dataPos >= dataSize)
        return BTLDR_ERR_EOF;
    const void *lf = std::memchr(dataFile + dataPos, '\n', dataSize - dataPos);
    if (!lf)
        return BTLDR_ERR_EOF;
    const uint32_t n = static_cast<uint32_t>(static_cast<const char *>(lf) - (dataFile + dataPos)) + 1;
    if (n >= size)
        return BTLDR_ERR_LENGTH;
    std::memcpy(buffer, dataFile + dataPos, n);
    buffer[n] = '\0';
    dataPos += n;
    return BTLDR_OK;
}

int CyBtldr_ReadLine(uint32_t *size, char *buffer) {
    if (!dataFile)
        return BTLDR_ERR_FILE;
    const int err = CyBtldr_Gets(buffer, BTLDR_LINE_MAX);
    if (err != BTLDR_OK)
        return err;
    uint32_t n = static_cast<uint32_t>(std::strlen(buffer));
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = '\0';
    *size = n;
    return BTLDR_OK;
}

uint8_t CyBtldr_FromHex(char value) {
    if (value >= '0' && value <= '9')
        return static_cast<uint8_t>(value - '0');
    if (value >= 'a' && value <= 'f')
        return static_cast<uint8_t>(10 + value - 'a');
    if (value >= 'A' && value <= 'F')
        return static_cast<uint8_t>(10 + value - 'A');
    return 0;
}

int CyBtldr_FromAscii(uint32_t bufSize, const char *buffer, uint16_t *rowSize, uint8_t *rowData) {
    if (bufSize & 1 || bufSize / 2 > BTLDR_ROW_MAX)
        return BTLDR_ERR_LENGTH;
    for (uint32_t i = 0; i < bufSize / 2; ++i)
        rowData[i] = static_cast<uint8_t>(CyBtldr_FromHex(buffer[2 * i]) << 4 | CyBtldr_FromHex(buffer[2 * i + 1]));
    *rowSize = static_cast<uint16_t>(bufSize / 2);
    return BTLDR_OK;
}

int CyBtldr_ParseHeader(uint32_t bufSize, const char *buffer, uint32_t *siliconId, uint8_t *siliconRev,
                        uint8_t *chksumType) {
    uint8_t b[BTLDR_ROW_MAX];
    uint16_t n = 0;
    int err = CyBtldr_FromAscii(bufSize, buffer, &n, b);
    if (err != BTLDR_OK)
        return err;
    if (n < 5)
        return BTLDR_ERR_LENGTH;
    *siliconId =
        static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    *siliconRev = b[4];
    *chksumType = n > 5 ? b[5] : 0;
    return BTLDR_OK;
}

int CyBtldr_ParseRowData(uint32_t bufSize, const char *buffer, uint8_t *arrayId, uint16_t *rowNum, uint8_t *rowData,
                         uint16_t *size, uint8_t *checksum) {
    uint8_t b[BTLDR_ROW_MAX];
    uint16_t n = 0;
    int err = rowBytes(bufSize, buffer, 6, b, &n);
    if (err != BTLDR_OK)
        return err;
    if (n < 6)
        return BTLDR_ERR_DATA;
    const uint16_t length = static_cast<uint16_t>(b[3] << 8 | b[4]);
    if (static_cast<uint32_t>(length) + 6 != n)
        return BTLDR_ERR_DATA;
    *arrayId = b[0];
    *rowNum = static_cast<uint16_t>(b[1] << 8 | b[2]);
    *size = length;
    std::memcpy(rowData, b + 5, length);
    *checksum = b[5 + length];
    return BTLDR_OK;
}

int CyBtldr_ParseHeader_v1(uint32_t bufSize, const char *buffer, uint32_t *siliconId, uint8_t *siliconRev,
                           uint8_t *chksumType, uint8_t *appId, uint32_t *productId) {
    uint8_t b[BTLDR_ROW_MAX];
    uint16_t n = 0;
    int err = CyBtldr_FromAscii(bufSize, buffer, &n, b);
    if (err != BTLDR_OK)
        return err;
    if (n != 12)
        return BTLDR_ERR_LENGTH;
    *siliconId = static_cast<uint32_t>(b[1]) | static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]) << 16 |
                 static_cast<uint32_t>(b[4]) << 24;
    *siliconRev = b[5];
    *chksumType = b[6];
    *appId = b[7];
    *productId = static_cast<uint32_t>(b[8]) | static_cast<uint32_t>(b[9]) << 8 | static_cast<uint32_t>(b[10]) << 16 |
                 static_cast<uint32_t>(b[11]) << 24;
    return BTLDR_OK;
}

int CyBtldr_ParseRowData_v1(uint32_t bufSize, const char *buffer, uint32_t *address, uint8_t *rowData, uint16_t *size,
                            uint8_t *checksum) {
    uint8_t b[BTLDR_ROW_MAX];
    uint16_t n = 0;
    int err = rowBytes(bufSize, buffer, 4, b, &n);
    if (err != BTLDR_OK)
        return err;
    if (n < 5)
        return BTLDR_ERR_DATA;
    *address = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    *size = static_cast<uint16_t>(n - 4);
    std::memcpy(rowData, b + 4, *size);
    uint8_t sum = 0;
    for (uint16_t i = 0; i < *size; ++i)
        sum = static_cast<uint8_t>(sum + rowData[i]);
    *checksum = sum;
    return BTLDR_OK;
}

int CyBtldr_ParseAppStartAndSize_v1(uint32_t *appStart, uint32_t *appSize, char *buffer) {
    const uint32_t start = CyBtldr_Tell();
    uint32_t lowest = 0xFFFFFFFF, total = 0;
    int err = BTLDR_OK;
    uint8_t row[BTLDR_ROW_MAX];
    for (;;) {
        uint32_t len = 0;
        err = CyBtldr_ReadLine(&len, buffer);
        if (err == BTLDR_ERR_EOF) {
            err = BTLDR_OK;
            break;
        }
        if (err != BTLDR_OK)
            break;
        if (len == 0 || buffer[0] != ':')
            continue;
        uint32_t address = 0;
        uint16_t size = 0;
        uint8_t checksum = 0;
        err = CyBtldr_ParseRowData_v1(len, buffer, &address, row, &size, &checksum);
        if (err != BTLDR_OK)
            break;
        if (address < lowest)
            lowest = address;
        total += size;
    }
    CyBtldr_Seek(start);
    if (err == BTLDR_OK) {
        *appStart = lowest;
        *appSize = total;
    }
    return err;
}

int CyBtldr_ParseCyacdFileVersion(const char *fileName, uint32_t bufSize, const char *header, uint8_t *version) {
    const char *dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (!dot)
        return BTLDR_ERR_FILE;
    if (strcasecmp(dot, ".cyacd") == 0) {
        *version = 0;
        return BTLDR_OK;
    }
    if (strcasecmp(dot, ".cyacd2") != 0)
        return BTLDR_ERR_FILE;
    if (bufSize < 2)
        return BTLDR_ERR_FILE;
    *version = static_cast<uint8_t>(CyBtldr_FromHex(header[0]) << 4 | CyBtldr_FromHex(header[1]));
    return *version == 0 ? BTLDR_ERR_DATA : BTLDR_OK;
}
