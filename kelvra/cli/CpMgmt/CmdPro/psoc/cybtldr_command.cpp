#include "cybtldr_command.h"

#include <cstring>

namespace {

enum : uint8_t {
    CMD_START = 0x01,
    CMD_STOP = 0x17,
    CMD_VERIFY_CHECKSUM = 0x31,
    CMD_GET_FLASH_SIZE = 0x32,
    CMD_GET_APP_STATUS = 0x33,
    CMD_ERASE_ROW = 0x34,
    CMD_SYNC = 0x35,
    CMD_SET_ACTIVE_APP = 0x36,
    CMD_SEND_DATA = 0x37,
    CMD_ENTER_BOOTLOADER = 0x38,
    CMD_PROGRAM_ROW = 0x39,
    CMD_VERIFY_ROW = 0x3A,
    CMD_EXIT_BOOTLOADER = 0x3B,
    CMD_ERASE_DATA = 0x44,
    CMD_PROGRAM_DATA = 0x49,
    CMD_VERIFY_DATA = 0x4A,
    CMD_SET_METADATA = 0x4C,
    CMD_SET_EIV = 0x4D,
};

const uint32_t BASE_CMD_SIZE = 7; // a packet without data

CyBtldr_ChecksumType checksumType = SUM_CHECKSUM;

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Frames a packet whose data already sits at offset 4.
int finish(uint8_t *buf, uint8_t cmd, uint32_t size, uint32_t resSizeWanted, uint32_t *cmdSize, uint32_t *resSize) {
    buf[0] = CMD_START;
    buf[1] = cmd;
    put16(buf + 2, static_cast<uint16_t>(size - BASE_CMD_SIZE));
    put16(buf + size - 3, CyBtldr_ComputeChecksum16bit(buf, size - 3));
    buf[size - 1] = CMD_STOP;
    *cmdSize = size;
    *resSize = resSizeWanted;
    return BTLDR_OK;
}

// A packet with `n` data bytes from `data` after `head` bytes already placed.
int withData(uint8_t *buf, uint8_t cmd, uint32_t head, const uint8_t *data, uint32_t n, uint32_t *cmdSize,
             uint32_t *resSize) {
    const uint32_t size = BASE_CMD_SIZE + head + n;
    if (size > BTLDR_PACKET_MAX)
        return BTLDR_ERR_LENGTH;
    if (n)
        std::memmove(buf + 4 + head, data, n);
    return finish(buf, cmd, size, BASE_CMD_SIZE, cmdSize, resSize);
}

// Shared checks of every response with `dataSize` data bytes.
int parse(const uint8_t *buf, uint32_t size, uint32_t dataSize, uint8_t *status) {
    *status = size >= 2 ? buf[1] : 0;
    if (size != dataSize + BASE_CMD_SIZE)
        return BTLDR_ERR_LENGTH;
    if (*status != 0)
        return BTLDR_ERR_STATUS | *status;
    if (buf[0] != CMD_START || (buf[2] | buf[3] << 8) != static_cast<int>(dataSize) || buf[dataSize + 6] != CMD_STOP)
        return BTLDR_ERR_DATA;
    return BTLDR_OK;
}

} // namespace

void CyBtldr_SetCheckSumType(CyBtldr_ChecksumType type) { checksumType = type; }

uint16_t CyBtldr_ComputeChecksum16bit(const uint8_t *buf, uint32_t size) {
    if (checksumType == CRC_CHECKSUM) {
        if (size == 0)
            return 0;
        uint16_t crc = 0xFFFF;
        for (uint32_t i = 0; i < size; ++i) {
            uint8_t b = buf[i];
            for (int bit = 0; bit < 8; ++bit, b >>= 1)
                crc = ((crc ^ b) & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        }
        crc = static_cast<uint16_t>(~crc);
        return static_cast<uint16_t>((crc << 8) | (crc >> 8));
    }
    uint16_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        sum = static_cast<uint16_t>(sum + buf[i]);
    return static_cast<uint16_t>(1 + ~sum);
}

uint32_t CyBtldr_ComputeChecksum32bit(const uint8_t *buf, uint32_t size) {
    const uint32_t poly = 0x82F63B78;
    uint32_t table[16];
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t v = 0;
        for (uint32_t bit = 0; bit < 4; ++bit)
            if (i & (1u << bit))
                v ^= poly >> (3 - bit);
        table[i] = v;
    }
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < size; ++i) {
        crc ^= buf[i];
        crc = table[crc & 0x0F] ^ (crc >> 4);
        crc = table[crc & 0x0F] ^ (crc >> 4);
    }
    return ~crc;
}

int CyBtldr_CreateEnterBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize,
                                     const uint8_t *securityKey) {
    const uint32_t keySize = securityKey ? 6 : 0;
    if (keySize)
        std::memcpy(cmdBuf + 4, securityKey, keySize);
    return finish(cmdBuf, CMD_ENTER_BOOTLOADER, BASE_CMD_SIZE + keySize, BASE_CMD_SIZE + 8, cmdSize, resSize);
}

int CyBtldr_CreateEnterBootLoaderCmd_v1(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize, uint32_t productId) {
    put32(cmdBuf + 4, productId);
    put16(cmdBuf + 8, 0);
    return finish(cmdBuf, CMD_ENTER_BOOTLOADER, BASE_CMD_SIZE + 6, BASE_CMD_SIZE + 8, cmdSize, resSize);
}

int CyBtldr_CreateExitBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    return finish(cmdBuf, CMD_EXIT_BOOTLOADER, BASE_CMD_SIZE, 0, cmdSize, resSize);
}

int CyBtldr_CreateSyncBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    return finish(cmdBuf, CMD_SYNC, BASE_CMD_SIZE, 0, cmdSize, resSize);
}

int CyBtldr_CreateProgramRowCmd(uint8_t arrayId, uint16_t rowNum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = arrayId;
    put16(cmdBuf + 5, rowNum);
    return withData(cmdBuf, CMD_PROGRAM_ROW, 3, data, size, cmdSize, resSize);
}

int CyBtldr_CreateEraseRowCmd(uint8_t arrayId, uint16_t rowNum, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = arrayId;
    put16(cmdBuf + 5, rowNum);
    return finish(cmdBuf, CMD_ERASE_ROW, BASE_CMD_SIZE + 3, BASE_CMD_SIZE, cmdSize, resSize);
}

int CyBtldr_CreateVerifyRowCmd(uint8_t arrayId, uint16_t rowNum, uint8_t *cmdBuf, uint32_t *cmdSize,
                               uint32_t *resSize) {
    cmdBuf[4] = arrayId;
    put16(cmdBuf + 5, rowNum);
    return finish(cmdBuf, CMD_VERIFY_ROW, BASE_CMD_SIZE + 3, BASE_CMD_SIZE + 1, cmdSize, resSize);
}

int CyBtldr_CreateGetFlashSizeCmd(uint8_t arrayId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = arrayId;
    return finish(cmdBuf, CMD_GET_FLASH_SIZE, BASE_CMD_SIZE + 1, BASE_CMD_SIZE + 4, cmdSize, resSize);
}

int CyBtldr_CreateSendDataCmd(const uint8_t *data, uint16_t size, uint8_t *cmdBuf, uint32_t *cmdSize,
                              uint32_t *resSize) {
    return withData(cmdBuf, CMD_SEND_DATA, 0, data, size, cmdSize, resSize);
}

int CyBtldr_CreateVerifyChecksumCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    return finish(cmdBuf, CMD_VERIFY_CHECKSUM, BASE_CMD_SIZE, BASE_CMD_SIZE + 1, cmdSize, resSize);
}

int CyBtldr_CreateVerifyChecksumCmd_v1(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = appId;
    return finish(cmdBuf, CMD_VERIFY_CHECKSUM, BASE_CMD_SIZE + 1, BASE_CMD_SIZE + 1, cmdSize, resSize);
}

int CyBtldr_CreateGetAppStatusCmd(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = appId;
    return finish(cmdBuf, CMD_GET_APP_STATUS, BASE_CMD_SIZE + 1, BASE_CMD_SIZE + 2, cmdSize, resSize);
}

int CyBtldr_CreateSetActiveAppCmd(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    cmdBuf[4] = appId;
    return finish(cmdBuf, CMD_SET_ACTIVE_APP, BASE_CMD_SIZE + 1, BASE_CMD_SIZE, cmdSize, resSize);
}

static int dataCmd(uint8_t cmd, uint32_t address, uint32_t chksum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                   uint32_t *cmdSize, uint32_t *resSize) {
    put32(cmdBuf + 4, address);
    put32(cmdBuf + 8, chksum);
    return withData(cmdBuf, cmd, 8, data, size, cmdSize, resSize);
}

int CyBtldr_CreateProgramDataCmd(uint32_t address, uint32_t chksum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                 uint32_t *cmdSize, uint32_t *resSize) {
    return dataCmd(CMD_PROGRAM_DATA, address, chksum, data, size, cmdBuf, cmdSize, resSize);
}

int CyBtldr_CreateVerifyDataCmd(uint32_t address, uint32_t chksum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                uint32_t *cmdSize, uint32_t *resSize) {
    return dataCmd(CMD_VERIFY_DATA, address, chksum, data, size, cmdBuf, cmdSize, resSize);
}

int CyBtldr_CreateEraseDataCmd(uint32_t address, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize) {
    put32(cmdBuf + 4, address);
    return finish(cmdBuf, CMD_ERASE_DATA, BASE_CMD_SIZE + 4, BASE_CMD_SIZE, cmdSize, resSize);
}

int CyBtldr_CreateSetApplicationMetadataCmd(uint8_t appId, const uint8_t *metadata, uint8_t *cmdBuf, uint32_t *cmdSize,
                                            uint32_t *resSize) {
    cmdBuf[4] = appId;
    std::memcpy(cmdBuf + 5, metadata, 8);
    return finish(cmdBuf, CMD_SET_METADATA, BASE_CMD_SIZE + 9, BASE_CMD_SIZE, cmdSize, resSize);
}

int CyBtldr_CreateSetEncryptionInitialVectorCmd(const uint8_t *vector, uint16_t size, uint8_t *cmdBuf,
                                                uint32_t *cmdSize, uint32_t *resSize) {
    return withData(cmdBuf, CMD_SET_EIV, 0, vector, size, cmdSize, resSize);
}

int CyBtldr_ParseDefaultCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *status) {
    return parse(cmdBuf, size, 0, status);
}

int CyBtldr_ParseEnterBootLoaderCmdResult(const uint8_t *cmdBuf, uint32_t size, uint32_t *siliconId,
                                          uint8_t *siliconRev, uint32_t *blVersion, uint8_t *status) {
    const int err = parse(cmdBuf, size, 8, status);
    if (err == BTLDR_OK) {
        *siliconId = static_cast<uint32_t>(cmdBuf[4]) | static_cast<uint32_t>(cmdBuf[5]) << 8 |
                     static_cast<uint32_t>(cmdBuf[6]) << 16 | static_cast<uint32_t>(cmdBuf[7]) << 24;
        *siliconRev = cmdBuf[8];
        *blVersion = static_cast<uint32_t>(cmdBuf[9]) | static_cast<uint32_t>(cmdBuf[10]) << 8 |
                     static_cast<uint32_t>(cmdBuf[11]) << 16;
    }
    return err;
}

int CyBtldr_ParseVerifyRowCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *checksum, uint8_t *status) {
    const int err = parse(cmdBuf, size, 1, status);
    if (err == BTLDR_OK)
        *checksum = cmdBuf[4];
    return err;
}

int CyBtldr_ParseVerifyChecksumCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *checksumValid,
                                         uint8_t *status) {
    const int err = parse(cmdBuf, size, 1, status);
    if (err == BTLDR_OK)
        *checksumValid = cmdBuf[4];
    return err;
}

int CyBtldr_ParseGetFlashSizeCmdResult(const uint8_t *cmdBuf, uint32_t size, uint16_t *startRow, uint16_t *endRow,
                                       uint8_t *status) {
    const int err = parse(cmdBuf, size, 4, status);
    if (err == BTLDR_OK) {
        *startRow = static_cast<uint16_t>(cmdBuf[4] | cmdBuf[5] << 8);
        *endRow = static_cast<uint16_t>(cmdBuf[6] | cmdBuf[7] << 8);
    }
    return err;
}

int CyBtldr_ParseGetAppStatusCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *isValid, uint8_t *isActive,
                                       uint8_t *status) {
    const int err = parse(cmdBuf, size, 2, status);
    if (err == BTLDR_OK) {
        *isValid = cmdBuf[4];
        *isActive = cmdBuf[5];
    }
    return err;
}

int CyBtldr_TryParseParketStatus(const uint8_t *packet, int size, uint8_t *status) {
    if (!packet || size < static_cast<int>(BASE_CMD_SIZE) || packet[0] != CMD_START)
        return BTLDR_ERR_UNKNOWN;
    *status = packet[1];
    const uint32_t n = static_cast<uint32_t>(packet[2] | packet[3] << 8);
    // The packet's own length must lie inside what was received.
    if (n > static_cast<uint32_t>(size) - BASE_CMD_SIZE)
        return BTLDR_ERR_UNKNOWN;
    const uint16_t stored = static_cast<uint16_t>(packet[4 + n] | packet[5 + n] << 8);
    if (packet[6 + n] != CMD_STOP || stored != CyBtldr_ComputeChecksum16bit(packet, 4 + n))
        return BTLDR_ERR_UNKNOWN;
    return BTLDR_OK;
}
