#pragma once
// Tables of cases whose parameter struct has a `name`: a struct's PrintTo
// hands it to printCaseName, so that test listings and failure messages show
// that name in place of the parameter's raw bytes.
#include <ostream>

namespace testsupport {

template <typename Case>
void printCaseName(const Case &c, std::ostream *os) {
    *os << c.name;
}

} // namespace testsupport
