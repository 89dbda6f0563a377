#pragma once
// Channel object shared by the channel layer and the secure channel.
#include "Vosk.h"
#include "ZornCi.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct VoskSecContext; // secure channel state, defined by the secure channel

struct VOSK_CHANNEL {
    uint64_t Signature;
    uint32_t kind;
    uint64_t sendCount, sendSize, recvCount, recvSize;
    uint32_t priority;
    int32_t recvTimeout;
    ZORNCI_HANDLE hChannel;
    intptr_t abortEvent;
    std::recursive_mutex lock;
    VOSK_INIT_CALLBACK initCallback;
    void *userData;
    uint32_t bUsingSecurity;
    VoskSecContext *security;
    uint8_t *recvBuffer, *sendBuffer, *scratchBuffer;
    uint32_t bNeedsNegotiation;
    uint32_t bNeedsReset;
    uint32_t bAutoReset;
    std::atomic<uint32_t> bInitInProgress;
    std::thread::id initThread;
    uint32_t ChannelNumber;
    VOSK_CHANNEL *newer, *older;
};

// Secure channel hooks called by the channel layer.
// The blackbox client's request counter back to 0 (VoskResetProcessState).
void VoskBlackbox_ResetCounter();

void VoskSec_Initialize();
void VoskSec_Terminate();
int VoskSec_CreateChannel(HCHANNEL channel);
void VoskSec_DestroyChannel(HCHANNEL channel);
int VoskSec_NegotiateEncryption(HCHANNEL channel);
int VoskSec_Authenticate(HCHANNEL channel);
bool VoskSec_ShouldEncryptPacket(const void *packet);
int VoskSec_PrepareSendPacket(HCHANNEL channel, const void *packet, int length, void *output, int *outLength);
int VoskSec_ProcessRecvPacket(HCHANNEL channel, const void *packet, int receivedLength, void *output, int *length);
int VoskSec_GetSessionKey(HCHANNEL channel, void *buffer, int *length);
void VoskSec_CloseChannel(HCHANNEL channel);
// Size of the secure channel's per-channel state.
size_t VoskSec_ContextSize();
void VoskSec_ConstructContext(void *memory);
