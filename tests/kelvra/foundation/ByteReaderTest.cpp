#include "ByteReader.h"
#include "ByteReaderCases.h"

namespace testsupport::bytereadercases {
INSTANTIATE_TYPED_TEST_SUITE_P(Kelvra, ByteReaderCases, kelvra::util::ByteReader);
} // namespace testsupport::bytereadercases
