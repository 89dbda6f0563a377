// Texts of the platform-security pages: the SPDM version list and the names
// of the algorithm bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace spdmtext {

// "-1.02.00,1.01.00": the version records of extended manufacturing page 52
// (count at byte 8, 4-byte records from byte 16) that lie within `len` bytes.
std::string versionList(const uint8_t *page52, size_t len);

// Each appends the name of every set bit, lowest first, joined by ", ".
void getAsymmetricAlgorithmName(uint32_t bits, std::string &text);
void getHashAlgorithmName(uint32_t bits, std::string &text);
void getMeasurementAlgorithmName(uint8_t bits, std::string &text);

} // namespace spdmtext
