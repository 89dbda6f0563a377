#include "cybtldr_api.h"

#include <cstring>

#include "cybtldr_command.h"

namespace {

CyBtldr_CommunicationsData *g_comm = nullptr;
uint8_t g_cmd[BTLDR_PACKET_MAX];
uint8_t g_res[BTLDR_PACKET_MAX];
uint32_t g_validRows[64]; // first row << 16 | last row; 0 not yet known

const uint32_t MAX_FLASH_ARRAYS = 64;

// A bootloader status still readable from the answer of a failed exchange.
int statusOfFailed(int err, uint32_t resSize) {
    uint8_t status = 0;
    if (err != BTLDR_OK && CyBtldr_TryParseParketStatus(g_res, static_cast<int>(resSize), &status) == BTLDR_OK)
        return BTLDR_ERR_STATUS | status;
    return err;
}

int exchange(uint32_t cmdSize, uint32_t resSize) {
    return CyBtldr_TransferData(g_cmd, static_cast<int>(cmdSize), g_res, static_cast<int>(resSize));
}

// A command answered with the default (data-less) response; the sizes are
// read after `built` has filled them.
int defaultExchange(int built, const uint32_t &cmdSize, const uint32_t &resSize) {
    if (built != BTLDR_OK)
        return built;
    int err = exchange(cmdSize, resSize);
    uint8_t status = 0;
    if (err == BTLDR_OK)
        err = CyBtldr_ParseDefaultCmdResult(g_res, resSize, &status);
    return err;
}

// The largest packet of the current transport, within the packet buffer.
uint32_t maxTransfer() {
    const uint32_t m = g_comm ? g_comm->MaxTransferSize : 0;
    return m < BTLDR_PACKET_MAX ? m : BTLDR_PACKET_MAX;
}

// Sends the front of a long row in send-data pieces until what remains fits
// one command with `headerSize` bytes of framing; `offset` ends at the rest.
int sendLongRow(uint32_t headerSize, const uint8_t *buf, uint16_t size, uint16_t *offset) {
    const uint32_t max = maxTransfer();
    *offset = 0;
    if (max <= headerSize)
        return BTLDR_ERR_LENGTH; // no command of this kind fits the transport
    int err = BTLDR_OK;
    while (err == BTLDR_OK && static_cast<uint32_t>(size - *offset) > max - headerSize) {
        const uint32_t remaining = static_cast<uint32_t>(size - *offset);
        const uint16_t piece = static_cast<uint16_t>(remaining < max - 7 ? remaining : max - 7);
        uint32_t cmdSize = 0, resSize = 0;
        err = defaultExchange(CyBtldr_CreateSendDataCmd(buf + *offset, piece, g_cmd, &cmdSize, &resSize), cmdSize,
                              resSize);
        *offset = static_cast<uint16_t>(*offset + piece);
    }
    return err;
}

int enter(uint32_t *siliconId, uint8_t *siliconRev, uint32_t *blVer, bool v1, uint32_t productId) {
    uint32_t cmdSize = 0, resSize = 0;
    if (v1)
        CyBtldr_CreateEnterBootLoaderCmd_v1(g_cmd, &cmdSize, &resSize, productId);
    else
        CyBtldr_CreateEnterBootLoaderCmd(g_cmd, &cmdSize, &resSize, nullptr);
    int err = exchange(cmdSize, resSize);
    if (err != BTLDR_OK)
        return statusOfFailed(err, resSize);
    uint8_t status = 0;
    return CyBtldr_ParseEnterBootLoaderCmdResult(g_res, resSize, siliconId, siliconRev, blVer, &status);
}

int beginOperation(CyBtldr_CommunicationsData *comm) {
    g_comm = comm;
    std::memset(g_validRows, 0, sizeof g_validRows);
    if (!comm)
        return BTLDR_ERR_UNKNOWN;
    const int err = comm->OpenConnection();
    return err != 0 ? (err | BTLDR_ERR_TRANSPORT) : BTLDR_OK;
}

bool supportedVersion(uint32_t blVer) { return ((blVer >> 16) & 0xFF) == 1; }

} // namespace

int CyBtldr_TransferData(uint8_t *inBuf, int inSize, uint8_t *outBuf, int outSize) {
    if (!g_comm || inSize < 0 || outSize < 0 || static_cast<uint32_t>(outSize) > BTLDR_PACKET_MAX)
        return BTLDR_ERR_UNKNOWN;
    if (static_cast<uint32_t>(inSize) > g_comm->MaxTransferSize)
        return BTLDR_ERR_LENGTH; // the transport cannot carry this packet
    std::memset(outBuf, 0, static_cast<size_t>(outSize));
    int err = g_comm->WriteData(inBuf, inSize);
    if (err != 0)
        return err | BTLDR_ERR_TRANSPORT;
    err = g_comm->ReadData(outBuf, outSize);
    if (err != 0)
        return err | BTLDR_ERR_TRANSPORT;
    return BTLDR_OK;
}

int CyBtldr_StartBootloadOperation(CyBtldr_CommunicationsData *comm, uint32_t expSiId, uint8_t expSiRev,
                                   uint32_t *blVer, const uint8_t * /*securityKey: not sent*/) {
    int err = beginOperation(comm);
    if (err != BTLDR_OK)
        return err;
    uint32_t siliconId = 0;
    uint8_t siliconRev = 0;
    err = enter(&siliconId, &siliconRev, blVer, false, 0);
    if (err == BTLDR_OK) {
        if (siliconId != expSiId || siliconRev != expSiRev)
            err = BTLDR_ERR_DEVICE;
        else if (!supportedVersion(*blVer))
            err = BTLDR_ERR_VERSION;
    }
    return err;
}

int CyBtldr_StartBootloadOperation_v1(CyBtldr_CommunicationsData *comm, uint32_t expSiId, uint8_t expSiRev,
                                      uint32_t *blVer, uint32_t productId) {
    int err = beginOperation(comm);
    if (err != BTLDR_OK)
        return err;
    uint32_t siliconId = 0;
    uint8_t siliconRev = 0;
    err = enter(&siliconId, &siliconRev, blVer, true, productId);
    if (err == BTLDR_OK && (siliconId != expSiId || siliconRev != expSiRev))
        err = BTLDR_ERR_DEVICE;
    return err;
}

int CyBtldr_StartBootloadOperationDebug(CyBtldr_CommunicationsData *comm, uint32_t *siliconId, uint8_t *siliconRev,
                                        uint32_t *blVer) {
    int err = beginOperation(comm);
    if (err != BTLDR_OK)
        return err;
    err = enter(siliconId, siliconRev, blVer, false, 0);
    if (err == BTLDR_OK && !supportedVersion(*blVer))
        err = BTLDR_ERR_VERSION;
    return err;
}

int CyBtldr_SyncBootloader(void) {
    if (!g_comm)
        return BTLDR_ERR_UNKNOWN;
    uint32_t cmdSize = 0, resSize = 0;
    CyBtldr_CreateSyncBootLoaderCmd(g_cmd, &cmdSize, &resSize);
    const int err = g_comm->WriteData(g_cmd, static_cast<int>(cmdSize));
    return err != 0 ? (err | BTLDR_ERR_TRANSPORT) : BTLDR_OK;
}

int CyBtldr_EndBootloadOperation(void) {
    if (!g_comm)
        return BTLDR_ERR_UNKNOWN;
    uint32_t cmdSize = 0, resSize = 0;
    CyBtldr_CreateExitBootLoaderCmd(g_cmd, &cmdSize, &resSize);
    int err = g_comm->WriteData(g_cmd, static_cast<int>(cmdSize));
    if (err == 0)
        err = g_comm->CloseConnection();
    g_comm = nullptr;
    return err != 0 ? (err | BTLDR_ERR_TRANSPORT) : BTLDR_OK;
}

int CyBtldr_GetFlashSize(uint8_t arrayId, uint16_t *rowStart, uint16_t *rowEnd) {
    if (arrayId >= MAX_FLASH_ARRAYS)
        return BTLDR_ERR_ARRAY;
    uint32_t cmdSize = 0, resSize = 0;
    CyBtldr_CreateGetFlashSizeCmd(arrayId, g_cmd, &cmdSize, &resSize);
    int err = exchange(cmdSize, resSize);
    uint8_t status = 0;
    if (err == BTLDR_OK)
        err = CyBtldr_ParseGetFlashSizeCmdResult(g_res, resSize, rowStart, rowEnd, &status);
    return err;
}

int CyBtldr_ValidateRow(uint8_t arrayId, uint16_t rowNum) {
    if (arrayId >= MAX_FLASH_ARRAYS)
        return BTLDR_ERR_ARRAY;
    if (g_validRows[arrayId] == 0) {
        uint16_t first = 0, last = 0;
        const int err = CyBtldr_GetFlashSize(arrayId, &first, &last);
        if (err != BTLDR_OK)
            return err;
        g_validRows[arrayId] = static_cast<uint32_t>(first) << 16 | last;
    }
    const uint16_t first = static_cast<uint16_t>(g_validRows[arrayId] >> 16),
                   last = static_cast<uint16_t>(g_validRows[arrayId]);
    return rowNum < first || rowNum > last ? BTLDR_ERR_ROW : BTLDR_OK;
}

int CyBtldr_ProgramRow(uint8_t arrayId, uint16_t rowNum, const uint8_t *buf, uint16_t size) {
    int err = CyBtldr_ValidateRow(arrayId, rowNum);
    uint16_t offset = 0;
    if (err == BTLDR_OK)
        err = sendLongRow(10, buf, size, &offset);
    if (err == BTLDR_OK) {
        uint32_t cmdSize = 0, resSize = 0;
        err = defaultExchange(CyBtldr_CreateProgramRowCmd(arrayId, rowNum, buf + offset,
                                                          static_cast<uint16_t>(size - offset), g_cmd, &cmdSize,
                                                          &resSize),
                              cmdSize, resSize);
    }
    return err;
}

int CyBtldr_EraseRow(uint8_t arrayId, uint16_t rowNum) {
    int err = CyBtldr_ValidateRow(arrayId, rowNum);
    if (err == BTLDR_OK) {
        uint32_t cmdSize = 0, resSize = 0;
        err = defaultExchange(CyBtldr_CreateEraseRowCmd(arrayId, rowNum, g_cmd, &cmdSize, &resSize), cmdSize, resSize);
    }
    return err;
}

int CyBtldr_VerifyRow(uint8_t arrayId, uint16_t rowNum, uint8_t checksum) {
    int err = CyBtldr_ValidateRow(arrayId, rowNum);
    if (err != BTLDR_OK)
        return err;
    uint32_t cmdSize = 0, resSize = 0;
    CyBtldr_CreateVerifyRowCmd(arrayId, rowNum, g_cmd, &cmdSize, &resSize);
    err = exchange(cmdSize, resSize);
    uint8_t chip = 0, status = 0;
    if (err == BTLDR_OK)
        err = CyBtldr_ParseVerifyRowCmdResult(g_res, resSize, &chip, &status);
    if (err == BTLDR_OK && chip != checksum)
        err = BTLDR_ERR_CHECKSUM;
    return err;
}

// Program-data or verify-data of a version-1 row: the CRC of the whole row first.
static int dataRow(bool verify, uint32_t address, const uint8_t *buf, uint16_t size) {
    const uint32_t crc = CyBtldr_ComputeChecksum32bit(buf, size);
    uint16_t offset = 0;
    int err = sendLongRow(15, buf, size, &offset);
    if (err != BTLDR_OK)
        return err;
    uint32_t cmdSize = 0, resSize = 0;
    const uint16_t rest = static_cast<uint16_t>(size - offset);
    const int built = verify
                          ? CyBtldr_CreateVerifyDataCmd(address, crc, buf + offset, rest, g_cmd, &cmdSize, &resSize)
                          : CyBtldr_CreateProgramDataCmd(address, crc, buf + offset, rest, g_cmd, &cmdSize, &resSize);
    return defaultExchange(built, cmdSize, resSize);
}

int CyBtldr_ProgramRow_v1(uint32_t address, const uint8_t *buf, uint16_t size) {
    return dataRow(false, address, buf, size);
}

int CyBtldr_VerifyRow_v1(uint32_t address, const uint8_t *buf, uint16_t size) {
    return dataRow(true, address, buf, size);
}

int CyBtldr_EraseRow_v1(uint32_t address) {
    uint32_t cmdSize = 0, resSize = 0;
    return defaultExchange(CyBtldr_CreateEraseDataCmd(address, g_cmd, &cmdSize, &resSize), cmdSize, resSize);
}

static int verifyApp(bool v1, uint8_t appId) {
    uint32_t cmdSize = 0, resSize = 0;
    if (v1)
        CyBtldr_CreateVerifyChecksumCmd_v1(appId, g_cmd, &cmdSize, &resSize);
    else
        CyBtldr_CreateVerifyChecksumCmd(g_cmd, &cmdSize, &resSize);
    int err = exchange(cmdSize, resSize);
    uint8_t valid = 0, status = 0;
    if (err == BTLDR_OK)
        err = CyBtldr_ParseVerifyChecksumCmdResult(g_res, resSize, &valid, &status);
    if (err == BTLDR_OK && !valid)
        err = BTLDR_ERR_CHECKSUM;
    return err;
}

int CyBtldr_VerifyApplication(void) { return verifyApp(false, 0); }

int CyBtldr_VerifyApplication_v1(uint8_t appId) { return verifyApp(true, appId); }

int CyBtldr_GetApplicationStatus(uint8_t appId, uint8_t *isValid, uint8_t *isActive) {
    uint32_t cmdSize = 0, resSize = 0;
    CyBtldr_CreateGetAppStatusCmd(appId, g_cmd, &cmdSize, &resSize);
    int err = exchange(cmdSize, resSize);
    if (err != BTLDR_OK)
        return statusOfFailed(err, resSize);
    uint8_t status = 0;
    return CyBtldr_ParseGetAppStatusCmdResult(g_res, resSize, isValid, isActive, &status);
}

int CyBtldr_SetApplicationStatus(uint8_t appId) {
    uint32_t cmdSize = 0, resSize = 0;
    return defaultExchange(CyBtldr_CreateSetActiveAppCmd(appId, g_cmd, &cmdSize, &resSize), cmdSize, resSize);
}

int CyBtldr_SetApplicationMetaData(uint8_t appId, uint32_t appStartAddr, uint32_t appSize) {
    uint8_t meta[8];
    for (int i = 0; i < 4; ++i) {
        meta[i] = static_cast<uint8_t>(appStartAddr >> (8 * i));
        meta[4 + i] = static_cast<uint8_t>(appSize >> (8 * i));
    }
    uint32_t cmdSize = 0, resSize = 0;
    return defaultExchange(CyBtldr_CreateSetApplicationMetadataCmd(appId, meta, g_cmd, &cmdSize, &resSize), cmdSize,
                           resSize);
}

int CyBtldr_SetEncryptionInitialVector(uint16_t size, const uint8_t *buf) {
    uint32_t cmdSize = 0, resSize = 0;
    return defaultExchange(CyBtldr_CreateSetEncryptionInitialVectorCmd(buf, size, g_cmd, &cmdSize, &resSize), cmdSize,
                           resSize);
}
