#pragma once
// Whole-image actions of the PSoC bootloader host: program, erase or verify
// every row of an image in memory, line by line, inside one bootload
// operation; and the line handlers they use.
#include <cstdint>

#include "cybtldr_utils.h"

enum CyBtldr_Action { PROGRAM = 0, ERASE1 = 1, VERIFY1 = 2 };

// Called after each row that succeeded.
typedef void CyBtldr_ProgressUpdate(unsigned char appId, unsigned char arrayId, unsigned int rowNum);

int CyBtldr_RunAction(CyBtldr_Action action, const char *image, uint32_t size, const uint8_t *securityKey,
                      uint8_t appId, CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update);
int CyBtldr_Program(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                    CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update);
int CyBtldr_Erase(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                  CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update);
int CyBtldr_Verify(const char *image, uint32_t size, const uint8_t *securityKey, uint8_t appId,
                   CyBtldr_CommunicationsData *comm, CyBtldr_ProgressUpdate *update);
// Stops a running action before its next line.
int CyBtldr_Abort(void);

// One version-0 row line of an action.
int ProcessDataRow_v0(CyBtldr_Action action, uint8_t appId, uint32_t rowSize, const char *rowData,
                      CyBtldr_ProgressUpdate *update);
// One version-1 row line, and one "@" metadata line.
int ProcessDataRow_v1(CyBtldr_Action action, uint32_t rowSize, const char *rowData, CyBtldr_ProgressUpdate *update);
int ProcessMetaRow_v1(uint32_t rowSize, const char *rowData);
