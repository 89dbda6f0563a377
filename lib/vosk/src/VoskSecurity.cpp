// Secure channel: not available in this build; every channel runs in the clear.
#include "DebugLog.h"
#include "VoskInternal.h"

#include <atomic>

struct VoskSecContext {
    int unused;
};

namespace {
std::atomic<int> s_SecurityDisabled{1};
}

void VoskSec_Initialize() { s_SecurityDisabled = 1; }
void VoskSec_Terminate() {}
size_t VoskSec_ContextSize() { return sizeof(VoskSecContext); }
void VoskSec_ConstructContext(void *memory) { new (memory) VoskSecContext(); }
int VoskSec_CreateChannel(HCHANNEL) { return 0; }
void VoskSec_DestroyChannel(HCHANNEL) {}
int VoskSec_NegotiateEncryption(HCHANNEL) { return VOSKERR_NotSupported; }
int VoskSec_Authenticate(HCHANNEL) { return VOSKERR_NotSupported; }
bool VoskSec_ShouldEncryptPacket(const void *) { return false; }
int VoskSec_PrepareSendPacket(HCHANNEL, const void *, int, void *, int *) { return VOSKERR_NotSupported; }
int VoskSec_ProcessRecvPacket(HCHANNEL, const void *, int, void *, int *) { return VOSKERR_NotSupported; }
int VoskSec_GetSessionKey(HCHANNEL, void *, int *) { return VOSKERR_NotSupported; }
void VoskSec_CloseChannel(HCHANNEL) {}

void VoskDisableSecurity() { s_SecurityDisabled = 1; }
void VoskEnableSecurity() {}
int VoskIsSecurityDisabled() { return s_SecurityDisabled; }
int VoskIsSecuritySupported() { return 0; }
int VoskIsSecurityRequired() { return 0; }
int VoskGetSecuritySupport() { return 1; }
bool VoskHasCredentials() { return true; }
int VoskUseCredentials(const CREDENTIALS *c) { return c ? VOSKERR_NotSupported : VOSKERR_InvalidParameter; }
int VoskVerifyCredentials() { return VOSKERR_NotSupported; }
int VoskGetUserPrivileges(uint32_t *p) { return p ? VOSKERR_NotSupported : VOSKERR_InvalidParameter; }
int TranslateErrorCode(int result) {
    switch (result) {
    case 0: return 0;
    case -2: case -14: return VOSKERR_InvalidParameter;
    case -15: case -16: return VOSKERR_Protocol;
    case -4: return VOSKERR_NotSupported;
    case -8: return VOSKERR_AccessDenied;
    case -31: return VOSKERR_NotReady;
    default: return VOSKERR_GeneralFailure;
    }
}
