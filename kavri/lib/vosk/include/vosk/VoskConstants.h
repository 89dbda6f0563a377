#pragma once
// Numbers of the host channel used by the channel library: sizes, command
// and service numbers, operation codes. Nothing here is code.
#include <cstdint>

namespace vosk_const {

// Device nodes of the host channel driver.
constexpr const char *kNodePathFormat = "/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb%d";
constexpr const char *kNodeDir = "/vmfs/devices/char/vmkdriver";
constexpr const char *kNodeNamePrefix = "qarnzuv-d0ccb";
constexpr int kMaxNodes = 24;

// Packets.
constexpr int kHeaderSize = 8;
constexpr int kMaxPacket = 4096;
constexpr uint16_t kPktLenMask = 0x3FFF;
constexpr uint16_t kErrorReplyCommand = 0xFFFF;
constexpr uint32_t kErrorAccessDenied = 0xFFFF0004u;
constexpr uint8_t kFlagSecure = 0x01;

// Services.
constexpr uint8_t kServiceController = 0;
constexpr uint8_t kServiceBlackbox = 17;

// Commands.
constexpr uint16_t kCmdStatus = 0x0002;
constexpr uint16_t kCmdLegacyFlash = 0x0050;
constexpr uint16_t kCmdLogin = 0x0078;
constexpr uint16_t kCmdLegacyBlob = 0x0108;
constexpr uint16_t kCmdBlob = 0x011C;
constexpr uint16_t kCmdBriskoInfo = 0x0124;
constexpr uint16_t kCmdGetOem = 0x0129;
constexpr uint16_t kCmdGetCertificate = 0x0140;
constexpr uint16_t kCmdKeyAgreement = 0x0141;
constexpr uint16_t kCmdCertificateLogin = 0x014A;
constexpr uint16_t kCmdPing = 0x0FFF;

// Fixed sequence numbers of the library's own requests.
constexpr uint16_t kSeqPing = 0xFFEE;
constexpr uint16_t kSeqStatus = 0xFF01;
constexpr uint16_t kSeqProbe = 0xFF02;
constexpr uint16_t kSeqGetCertificate = 0xFF03;
constexpr uint16_t kSeqKeyAgreement = 0xFF04;
constexpr uint16_t kSeqLogin = 0xFF05;
constexpr uint16_t kSeqLogout = 0xFF06;
constexpr uint16_t kSeqCertificateLogin = 0xFF07;

// Secure channel.
constexpr int kSessionTokenSize = 32;
constexpr int kGcmTagSize = 16;
constexpr int kSecureOverhead = kSessionTokenSize + kGcmTagSize;
constexpr int kKeyAgreementRequestSize = 901;
constexpr int kGetCertificateReplySize = 3602;

// Key-derivation label and context of the channel key. TEST VALUES: the real
// controller's texts are not known to this project; these are the stand-in
// controller's.
constexpr char kKdfLabel[8] = {'Z', 'U', 'V', 'C', 'H', 'A', 'N', '1'};
constexpr char kKdfContext[14] = {'v', 'e', 'l', 'k', '-', 's', 'e', 's', 's', 'i', 'o', 'n', '-', '1'};
// Issuer of the controller's factory-default certificate (97 characters, in
// the RFC 2253 form the library prints). TEST VALUE.
constexpr const char *kDefaultCertIssuer =
    "CN=Zuv Factory Default Certificate Authority, OU=Management Controller Unit, O=Test Default Issue";

// BLOB store.
constexpr int kBlobRequestSize = 4016;
constexpr int kBlobChunk = 3820;
constexpr uint32_t kBlobOpCreate = 1, kBlobOpWrite = 2, kBlobOpGetInfo = 3, kBlobOpRead = 4, kBlobOpDelete = 5,
                   kBlobOpFinalize = 6, kBlobOpRedfish = 7;
constexpr int kBlobAttributesSize = 368;

// Repository file transfer.
constexpr uint32_t kOemOpFileTransfer = 7;
constexpr int kRepoChunk = 2048;

// Blackbox service.
constexpr int kBlackboxRequestSize = 1008;
constexpr int kBlackboxReplySize = 592;

} // namespace vosk_const
