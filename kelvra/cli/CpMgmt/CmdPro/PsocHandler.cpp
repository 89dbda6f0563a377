#include "PsocHandler.h"

#include "DebugLog.h"

// Stand-in until the bootloader host is part of the build: nothing is sent.
int PSOCProgramming(unsigned int ctrlId, unsigned char *psocImage, unsigned long long imageSize) {
    DEBUG_LOG(3, "PSOCProgramming - ctrlId:0x%x image:%s size:%llu - not available in this build", ctrlId,
              psocImage ? "set" : "null", imageSize);
    return -1;
}
