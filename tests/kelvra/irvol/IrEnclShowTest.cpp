// The enclosure views of an IR controller through the real kelvra and IR
// library against sim/esxi, over SES processors with and without secondary
// subenclosures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../EnclPages.h"
#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

class IrEnclShow : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    // An enclosure with two drives and its SEP, whose SES processor has `ses`.
    void start(const std::string &ses) {
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        const std::string devices =
            R"("enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 8, "sep": 20,
                               "level": 3}],
               "devices": [{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
                           {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1},
                           {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 7,
                            "deviceInfo": "0x4001", "type": 13, "ses": )" +
            ses + "}]";
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" +
                                         standardPages() + ", " + devices)}));
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]})");
    }
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
};

// The primary subenclosure's element types, with a power supply reporting critical.
const char *const kElements = R"("elements": [[23, 8], [2, 2], [3, 1], [4, 1], [7, 1]],
    "status": {"set": [[40, 1, 2]]})";

// A secondary subenclosure, with element types of its own or without, leaves
// every view of the enclosure as it is without one: the primary's descriptor
// and headers are found past the secondary's descriptor.
TEST_F(IrEnclShow, SecondarySubenclosureAnswersAsNone) {
    const std::vector<std::vector<std::string>> commands = {
        {"/c0/eall", "show"},        {"/c0/eall", "show", "J"},
        {"/c0/eall", "show", "all"}, {"/c0/eall/sall", "show", "all"},
        {"/c0/eall/sall", "show"},
    };
    start(std::string("{") + kElements + "}");
    std::vector<testsupport::RunResult> plain;
    auto text = [](const std::vector<std::string> &c) {
        std::string t;
        for (const std::string &w : c)
            t += (t.empty() ? "" : " ") + w;
        return t;
    };
    for (const auto &c : commands) {
        plain.push_back(kelvra(c));
        EXPECT_EQ(plain.back().exitCode, 0) << text(c) << "\n" << plain.back().out;
    }
    const char *const secondaries[] = {
        R"(, "secondary": [{"elements": [[2, 1], [4, 2], [25, 2]]}])",
        R"(, "secondary": [{"elements": [[23, 4]]}])",
        R"(, "secondary": 1)",
    };
    for (const char *secondary : secondaries) {
        SCOPED_TRACE(secondary);
        start(std::string("{") + kElements + secondary + "}");
        for (size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(text(commands[i]));
            testsupport::RunResult r = kelvra(commands[i]);
            EXPECT_EQ(r.exitCode, plain[i].exitCode);
            EXPECT_EQ(r.out, plain[i].out);
        }
    }
}

// A Configuration page: `byte1` secondary subenclosures, the page length
// (that of the bytes after it when -1), then one enclosure descriptor with
// `types` type headers and a length field of `length` (`bytes` bytes after
// its header), and the type headers given.
std::string configPage(const std::vector<std::vector<U8>> &headers, long pageLength = -1, U8 types = 0xFF,
                       U8 length = 36, U8 byte1 = 0, size_t bytes = 36) {
    std::vector<U8> p = {0x01, byte1, 0, 0, 0, 0, 0, 0};
    p.insert(p.end(), {0, 0, types == 0xFF ? static_cast<U8>(headers.size()) : types, length});
    p.resize(p.size() + bytes, 0);
    for (const std::vector<U8> &h : headers)
        p.insert(p.end(), h.begin(), h.end());
    const size_t n = pageLength < 0 ? p.size() - 4 : static_cast<size_t>(pageLength);
    p[2] = static_cast<U8>(n >> 8);
    p[3] = static_cast<U8>(n);
    return hexOf(p);
}

// A Configuration page that contradicts its own length or counts is no
// answer: every view of the enclosures fails with the contradiction. The
// same types on a well-formed page answer as the page the elements make.
TEST_F(IrEnclShow, ConfigurationPageThatContradictsItself) {
    const std::vector<std::vector<U8>> headers = {
        {23, 8, 0, 0}, {2, 2, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {7, 1, 0, 0}};
    const std::vector<std::vector<std::string>> commands = {{"/c0/eall", "show"}, {"/c0/eall", "show", "all", "J"}};
    start(std::string("{") + kElements + "}");
    std::vector<testsupport::RunResult> plain;
    for (const auto &c : commands)
        plain.push_back(kelvra(c));
    const kelvra_test::EnclPageCase cases[] = {
        {"well-formed", configPage(headers), ""},
        {"more type headers than the page length holds", configPage(headers, -1, 60),
         "counts 60 type descriptor headers where its page length holds 5"},
        {"an enclosure descriptor of length 0", configPage(headers, -1, 0xFF, 0),
         "has its primary enclosure descriptor 0 bytes long, shorter than its fixed fields"},
        {"a descriptor one byte short of its fixed fields", configPage(headers, -1, 0xFF, 35, 0, 35),
         "has its primary enclosure descriptor 35 bytes long, shorter than its fixed fields"},
        {"7 secondaries declared with one descriptor", configPage(headers, -1, 0xFF, 36, 7),
         "counts 8 enclosure descriptors and has descriptor 1 0 bytes long, shorter than its fixed fields"},
        {"page length 0", configPage(headers, 0), "has a page length of 0, shorter than its header"},
        {"page length 0xFFFF", configPage(headers, 0xFFFF),
         "has a page length of 65535 where its descriptors, headers and texts fill 64"},
    };
    for (const kelvra_test::EnclPageCase &c : cases) {
        SCOPED_TRACE(c.what);
        start(std::string("{") + kElements + R"(, "page1": ")" + c.page + R"("})");
        for (size_t i = 0; i < commands.size(); ++i)
            kelvra_test::expectPageAnswer(kelvra(commands[i]), plain[i], "Configuration", c);
    }
}

// An Enclosure Status page that contradicts its own page code, its length
// or the elements the Configuration page counts (18 here) is no answer:
// every view of the enclosures fails with the contradiction. The page the
// elements make, served as it stands, answers as they do.
TEST_F(IrEnclShow, StatusPageThatContradictsItself) {
    const std::vector<std::vector<std::string>> commands = {{"/c0/eall", "show"}, {"/c0/eall", "show", "all", "J"}};
    start(std::string("{") + kElements + "}");
    std::vector<testsupport::RunResult> plain;
    for (const auto &c : commands)
        plain.push_back(kelvra(c));
    // The elements of kElements, the second power supply critical.
    std::string elements = kelvra_test::okStatusElements({8, 2, 1, 1, 1});
    elements.replace(80, 2, "02");
    for (const kelvra_test::EnclPageCase &c : kelvra_test::statusPageCases(elements, 76)) {
        SCOPED_TRACE(c.what);
        start(std::string("{") + kElements + R"(, "page2": ")" + c.page + R"("})");
        for (size_t i = 0; i < commands.size(); ++i)
            kelvra_test::expectPageAnswer(kelvra(commands[i]), plain[i], "Enclosure Status", c);
    }
}

} // namespace
} // namespace irlib
