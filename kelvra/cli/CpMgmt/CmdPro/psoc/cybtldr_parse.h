#pragma once
// The PSoC application image held in memory ("data file"): line reading and
// the parsers of its header and row lines, in the version-0 and version-1
// layouts. One image is open at a time, process-wide.
#include <cstdint>

#include "cybtldr_utils.h"

int CyBtldr_OpenDataFile(const char *image, uint32_t size);
int CyBtldr_CloseDataFile(void);
void CyBtldr_Seek(uint32_t position);
uint32_t CyBtldr_Tell(void);
bool CyBtldr_Eof(void);
// The next line with its line feed and a NUL; 0, 2 when no line feed follows,
// 3 when the line and its NUL do not fit `size`.
int CyBtldr_Gets(char *buffer, uint32_t size);
// The next line into a BTLDR_LINE_MAX buffer, without trailing CR and LF.
// 1 no image, 2 end of the image, 3 a line too long for the buffer.
int CyBtldr_ReadLine(uint32_t *size, char *buffer);

uint8_t CyBtldr_FromHex(char value);
// Hex pairs to bytes (at most BTLDR_ROW_MAX); an odd count or too many gives 3.
int CyBtldr_FromAscii(uint32_t bufSize, const char *buffer, uint16_t *rowSize, uint8_t *rowData);

int CyBtldr_ParseHeader(uint32_t bufSize, const char *buffer, uint32_t *siliconId, uint8_t *siliconRev,
                        uint8_t *chksumType);
int CyBtldr_ParseRowData(uint32_t bufSize, const char *buffer, uint8_t *arrayId, uint16_t *rowNum, uint8_t *rowData,
                         uint16_t *size, uint8_t *checksum);
int CyBtldr_ParseHeader_v1(uint32_t bufSize, const char *buffer, uint32_t *siliconId, uint8_t *siliconRev,
                           uint8_t *chksumType, uint8_t *appId, uint32_t *productId);
int CyBtldr_ParseRowData_v1(uint32_t bufSize, const char *buffer, uint32_t *address, uint8_t *rowData, uint16_t *size,
                            uint8_t *checksum);
// Lowest row address and total data bytes of the ':' lines from the current
// position on; the position is restored.
int CyBtldr_ParseAppStartAndSize_v1(uint32_t *appStart, uint32_t *appSize, char *buffer);
int CyBtldr_ParseCyacdFileVersion(const char *fileName, uint32_t bufSize, const char *header, uint8_t *version);
