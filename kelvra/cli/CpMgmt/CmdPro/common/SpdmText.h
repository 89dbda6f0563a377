// Texts of the platform-security pages: the SPDM version list and the names
// of the algorithm bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/elements.h"

namespace spdmtext {

// "-1.02.00,1.01.00": the version records of extended manufacturing page 52
// (count at byte 8, 4-byte records from byte 16) that lie within `len` bytes.
std::string versionList(const uint8_t *page52, size_t len);

// Each appends the name of every set bit, lowest first, joined by ", ".
void getAsymmetricAlgorithmName(uint32_t bits, std::string &text);
void getHashAlgorithmName(uint32_t bits, std::string &text);
void getMeasurementAlgorithmName(uint8_t bits, std::string &text);

// The "Security Protocol properties" members from extended manufacturing
// pages 49 (16 bytes), 50 (176), 51 and 52 as read (`len51`, `len52` bytes);
// `versionsRead` when page 52 was read. Counts beyond the records a page
// holds show only the records held.
void platformSecurityReport(const uint8_t *page49, const uint8_t *page50, const uint8_t *page51, size_t len51,
                            const uint8_t *page52, size_t len52, bool versionsRead, json::Object &out);

} // namespace spdmtext
