#include "cybtldr_api2.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "cybtldr_api.h"
#include "cybtldr_command.h"
#include "cybtldr_parse.h"

namespace {

std::atomic<bool> g_abort{false};

const uint32_t STATUS_UNKNOWN_COMMAND = BTLDR_ERR_STATUS | 0x05; // a bootloader without application status

int runActionV0(CyBtldr_Action action, uint32_t lineLen, char *line, uint8_t appId, const uint8_t *securityKey,
                CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update) {
    uint32_t siliconId = 0, blVer = 0;
    uint8_t siliconRev = 0, chksumType = 0;
    bool entered = false;
    int err = CyBtldr_ParseHeader(lineLen, line, &siliconId, &siliconRev, &chksumType);
    if (err == BTLDR_OK) {
        CyBtldr_SetCheckSumType(static_cast<CyBtldr_ChecksumType>(chksumType));
        err = CyBtldr_StartBootloadOperation(comm, siliconId, siliconRev, &blVer, securityKey);
        entered = err == BTLDR_OK;
    }
    const bool hasApp = appId == 1 || appId == 2;
    const uint8_t app = static_cast<uint8_t>(hasApp ? appId - 1 : 0);
    uint8_t isValid = 0, isActive = 0;
    if (err == BTLDR_OK && hasApp) {
        err = CyBtldr_GetApplicationStatus(app, &isValid, &isActive);
        if (err == BTLDR_OK && action != VERIFY1 && isActive)
            err = BTLDR_ERR_APP;
    }
    while (err == BTLDR_OK) {
        if (g_abort) {
            err = BTLDR_ABORTED;
            break;
        }
        err = CyBtldr_ReadLine(&lineLen, line);
        if (err == BTLDR_ERR_EOF) {
            err = BTLDR_OK;
            break;
        }
        if (err == BTLDR_OK)
            err = ProcessDataRow_v0(action, app, lineLen, line, update);
    }
    if (err == BTLDR_OK) {
        if (action == PROGRAM && hasApp) {
            err = CyBtldr_GetApplicationStatus(app, &isValid, &isActive);
            if (err == BTLDR_OK)
                err = isValid == 0 ? CyBtldr_SetApplicationStatus(app) : BTLDR_ERR_CHECKSUM;
            else if (err == static_cast<int>(STATUS_UNKNOWN_COMMAND))
                err = BTLDR_OK;
        } else if (action == PROGRAM || action == VERIFY1) {
            err = CyBtldr_VerifyApplication();
        }
        const int end = CyBtldr_EndBootloadOperation();
        if (err == BTLDR_OK)
            err = end;
    } else if (entered && !(err & BTLDR_ERR_TRANSPORT)) {
        CyBtldr_EndBootloadOperation();
    }
    return err;
}

} // namespace

int ProcessDataRow_v0(CyBtldr_Action action, uint8_t appId, uint32_t rowSize, const char *rowData,
                      CyBtldr_ProgressUpdate *update) {
    uint8_t buffer[BTLDR_ROW_MAX];
    uint8_t arrayId = 0, checksum = 0;
    uint16_t rowNum = 0, size = 0;
    int err = CyBtldr_ParseRowData(rowSize, rowData, &arrayId, &rowNum, buffer, &size, &checksum);
    if (err != BTLDR_OK)
        return err;
    const uint8_t expected = static_cast<uint8_t>(checksum + arrayId + (rowNum >> 8) + rowNum + (size >> 8) + size);
    switch (action) {
    case PROGRAM:
        err = CyBtldr_ProgramRow(arrayId, rowNum, buffer, size);
        if (err == BTLDR_OK)
            err = CyBtldr_VerifyRow(arrayId, rowNum, expected);
        break;
    case ERASE1:
        err = CyBtldr_EraseRow(arrayId, rowNum);
        break;
    case VERIFY1:
        err = CyBtldr_VerifyRow(arrayId, rowNum, expected);
        break;
    default:
        err = BTLDR_ERR_UNKNOWN;
        break;
    }
    if (err == BTLDR_OK && update)
        update(appId, arrayId, rowNum);
    return err;
}

int ProcessDataRow_v1(CyBtldr_Action action, uint32_t rowSize, const char *rowData, CyBtldr_ProgressUpdate *update) {
    uint8_t buffer[BTLDR_ROW_MAX];
    uint32_t address = 0;
    uint16_t size = 0;
    uint8_t checksum = 0;
    int err = CyBtldr_ParseRowData_v1(rowSize, rowData, &address, buffer, &size, &checksum);
    if (err != BTLDR_OK)
        return err;
    switch (action) {
    case PROGRAM:
        err = CyBtldr_ProgramRow_v1(address, buffer, size);
        break;
    case ERASE1:
        err = CyBtldr_EraseRow_v1(address);
        break;
    case VERIFY1:
        err = CyBtldr_VerifyRow_v1(address, buffer, size);
        break;
    default:
        err = BTLDR_ERR_UNKNOWN;
        break;
    }
    if (err == BTLDR_OK && update)
        update(0, 0, address >> 16);
    return err;
}

int ProcessMetaRow_v1(uint32_t rowSize, const char *rowData) {
    static const char kEiv[] = "@EIV:";
    const uint32_t head = sizeof kEiv - 1;
    if (rowSize < head || std::strncmp(rowData, kEiv, head) != 0)
        return BTLDR_ERR_FILE;
    uint8_t vector[BTLDR_ROW_MAX];
    uint16_t size = 0;
    int err = CyBtldr_FromAscii(rowSize - head, rowData + head, &size, vector);
    if (err == BTLDR_OK)
        err = CyBtldr_SetEncryptionInitialVector(size, vector);
    return err;
}

int CyBtldr_RunAction(CyBtldr_Action action, const char *image, uint32_t size, const uint8_t *securityKey,
                      uint8_t appId, CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update) {
    g_abort = false;
    std::unique_ptr<char[]> line(new (std::nothrow) char[BTLDR_LINE_MAX]());
    if (!line)
        return BTLDR_ERR_FILE;
    CyBtldr_OpenDataFile(image, size);
    uint32_t lineLen = 0;
    int err = CyBtldr_ReadLine(&lineLen, line.get());
    // Every image is read in the version-0 layout.
    if (err == BTLDR_OK)
        err = runActionV0(action, lineLen, line.get(), appId, securityKey, comm, update);
    CyBtldr_CloseDataFile();
    return err;
}

int CyBtldr_Program(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                    CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update) {
    return CyBtldr_RunAction(PROGRAM, image, size, securityKey, appId, comm, update);
}

int CyBtldr_Erase(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                  CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update) {
    return CyBtldr_RunAction(ERASE1, image, size, securityKey, appId, comm, update);
}

int CyBtldr_Verify(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                   CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update) {
    return CyBtldr_RunAction(VERIFY1, image, size, securityKey, appId, comm, update);
}

int CyBtldr_Abort(void) {
    g_abort = true;
    return BTLDR_OK;
}
