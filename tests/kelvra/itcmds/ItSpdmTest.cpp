// Platform-security certificate slots of an IT controller through the real
// program, the IT library and the simulated driver: slot status, the signing
// request, chain import and read, and the invalidation, with what reached
// the controller and the files written.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ItCmdRoot.h"
#include "TempRoot.h"

namespace itcmds {
namespace {

// Security page 0 of a slot (both copies): slot group 0, the slot, a chain
// of 7 bytes, the flags.
std::string securityPage(unsigned slot, unsigned flags) {
    const std::string set = "[[8, 1, 0], [9, 1, " + std::to_string(slot) + "], [10, 2, 7], [12, 1, " +
                            std::to_string(flags) + R"(], [168, 4, "0x01028230"], [172, 3, "0xccbbaa"]])";
    return R"({"ext": 31, "number": 0, "address": )" + std::to_string(0x10000000 + slot) +
           R"(, "length": 4264, "set": )" + set + R"(, "nvram": {"set": )" + set + "}}";
}

// Extended manufacturing page 50: one slot group of four slots, certificate
// algorithms 0x10 (ECDSA P256) and 0x03 (SHA 256 and 384). Slots 0/1 and 0/2
// hold a sealed chain; slot 0/3 has no page.
std::string spdmPages() {
    return itPages(
        R"({"ext": 26, "number": 50, "length": 176, "set": [[8, 1, 1], [9, 1, 4], [12, 1, 1], [16, 4, 16], [20, 4, 3]]},
      )" +
        securityPage(1, 5) + ",\n" + securityPage(2, 5));
}

// The controller's answer for a slot without a certificate: IOC status 8,
// which the library reports as "Invalid state.".
const char *const kNoCertificate = R"([{"function": 4, "action": 6, "iocStatus": 8}])";

// IOC capability bit 22: platform security.
const char *const kPlatformSecurity = R"("facts": {"capabilities": 4194304}, )";

class ItSpdm : public ItCmdRoot {
protected:
    void stage(const std::string &faults = "", const char *facts = kPlatformSecurity) {
        std::remove(root.at("/esxisim/journal.log").c_str());
        controller(std::string(R"("csrLength": 12, )") + facts + spdmPages() +
                   (faults.empty() ? "" : R"(, "faults": )" + faults));
    }
    void put(const std::string &name, const std::string &content) { root.writeFile("/work/" + name, content); }
    std::string work(const std::string &name) { return root.at("/work/" + name); }
    testsupport::RunResult spdm(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"/c1"};
        all.insert(all.end(), args.begin(), args.end());
        return kelvra(all);
    }
    // The lines of the simulated driver's journal for platform-security operation `op`.
    size_t psec(unsigned op) const { return count({"psec=" + std::to_string(op)}); }
};

TEST_F(ItSpdm, SlotStatus) {
    const struct {
        const char *what;
        std::string faults;
        std::vector<std::string> args;
        std::string details;
    } cases[] = {
        {"sealed certificate",
         "",
         {"slotgroup=0", "slot=1"},
         R"([{"SlotGroup":0,"Slot":1,"IsEmpty":"No","ContainsCertificate":"Yes","Sealed":"Yes",)"
         R"("BaseAlgorithm":"TPM_ALG_ECDSA_ECC_NIST_P256","HashAlgorithm":"TPM_ALG_SHA_256,TPM_ALG_SHA_384"}])"},
        // The library's "Invalid state." answer means no certificate, not a failure.
        {"no certificate",
         kNoCertificate,
         {"slotgroup=0", "slot=2"},
         R"([{"SlotGroup":0,"Slot":2,"IsEmpty":"Yes","ContainsCertificate":"No"}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage(c.faults);
        std::vector<std::string> args = {"show", "security", "spdm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("J");
        testsupport::RunResult r = spdm(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string out = compactJson(r.out);
        EXPECT_NE(out.find(R"("Status":"Success","Description":"ShowSlotstatus")"), std::string::npos) << out;
        EXPECT_NE(out.find(R"("SlotStatusDetails":)" + c.details), std::string::npos) << out;
        EXPECT_EQ(mutations(), 0u);
    }
}

TEST_F(ItSpdm, Refusals) {
    put("big.bin", std::string(4097, 'x'));
    put("subject.txt", std::string(257, 's'));
    const struct {
        const char *what;
        const char *facts;
        std::string faults;
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {"no platform security",
         "",
         "",
         {"show", "security", "spdm", "slotgroup=0", "slot=1"},
         "Platform security feature is not supported"},
        {"slot group of the page's count",
         kPlatformSecurity,
         "",
         {"show", "security", "spdm", "slotgroup=1", "slot=1"},
         "Invalid Slotgroup"},
        {"slot group 256",
         kPlatformSecurity,
         "",
         {"show", "security", "spdm", "slotgroup=256", "slot=1"},
         "Invalid Slotgroup"},
        {"slot of the page's count",
         kPlatformSecurity,
         "",
         {"show", "security", "spdm", "slotgroup=0", "slot=4"},
         "Invalid Slot"},
        // Any other failure of the page read is the library's.
        {"slot page unreadable",
         kPlatformSecurity,
         "",
         {"show", "security", "spdm", "slotgroup=0", "slot=3"},
         "Invalid data"},
        {"invalidate without force",
         kPlatformSecurity,
         "",
         {"set", "security", "spdm", "slotgroup=0", "slot=1", "invalidate"},
         "This is a destructive command and invalidates the slot. Please use &apos;force&apos; option to confirm."},
        {"chain file over 4096 bytes",
         kPlatformSecurity,
         "",
         {"import", "security", "spdm", "slotgroup=0", "slot=1", "file=big.bin"},
         "File size is more than 4096 bytes"},
        {"subject file over 256 bytes",
         kPlatformSecurity,
         "",
         {"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"},
         "File size is more than 256 bytes"},
        {"get of an empty slot",
         kPlatformSecurity,
         kNoCertificate,
         {"get", "security", "spdm", "slotgroup=0", "slot=2", "file=out.bin"},
         "Security page is empty for this slot"},
        // Platform security is a capability of the IOC facts: facts that
        // never answer refuse with their status, not as unsupported.
        {"the IOC facts never answering",
         kPlatformSecurity,
         R"([{"function": 3, "iocStatus": 4}])",
         {"show", "security", "spdm", "slotgroup=0", "slot=1"},
         "Failed to read IOC FACTS (status 0x4004)"},
        {"the IOC facts never answering to an invalidation",
         kPlatformSecurity,
         R"([{"function": 3, "iocStatus": 4}])",
         {"set", "security", "spdm", "slotgroup=0", "slot=1", "invalidate", "force"},
         "Failed to read IOC FACTS (status 0x4004)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage(c.faults, c.facts);
        testsupport::RunResult r = spdm(c.args);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(psec(1) + psec(2) + psec(3), 0u);
        struct stat st;
        EXPECT_NE(::stat(work("csr.bin").c_str(), &st), 0);
        EXPECT_NE(::stat(work("out.bin").c_str(), &st), 0);
    }
}

TEST_F(ItSpdm, SlotOperations) {
    put("subject.txt", "CN=sim controller\r\n");
    put("chain.bin", std::string(4096, 'c'));
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *description;
        unsigned op;
        std::vector<std::string> sent; // the journal fields of the operation
    } cases[] = {
        {"export",
         {"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"},
         "Export Certificate Signing Request",
         1,
         {"group=0", "slot=1", "w16=0x10", "out=18"}},
        {"import sealed",
         {"import", "security", "spdm", "slotgroup=0", "slot=3", "file=chain.bin", "seal"},
         "Import Certificate Chain",
         2,
         {"group=0", "slot=3", "w16=0x1", "out=4096"}},
        {"import",
         {"import", "security", "spdm", "slotgroup=0", "slot=3", "file=chain.bin"},
         "Import Certificate Chain",
         2,
         {"group=0", "slot=3", "w16=0x0", "out=4096"}},
        {"invalidate",
         {"set", "security", "spdm", "slotgroup=0", "slot=2", "invalidate", "force"},
         "Invalidate Slot Certificate Chain",
         3,
         {"group=0", "slot=2", "w16=0xffff"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage();
        testsupport::RunResult r = spdm(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(psec(c.op), 1u);
        std::vector<std::string> fields = c.sent;
        fields.insert(fields.begin(), "psec=" + std::to_string(c.op));
        EXPECT_EQ(count(fields), 1u);
        EXPECT_EQ(psec(1) + psec(2) + psec(3), 1u);
    }
    // The signing request the controller answered, byte for byte.
    EXPECT_EQ(testsupport::slurp(work("csr.bin")), "012345678901");
}

// A signing request the controller refuses writes no file.
TEST_F(ItSpdm, RefusedExportWritesNoFile) {
    put("subject.txt", "CN=sim\n");
    stage(R"([{"function": 23, "iocStatus": 4}])");
    testsupport::RunResult r =
        spdm({"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(valueOf(r.out, "Description"), "Export Certificate Signing Request") << r.out;
    EXPECT_EQ(count({"fn=0x17", "ioc=0x0004"}), 1u);
    struct stat st;
    EXPECT_NE(::stat(work("csr.bin").c_str(), &st), 0);
}

TEST_F(ItSpdm, GetChain) {
    stage();
    testsupport::RunResult r = spdm({"get", "security", "spdm", "slotgroup=0", "slot=1", "file=out.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Get Certificate Chain") << r.out;
    EXPECT_EQ(testsupport::slurp(work("out.bin")), std::string("\x30\x82\x02\x01\xaa\xbb\xcc", 7));
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
