#pragma once
// The controller's side of its host channel: device nodes, packet header,
// command and service numbers, operation codes and sizes. The stand-in keeps
// its own copy so that a wrong number in the channel library shows up as a
// failed exchange instead of being agreed to.
#include <cstdint>

namespace zuvsim {
namespace wire {

// Device nodes: "<dir>/<prefix>N".
constexpr const char *kNodeDir = "/vmfs/devices/char/vmkdriver";
constexpr const char *kNodeNamePrefix = "qarnzuv-d0ccb";

// Packet header: u16 length, u16 sequence, u16 command, u8 service, u8 flags.
constexpr int kHeaderSize = 8;
constexpr int kMaxPacket = 4096;
constexpr uint16_t kPktLenMask = 0x3FFF; // bits 0-13 give the length
constexpr uint8_t kFlagSecure = 0x01;
constexpr uint16_t kErrorReplyCommand = 0xFFFF;
constexpr uint32_t kErrorAccessDenied = 0xFFFF0004u;

// Services.
constexpr uint8_t kServiceController = 0;
constexpr uint8_t kServiceBlackbox = 17;

// Controller commands.
constexpr uint16_t kCmdStatus = 0x0002;
constexpr uint16_t kCmdLegacyFlash = 0x0050;
constexpr uint16_t kCmdLogin = 0x0078; // first payload word 0 login, 1 logout
constexpr uint16_t kCmdLegacyBlob = 0x0108;
constexpr uint16_t kCmdBlob = 0x011C;
constexpr uint16_t kCmdBriskoInfo = 0x0124;
constexpr uint16_t kCmdGetOem = 0x0129;
constexpr uint16_t kCmdGetCertificate = 0x0140;
constexpr uint16_t kCmdKeyAgreement = 0x0141;
constexpr uint16_t kCmdCertificateLogin = 0x014A;
constexpr uint16_t kCmdPing = 0x0FFF;

// Secure channel: an encrypted packet carries the session token and the GCM tag.
constexpr int kSessionTokenSize = 32;
constexpr int kGcmTagSize = 16;
constexpr int kSecureOverhead = kSessionTokenSize + kGcmTagSize;
constexpr int kKeyAgreementRequestSize = 901;
constexpr int kGetCertificateReplySize = 3602;

// Label and context of the channel-key derivation. The controller's own
// texts; the channel library has to hold the same ones.
constexpr char kKdfLabel[8] = {'Z', 'U', 'V', 'C', 'H', 'A', 'N', '1'};
constexpr char kKdfContext[14] = {'v', 'e', 'l', 'k', '-', 's', 'e', 's', 's', 'i', 'o', 'n', '-', '1'};

// BLOB store.
constexpr int kBlobChunk = 3820;
constexpr int kBlobAttributesSize = 368;
constexpr uint32_t kBlobOpCreate = 1, kBlobOpWrite = 2, kBlobOpGetInfo = 3, kBlobOpRead = 4, kBlobOpDelete = 5,
                   kBlobOpFinalize = 6, kBlobOpRedfish = 7;

// Repository file transfer (GetOEM).
constexpr uint32_t kOemOpFileTransfer = 7;
constexpr int kRepoChunk = 2048;

// Blackbox service.
constexpr int kBlackboxRequestSize = 1008;
constexpr int kBlackboxReplySize = 592;

} // namespace wire
} // namespace zuvsim
