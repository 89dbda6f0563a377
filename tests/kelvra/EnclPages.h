#pragma once
// SES pages that contradict themselves, served in place of those an
// enclosure's elements make, and the check of a view over one.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace kelvra_test {

struct EnclPageCase {
    const char *what;
    std::string page;          // in hex
    std::string contradiction; // what the answer says of the page; "" where it is well-formed
};

// The status elements (in hex) of element types with `counts` elements:
// each type's overall element, then its elements OK.
inline std::string okStatusElements(std::initializer_list<int> counts) {
    std::string elements;
    for (int count : counts) {
        elements += "00000000";
        for (int k = 0; k < count; ++k)
            elements += "01000000";
    }
    return elements;
}

// Enclosure Status pages over `elements`, the status elements the
// Configuration page counts, which the well-formed page's `length` (4 more
// than their bytes) holds: one contradicting its length, its page code, a
// zero length, a length past the bytes read, and last the well-formed page,
// so that the sends of every case precede its own.
inline std::vector<EnclPageCase> statusPageCases(const std::string &elements, unsigned length) {
    char field[5];
    std::snprintf(field, sizeof field, "%04X", length);
    const std::string fill = " where the status elements the Configuration page counts fill " + std::to_string(length);
    return {
        {"its header only", "0200000400000000", "has a page length of 4" + fill},
        {"page code 0", std::string("0000") + field + "00000000" + elements, "has page code 0"},
        {"page length 0", "0200000000000000" + elements, "has a page length of 0, shorter than its header"},
        {"a page length past the bytes read", "0200FFFF00000000" + elements, "has a page length of 65535" + fill},
        {"well-formed", std::string("0200") + field + "00000000" + elements, ""},
    };
}

// Checks `r`, a view of enclosure 2 served the case's `page` (the page's
// name): over a well-formed page it answers as `clean` does, from the first
// `from` on; over any other it fails with the contradiction, and no
// "Success".
inline void expectPageAnswer(const testsupport::RunResult &r, const testsupport::RunResult &clean, const char *page,
                             const EnclPageCase &c, const std::string &from = "") {
    if (c.contradiction.empty()) {
        EXPECT_EQ(r.exitCode, clean.exitCode);
        EXPECT_EQ(r.out.substr(r.out.find(from)), clean.out.substr(clean.out.find(from)));
        return;
    }
    std::string out = r.out;
    for (size_t at; (at = out.find("&apos;")) != std::string::npos;)
        out.replace(at, 6, "'");
    EXPECT_NE(out.find(std::string("The controller's answers are inconsistent: the ") + page + " page of enclosure 2 " +
                       c.contradiction),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Success"), std::string::npos) << out;
    EXPECT_NE(r.exitCode, 0);
}

} // namespace kelvra_test
