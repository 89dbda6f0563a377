/*
 * Runs the shared typed cases against the platform's ByteReader.
 */
#include "ByteReader.h"
#include "ByteReaderCases.h"

namespace testsupport::bytereadercases {
// Compiles only inside the suite's own namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(Kavri, ByteReaderCases, kavri::platform::ByteReader);
} // namespace testsupport::bytereadercases
