#pragma once
// Programming of the PSoC behind an IT controller: the image's flash header
// selects one application image ("PSOC") or two ("PBLP"), which are sent to
// the PSoC bootloader through the IT library's PSoC channel. Not reentrant.

// Programs the PSoC behind IT library controller `ctrlId` from the image in
// memory (owned by the caller, only read). 0 on success, -1 on any failure.
int PSOCProgramming(unsigned int ctrlId, unsigned char *psocImage, unsigned long long imageSize);

// The channel of the controller being programmed: reserve, release, and
// reads and writes of exactly `ByteCount` bytes. 0, the library status, or
// -1 without an IT library.
int psocReserve();
int psocRelease();
int psocRead(unsigned char *PtrData, int ByteCount);
int psocWrite(unsigned char *PtrData, int ByteCount);
