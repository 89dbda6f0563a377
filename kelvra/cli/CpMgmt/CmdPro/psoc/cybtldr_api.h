#pragma once
// Bootload operations on the PSoC bootloader: start and end, row program,
// erase and verify, application status and checksum. One operation at a
// time, process-wide: the transport, the packet buffers and the row-range
// cache are shared.
#include <cstdint>

#include "cybtldr_utils.h"

// One exchange through the current transport: write the command, read
// exactly `resSize` bytes. Transport failures are ORed with 0x2000.
int CyBtldr_TransferData(uint8_t *inBuf, int inSize, uint8_t *outBuf, int outSize);

int CyBtldr_StartBootloadOperation(CyBtldr_CommunicationsData *comm, uint32_t expSiId, uint8_t expSiRev,
                                   uint32_t *blVer, const uint8_t *securityKey);
int CyBtldr_StartBootloadOperation_v1(CyBtldr_CommunicationsData *comm, uint32_t expSiId, uint8_t expSiRev,
                                      uint32_t *blVer, uint32_t productId);
int CyBtldr_StartBootloadOperationDebug(CyBtldr_CommunicationsData *comm, uint32_t *siliconId, uint8_t *siliconRev,
                                        uint32_t *blVer);
int CyBtldr_SyncBootloader(void);
int CyBtldr_EndBootloadOperation(void);

int CyBtldr_GetFlashSize(uint8_t arrayId, uint16_t *rowStart, uint16_t *rowEnd);
int CyBtldr_ValidateRow(uint8_t arrayId, uint16_t rowNum);
int CyBtldr_ProgramRow(uint8_t arrayId, uint16_t rowNum, const uint8_t *buf, uint16_t size);
int CyBtldr_EraseRow(uint8_t arrayId, uint16_t rowNum);
int CyBtldr_VerifyRow(uint8_t arrayId, uint16_t rowNum, uint8_t checksum);
int CyBtldr_ProgramRow_v1(uint32_t address, const uint8_t *buf, uint16_t size);
int CyBtldr_EraseRow_v1(uint32_t address);
int CyBtldr_VerifyRow_v1(uint32_t address, const uint8_t *buf, uint16_t size);

int CyBtldr_VerifyApplication(void);
int CyBtldr_VerifyApplication_v1(uint8_t appId);
int CyBtldr_GetApplicationStatus(uint8_t appId, uint8_t *isValid, uint8_t *isActive);
int CyBtldr_SetApplicationStatus(uint8_t appId);
int CyBtldr_SetApplicationMetaData(uint8_t appId, uint32_t appStartAddr, uint32_t appSize);
int CyBtldr_SetEncryptionInitialVector(uint16_t size, const uint8_t *buf);
