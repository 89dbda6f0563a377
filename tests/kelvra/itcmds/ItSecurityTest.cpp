// The secure-boot and platform-security sections of "/cx show all" on an IT
// controller, and the page reads and certificate-slot commands behind them,
// through the real program, the IT library and the simulated driver.
#include <cstdio>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// One member of "Response Data" as compact JSON, or "ABSENT".
std::string section(const std::string &out, const std::string &key) {
    static const char *script = "import sys, json, xml.etree.ElementTree as ET\n"
                                "doc = json.loads(ET.fromstring(sys.stdin.read()).find('list').find('string').text)\n"
                                "sec = doc['Controllers'][0].get('Response Data', {}).get(sys.argv[1])\n"
                                "print('ABSENT' if sec is None else json.dumps(sec, separators=(',', ':')))\n";
    testsupport::RunOptions opts;
    opts.input = out;
    testsupport::RunResult r = testsupport::runProgram("/usr/bin/python3", {"-c", script, key}, opts);
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

class ItSecurity : public ItCmdRoot {};

// IO unit page 12: slots left at byte 5; the word at 8 holds enabled (bit 0),
// the secure mode (bits 1-2: 1 soft, 2 hard) and key update pending (bit 3).
std::string ioUnit12(unsigned slots, unsigned word) {
    return R"({"type": 0, "number": 12, "length": 88, "set": [[5, 1, )" + std::to_string(slots) + "], [8, 4, " +
           std::to_string(word) + "]]}";
}

TEST_F(ItSecurity, SecureBootSection) {
    const struct {
        const char *what;
        std::string page;
        const char *section;
    } cases[] = {
        {"enabled in soft secure mode", ioUnit12(2, 3),
         R"({"Secure Boot Enabled":"Yes","Controller in Soft Secure Mode":"Yes","Controller in Hard Secure Mode":"No",)"
         R"("Key Update Pending":"No","Remaining Secure Boot Key Slots":2})"},
        {"hard secure, key update pending", ioUnit12(0, 4 | 8),
         R"({"Secure Boot Enabled":"No","Controller in Soft Secure Mode":"No","Controller in Hard Secure Mode":"Yes",)"
         R"("Key Update Pending":"Yes","Remaining Secure Boot Key Slots":0})"},
        // The library reads nothing without the page: every answer is "No".
        {"no page", "",
         R"({"Secure Boot Enabled":"No","Controller in Soft Secure Mode":"No","Controller in Hard Secure Mode":"No",)"
         R"("Key Update Pending":"No","Remaining Secure Boot Key Slots":0})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Device id 0xE6 supports secure boot.
        controller(itPages(c.page));
        testsupport::RunResult r = kelvra({"/c1", "show", "all", "J"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(section(r.out, "Secure Boot"), c.section);
        EXPECT_EQ(section(r.out, "Security Protocol properties"), R"({"Security Protocol":"None"})");
        EXPECT_EQ(mutations(), 0u);
    }
}

TEST_F(ItSecurity, NoSecureBootSectionWithoutSupport) {
    std::string pages = itPages(ioUnit12(2, 3));
    pages.replace(pages.find("[14, 2, 230]"), 12, "[14, 2, 151]");
    controller(pages);
    testsupport::RunResult r = kelvra({"/c1", "show", "all", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(section(r.out, "Secure Boot"), "ABSENT");
}

// Extended manufacturing pages 49-52 (type 0x1A = 26) with the bytes given.
std::string mfg(unsigned number, unsigned length, const std::string &set) {
    return R"({"ext": 26, "number": )" + std::to_string(number) + R"(, "length": )" + std::to_string(length) +
           (set.empty() ? "" : R"(, "set": )" + set) + "}";
}

TEST_F(ItSecurity, PlatformSecuritySection) {
    const std::string p49spdm = mfg(49, 16, "[[8, 2, 4]]");
    // One slot group of 8 slots; certificate records 0x11/0x01 and 0x200/0x41.
    const std::string p50 = mfg(50, 176,
                                "[[8, 1, 1], [9, 1, 8], [12, 1, 2], [16, 4, 17], [20, 4, 1], [36, 4, 512], "
                                "[40, 4, 65]]");
    const std::string p51 = mfg(51, 32, "[[8, 1, 1], [16, 1, 1], [20, 4, 6]]");
    const std::string p52 = mfg(52, 20, "[[8, 1, 1], [16, 2, 4352]]");
    const std::string records =
        R"("Slot Group count":1,"Slot count":8,"Number of Measurement Algorithm Records":1,)"
        R"("Measurement Algorithms":[{"ID":0,"Specification":"DMTF","Algorithm":"TPM_ALG_SHA_256, TPM_ALG_SHA_384"}],)"
        R"("Number of Certificate algorithm records":2,"Certificate Algorithms":[{"SlotGroup No":0,)"
        R"("Base Algorithm":"TPM_ALG_RSASSA_2048, TPM_ALG_ECDSA_ECC_NIST_P256","Hash Algorithm":"TPM_ALG_SHA_256"},)"
        R"({"SlotGroup No":1,"Base Algorithm":"Unknown","Hash Algorithm":"TPM_ALG_SHA_256, Unknown"}]})";
    const std::string empty = R"("Slot Group count":0,"Slot count":0,"Number of Measurement Algorithm Records":0,)"
                              R"("Measurement Algorithms":[],"Number of Certificate algorithm records":0,)"
                              R"("Certificate Algorithms":[]})";
    const struct {
        const char *what;
        std::string pages, section;
    } cases[] = {
        {"SPDM with its versions", p49spdm + ",\n" + p50 + ",\n" + p51 + ",\n" + p52,
         R"({"Security Protocol":"SPDM-1.01.00",)" + records},
        {"both bits: SPDM", mfg(49, 16, "[[8, 2, 6]]") + ",\n" + p50 + ",\n" + p51 + ",\n" + p52,
         R"({"Security Protocol":"SPDM-1.01.00",)" + records},
        {"CERBERUS lists no versions",
         mfg(49, 16, "[[8, 2, 2]]") + ",\n" + mfg(50, 176, "") + ",\n" + mfg(51, 32, "") + ",\n" + p52,
         R"({"Security Protocol":"CERBERUS",)" + empty},
        {"no protocol bit", mfg(49, 16, "") + ",\n" + mfg(50, 176, "") + ",\n" + mfg(51, 32, ""),
         R"({"Security Protocol":"",)" + empty},
        {"page 52 unreadable", p49spdm + ",\n" + p50 + ",\n" + p51, R"({"Security Protocol":"SPDM",)" + records},
        {"page 50 unreadable", p49spdm + ",\n" + p51 + ",\n" + p52, "ABSENT"},
        {"page 51 unreadable", p49spdm + ",\n" + p50 + ",\n" + p52, "ABSENT"},
        {"page 49 unreadable", p50 + ",\n" + p51 + ",\n" + p52, "ABSENT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(root.at("/esxisim/journal.log").c_str());
        // IOC capability bit 22: platform security.
        scenario(itlib::instances({itlib::ioc(0, R"("facts": {"capabilities": 4194304}, )" + itPages(c.pages))}));
        testsupport::RunResult r = kelvra({"/c1", "show", "all", "J"});
        EXPECT_EQ(section(r.out, "Security Protocol properties"), c.section) << r.out;
        // A section whose page the controller does not have does not decide
        // the command's status.
        EXPECT_EQ(r.exitCode, 0);
        // The current copy of each page is read, nothing written.
        EXPECT_GE(count({"action=1", "page=0x1a.49"}), 1u);
        EXPECT_EQ(mutations(), 0u);
    }
}

// The "Security Protocol" member of "/cx show" from pages 49 and 52.
TEST_F(ItSecurity, SecurityProtocolOfTheOverview) {
    const struct {
        const char *what;
        std::string pages;
        bool platformSecurity;
        const char *value;
    } cases[] = {
        {"no support", mfg(49, 16, "[[8, 2, 4]]"), false, "None"},
        // Page 52 is read with room for one version record.
        {"SPDM, a count beyond the record read",
         mfg(49, 16, "[[8, 2, 4]]") + ",\n" + mfg(52, 20, "[[8, 1, 2], [16, 2, 4608]]"), true, "SPDM-1.02.00"},
        {"SPDM without page 52", mfg(49, 16, "[[8, 2, 6]]"), true, "SPDM"},
        {"CERBERUS", mfg(49, 16, "[[8, 2, 2]]") + ",\n" + mfg(52, 20, "[[8, 1, 1], [16, 2, 4352]]"), true, "CERBERUS"},
        {"no protocol bit", mfg(49, 16, ""), true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(
            0, std::string(c.platformSecurity ? R"("facts": {"capabilities": 4194304}, )" : "") + itPages(c.pages))}));
        testsupport::RunResult r = kelvra({"/c1", "show"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Security Protocol"), c.value);
    }
}

} // namespace
} // namespace itcmds
