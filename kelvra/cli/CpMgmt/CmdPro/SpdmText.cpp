#include "SpdmText.h"

#include <cstdio>

namespace spdmtext {

namespace {

void appendNames(uint32_t bits, const char *const *names, unsigned count, std::string &text) {
    for (unsigned bit = 0; bit < count; ++bit) {
        if ((bits & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += names[bit];
    }
}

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
    if (page52 == nullptr || len <= kCountAt)
        return text;
    for (size_t i = 0; i < page52[kCountAt] && kFirstRecord + kRecordSize * (i + 1) <= len; ++i) {
        const uint8_t *rec = page52 + kFirstRecord + kRecordSize * i;
        char version[32] = {0};
        std::snprintf(version, sizeof version, "%s%X.%02X.%02X", i == 0 ? "-" : ",", rec[1] >> 4, rec[1] & 0x0F,
                      rec[0] >> 4);
        text += version;
    }
    return text;
}

void getAsymmetricAlgorithmName(uint32_t bits, std::string &text) { appendNames(bits, kAsymmetric, 10, text); }
void getHashAlgorithmName(uint32_t bits, std::string &text) { appendNames(bits, kHash, 8, text); }
void getMeasurementAlgorithmName(uint8_t bits, std::string &text) { appendNames(bits, kMeasurement, 8, text); }

} // namespace spdmtext
