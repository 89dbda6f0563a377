/*
 * Turns raw platform-security pages into display text and JSON members. platformSecurityReport()
 * decodes the protocol from page 49, the slot counts and certificate algorithms from page 50, the
 * measurement algorithms from page 51 and the versions from page 52. Bit masks become names
 * through tables indexed by bit number, all walked by appendNames(). Record loops are bounded both
 * by the count in the page and by the bytes available.
 */
#include "SpdmText.h"

#include <cstdio>

#include "ByteReader.h"

namespace spdmtext {

namespace {

// Adds to what `text` already holds, so callers wanting a fresh list pass an empty string. `count`
// must not exceed the table length; bits at or above it are ignored.
void appendNames(uint32_t bits, const char *const *names, unsigned count, std::string &text) {
    for (unsigned bit = 0; bit < count; ++bit) {
        if ((bits & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += names[bit];
    }
}

// The last of the ten entries stands for bit 9, so that bit is shown instead of dropped.
const char *const kAsymmetric[] = {"TPM_ALG_RSASSA_2048",         "TPM_ALG_RSAPSS_2048",
                                   "TPM_ALG_RSASSA_3072",         "TPM_ALG_RSAPSS_3072",
                                   "TPM_ALG_ECDSA_ECC_NIST_P256", "TPM_ALG_RSASSA_4096",
                                   "TPM_ALG_RSAPSS_4096",         "TPM_ALG_ECDSA_ECC_NIST_P384",
                                   "TPM_ALG_ECDSA_ECC_NIST_P521", "Unknown"};
const char *const kHash[] = {"TPM_ALG_SHA_256",  "TPM_ALG_SHA_384",  "TPM_ALG_SHA_512", "TPM_ALG_SHA3_256",
                             "TPM_ALG_SHA3_384", "TPM_ALG_SHA3_512", "Unknown",         "Unknown"};
// Bit 0 of the measurement mask is the raw bit stream form.
const char *const kMeasurement[] = {"RAW_BIT_STREAM",   "TPM_ALG_SHA_256",  "TPM_ALG_SHA_384",  "TPM_ALG_SHA_512",
                                    "TPM_ALG_SHA3_256", "TPM_ALG_SHA3_384", "TPM_ALG_SHA3_512", "Unknown"};

} // namespace

std::string versionList(const uint8_t *page52, size_t len) {
    const size_t kCountAt = 8, kFirstRecord = 16, kRecordSize = 4;
    std::string text;
    // The count byte itself must lie inside the data before it can be read.
    if (page52 == nullptr || len <= kCountAt)
        return text;
    // A record is used only if it fits whole: with 24 bytes and a count of 5, the records at 16
    // and 20 are listed and the loop stops.
    for (size_t i = 0; i < page52[kCountAt] && kFirstRecord + kRecordSize * (i + 1) <= len; ++i) {
        const uint8_t *rec = page52 + kFirstRecord + kRecordSize * i;
        char version[32] = {0};
        // The high byte holds major and minor as two nibbles, and the upper nibble of the low byte
        // is the last part. Bytes 00 12, then 10 11 (hex) give "-1.02.00,1.01.01"; the leading
        // dash joins the list to the protocol name.
        std::snprintf(version, sizeof version, "%s%X.%02X.%02X", i == 0 ? "-" : ",", rec[1] >> 4, rec[1] & 0x0F,
                      rec[0] >> 4);
        text += version;
    }
    return text;
}

void getAsymmetricAlgorithmName(uint32_t bits, std::string &text) { appendNames(bits, kAsymmetric, 10, text); }
void getHashAlgorithmName(uint32_t bits, std::string &text) { appendNames(bits, kHash, 8, text); }
void getMeasurementAlgorithmName(uint8_t bits, std::string &text) { appendNames(bits, kMeasurement, 8, text); }

void platformSecurityReport(const uint8_t *page49, const uint8_t *page50, const uint8_t *page51, size_t len51,
                            const uint8_t *page52, size_t len52, bool versionsRead, json::Object &out) {
    const size_t kLen50 = 176, kMeasFirst = 16, kMeasSize = 16, kCertFirst = 16, kCertSize = 20;
    kelvra::util::ByteReader flags(page49, 16), slots(page50, kLen50), measures(page51, len51);
    const uint16_t protocolFlags = flags.le16(8);
    const bool spdm = (protocolFlags & 0x0004) != 0;
    // SPDM wins when both protocol bits are set; with neither, the text stays empty.
    std::string protocol = spdm ? "SPDM" : (protocolFlags & 0x0002) != 0 ? "CERBERUS" : "";
    if (versionsRead && spdm)
        protocol += versionList(page52, len52);
    out["Security Protocol"] = json::String(protocol);
    out["Slot Group count"] = json::Number(page50[8]);
    out["Slot count"] = json::Number(page50[9]);
    // The counts are shown as the page states them, even where the lists below hold fewer records.
    // Page 51 must have at least 9 bytes, as this byte is read without a look at `len51`.
    out["Number of Measurement Algorithm Records"] = json::Number(page51[8]);

    json::Array measurements;
    for (size_t i = 0; i < page51[8] && kMeasFirst + kMeasSize * (i + 1) <= len51; ++i) {
        const size_t at = kMeasFirst + kMeasSize * i;
        json::Object record;
        std::string names;
        // Only the low byte of the 32-bit mask takes part, matching the eight entries of the
        // measurement table.
        getMeasurementAlgorithmName(static_cast<uint8_t>(measures.le32(at + 4) & 0xFF), names);
        record["ID"] = json::Number(static_cast<long>(i));
        record["Specification"] = json::String(page51[at] == 1 ? "DMTF" : "-");
        record["Algorithm"] = json::String(names);
        measurements.Insert(record);
    }
    out["Measurement Algorithms"] = measurements;

    out["Number of Certificate algorithm records"] = json::Number(page50[12]);
    json::Array certificates;
    // The 176 bytes hold (176 - 16) / 20 = 8 records, so a count of 12 still lists 8.
    for (size_t i = 0; i < page50[12] && kCertFirst + kCertSize * (i + 1) <= kLen50; ++i) {
        const size_t at = kCertFirst + kCertSize * i;
        json::Object record;
        std::string base, hash;
        getAsymmetricAlgorithmName(slots.le32(at), base);
        getHashAlgorithmName(slots.le32(at + 4), hash);
        record["SlotGroup No"] = json::Number(static_cast<long>(i));
        record["Base Algorithm"] = json::String(base);
        record["Hash Algorithm"] = json::String(hash);
        certificates.Insert(record);
    }
    out["Certificate Algorithms"] = certificates;
}

} // namespace spdmtext
