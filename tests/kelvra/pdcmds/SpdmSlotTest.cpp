// Platform-security certificate slots through the real kelvra: slot status,
// the signing request, chain import and read, and the invalidation, with
// what reached the firmware and the files written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "PdCmdRig.h"

namespace {

using namespace pdtest;

// Each test stages a scenario for controller /c0, runs the command line on it and compares the
// whole printed body, so a stray extra line fails too. What reached the firmware is told from the
// journal, where the signing request, import and invalidation show as opcodes that begin with
// 0x01300.
class SpdmSlots : public PdCommandRig {
protected:
    // Two slot groups of four slots; slot 0/1 holds a sealed certificate
    // chain, slot 1/0 is not empty but holds no certificate.
    static std::string spdmScenario(const std::string &extra = "") {
        // The spacing of this text matters: the code below and the refusal test look up pieces
        // such as the spdm key or the 2120 patch entry letter by letter. If one were not found,
        // std::string::replace would throw on the npos position.
        std::string json =
            R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1516, 4, 534528], [1956, 4, 128], [2120, 4, 1409286144]]}, "enclosures": [{"deviceId": 252, "slotCount": 12}], "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3, "serial": "SASSER0001", "product": "SAS-T9000", "revision": "A101", "release": "REL00042", "deviceSpeed": 4, "linkSpeed": 4, "linkSpeedOther": 3, "temperature": 36, "poh": 1234, "wwn": "5000c5001234abcd", "mediaErrors": 2, "otherErrors": 5, "predFail": 1, "lastPredFailSeq": 77, "diagDone": [2021, 3, 5, 14, 7, 9], "security": 71, "properties": 2293776, "paths": [{"sasAddr": "5000c5001234abcd", "port": 0}, {"sasAddr": "5000c5001234abce", "port": 1, "broken": true}], "phyCounters": [[1, 2, 3, 4], [5, 6, 7, 8]], "driveErrors": 3, "slotErrors": 1, "dpm": {"iops": 120, "kBps": 4096, "tResp": 250, "posted": 4, "tRespRead": 200, "tRespWrite": 300, "sectorsRead": 5000000000, "sectorsWritten": 1234, "sectorsWrittenFua": 5, "numRead": 77, "numWrite": 88, "numWriteFua": 2, "numFlush": 9, "histogram": [5, 0, 3, 0, 0, 7, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6], "longCommands": [{"localTime": 0, "tStart": 100, "tEnd": 2100, "cdb": "2a000000100000000800"}, {"localTime": 31622400, "tStart": 5, "tEnd": 10, "cdb": "28"}, {"localTime": 31536000, "tStart": 0, "tEnd": 7, "cdb": "8a"}, {"localTime": 4294967295, "tStart": 9, "tEnd": 9, "cdb": "35"}, {"localTime": 86399, "tStart": 0, "tEnd": 1500000, "cdb": "88"}]}}], "spdm": {"slotGroups": 2, "slots": 4, "algorithms": [[16, 3], [513, 193]], "certificates": [{"group": 0, "slot": 1, "flags": 5, "chain": "30820102aabbcc"}, {"group": 1, "slot": 0, "flags": 2, "chain": ""}], "csr": "3082010a0102"}}]})";
        // The extra members go in front of the existing ones and get their comma here, so a caller
        // passes them without one. The 9 is the length of the text replaced: the quoted key (6),
        // the colon, the space and the brace.
        if (!extra.empty())
            json.replace(json.find(R"("spdm": {)"), 9, R"("spdm": {)" + extra + ", ");
        return json;
    }
    // Puts the controller selector in front, so the tests list only the words after /c0.
    fe::Run spdm(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"/c0"};
        all.insert(all.end(), args.begin(), args.end());
        return run(all);
    }
    // The commands are given bare file names such as file=csr.bin; the tests look for the results
    // here, in the work directory of the staged tree.
    std::string work(const std::string &name) { return tr->path() + "/work/" + name; }
    // Must come after stage(), because the file goes into the tree that tr refers to at that
    // moment.
    void put(const std::string &name, const std::string &content) {
        tr->mkdirs("/work");
        tr->writeFile("/work/" + name, content);
    }
    // Builds the complete body of a command that prints only its status. The closing blank line is
    // part of it, which is why tests can compare with equality and not search for a substring.
    static std::string answer(bool ok, const std::string &description) {
        return std::string("Status = ") + (ok ? "Success" : "Failure") + "\nDescription = " + description + "\n\n";
    }
};

// Covers the three states a slot can be in: with a certificate (0/1), listed in the scenario but
// with an empty chain (1/0), and not listed at all (0/2). The sealed and algorithm columns are
// expected only for the first, so the rule and header differ per case.
TEST_F(SpdmSlots, SlotStatus) {
    struct Case {
        const char *slot;
        std::string rule, header, row;
    };
    const std::string empty = "-------------------------------------------";
    const std::vector<Case> cases = {
        {"slotgroup=0 slot=1", std::string(111, '-'),
         "SlotGroup Slot IsEmpty ContainsCertificate Sealed Base Algorithm              Hash Algorithm                 "
         "  ",
         "        0    1 No      Yes                 Yes    TPM_ALG_ECDSA_ECC_NIST_P256 TPM_ALG_SHA_256, "
         "TPM_ALG_SHA_384 "},
        {"slotgroup=0 slot=2", empty, "SlotGroup Slot IsEmpty ContainsCertificate ",
         "        0    2 Yes     No                  "},
        {"slotgroup=1 slot=0", empty, "SlotGroup Slot IsEmpty ContainsCertificate ",
         "        1    0 No      No                  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        stage(spdmScenario());
        // Splits at fixed columns: "slotgroup=0" is 11 characters, the blank is skipped, and
        // "slot=1" starts at 12. A group number of two digits would need another split.
        std::string group = std::string(c.slot).substr(0, 11), slot = std::string(c.slot).substr(12);
        fe::Run r = spdm({"show", "security", "spdm", group, slot});
        EXPECT_EQ(answer(true, "Show Slot status") + "\nSlot Status Details :\n===================\n\n" + c.rule +
                      "\n" + c.header + "\n" + c.rule + "\n" + c.row + "\n" + c.rule + "\n\n\n",
                  body(r));
    }
}

// Each refusal must come before any command with the 0x01300 prefix goes out. The last part takes
// the feature itself away from the controller.
TEST_F(SpdmSlots, RefusalsSendNothing) {
    struct Case {
        const char *name;
        std::string scenario;
        std::vector<std::string> args;
        const char *description;
    };
    // The limits are probed at the first value past the range: two groups allow 0 and 1, so 2 is
    // refused, and four slots allow 0 to 3, so 4 is refused. 256 is 0x100, whose low byte is the
    // valid group 0, so a check made after narrowing to eight bits would let it through. The
    // quotes around force are expected as XML entities, not as apostrophes.
    const std::vector<Case> cases = {
        {"slot group beyond the controller's",
         spdmScenario(),
         {"show", "security", "spdm", "slotgroup=2", "slot=0"},
         "Invalid Slotgroup"},
        // Page 50 holds eight algorithm records: group 8 has none.
        {"slot group 8 of ten",
         spdmScenario(R"("slotGroups": 10)"),
         {"show", "security", "spdm", "slotgroup=8", "slot=0"},
         "Invalid Slotgroup"},
        {"slot group whose low byte is valid",
         spdmScenario(),
         {"show", "security", "spdm", "slotgroup=256", "slot=0"},
         "Invalid Slotgroup"},
        {"slot beyond the group's",
         spdmScenario(),
         {"show", "security", "spdm", "slotgroup=0", "slot=4"},
         "Invalid Slot"},
        {"invalidate without force",
         spdmScenario(),
         {"set", "security", "spdm", "slotgroup=0", "slot=1", "invalidate"},
         "This is a destructive command and invalidates the slot. Please use &apos;force&apos; option to confirm."},
        {"get of a slot without certificate",
         spdmScenario(),
         {"get", "security", "spdm", "slotgroup=0", "slot=2", "file=out.bin"},
         "Security page is empty for this slot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        fe::Run r = spdm(c.args);
        EXPECT_EQ(answer(false, c.description), body(r));
        // The text is a prefix and so covers 0x01300100, 0x01300200 and 0x01300300 at once.
        EXPECT_EQ(0u, journalCount("opcode=0x01300"));
        // Matters for the get case: a refused read must not leave an empty output file behind.
        EXPECT_NE(0, access(work("out.bin").c_str(), F_OK));
    }
    std::string json = spdmScenario();
    const std::string bits = "[2120, 4, 1409286144]";
    // 1409286144 is 0x54000000 and 335544320 is 0x14000000, so the two scenarios differ in bit 30
    // alone. With that bit clear the command is refused although groups and slots are still
    // described.
    json.replace(json.find(bits), bits.size(), "[2120, 4, 335544320]");
    stage(json);
    EXPECT_EQ(answer(false, "Platform security feature is not supported"),
              body(spdm({"show", "security", "spdm", "slotgroup=0", "slot=0"})));
}

TEST_F(SpdmSlots, InvalidateOnlyWithForce) {
    stage(spdmScenario());
    fe::Run r = spdm({"set", "security", "spdm", "slotgroup=0", "slot=1", "invalidate", "force"});
    EXPECT_EQ(answer(true, "Invalidate Slot Certificate Chain"), body(r));
    std::vector<std::string> sent = journal("0x01300300");
    // Has to be an assertion that ends the test, since sent[0] is read next.
    ASSERT_EQ(1u, sent.size());
    // The payload is compared whole, eight bytes in hex, so a change in the order of the fields or
    // in the zero filler shows up.
    EXPECT_EQ("0001010000000000", field(sent[0], "data"));
    // A controller asking for a reset counts as success, with its text.
    stage(spdmScenario(R"("resetRequired": true)"));
    // Slot 1/3 holds nothing in the scenario. Invalidation is still carried out, unlike a get,
    // which refuses a slot without a certificate.
    r = spdm({"set", "security", "spdm", "slotgroup=1", "slot=3", "invalidate", "force"});
    EXPECT_EQ(answer(true, "To complete the requested operation, please reset the controller"), body(r));
}

// The commands share one staged tree, so the files of the earlier ones are still there when the
// link is tried at the end.
TEST_F(SpdmSlots, SigningRequestAndChainFiles) {
    stage(spdmScenario());
    put("subject.txt", "  CN=sim controller \r\nsecond line\n");
    fe::Run r = spdm({"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"});
    EXPECT_EQ(answer(true, "Export Certificate Signing Request"), body(r));
    // The scenario gives the request as the hex text 3082010a0102; the file must hold these six
    // bytes raw. The explicit length keeps the comparison right for binary data, where a zero byte
    // would end a plain literal.
    EXPECT_EQ(std::string("\x30\x82\x01\x0a\x01\x02", 6), testsupport::slurp(work("csr.bin")));
    struct stat st;
    ASSERT_EQ(0, stat(work("csr.bin").c_str(), &st));
    // Group and others must get no access to the written request. The mask drops the file type
    // bits that st_mode also carries.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    r = spdm({"get", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.bin"});
    EXPECT_EQ(answer(true, "Get Certificate Chain"), body(r));
    // The seven bytes are the chain of slot 0/1 in the scenario, 30820102aabbcc, without any
    // header or padding around them.
    EXPECT_EQ(std::string("\x30\x82\x01\x02\xaa\xbb\xcc", 7), testsupport::slurp(work("chain.bin")));

    // A link in place of the output file is not followed.
    put("victim", "keep");
    ASSERT_EQ(0, symlink(work("victim").c_str(), work("link.bin").c_str()));
    r = spdm({"get", "security", "spdm", "slotgroup=0", "slot=1", "file=link.bin"});
    EXPECT_EQ(answer(false, "Failed to open the file"), body(r));
    // The error text alone would not show whether the target was truncated before the command gave
    // up; the old content does.
    EXPECT_EQ("keep", testsupport::slurp(work("victim")));
}

// The subject is the file's first line with white space trimmed: a line end
// from its second character on ends it, a leading one is white space.
TEST_F(SpdmSlots, SubjectIsTheFirstLine) {
    // A file that begins with a line end gives an empty subject, and the text on its next line is
    // not taken up instead. For CR LF the second character ends the line and the CR left over is
    // trimmed away. The export goes through with an empty subject as well.
    const struct {
        const char *file, *subject;
    } cases[] = {
        {"  CN=sim controller \r\nsecond line\n", "CN=sim controller"},
        {"CN=x", "CN=x"},
        {"\tCN=x\n\n", "CN=x"},
        {"\nCN=x\n", ""},
        {"\r\nCN=x\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        stage(spdmScenario());
        put("subject.txt", c.file);
        fe::Run r =
            spdm({"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"});
        EXPECT_EQ(answer(true, "Export Certificate Signing Request"), body(r));
        // The scenario holds one fixed signing request, so the output file cannot tell which
        // subject was read. The log line can.
        const std::string log = testsupport::slurp(r.cwd + "/kelvra.log");
        // The length makes left-over white space visible: the first case must log 17, the length
        // of "CN=sim controller". The line feed at the end rules out a longer subject with the
        // same beginning.
        const std::string read = "SpdmSecurityCp::validateAndReadSubject " + std::to_string(std::strlen(c.subject)) +
                                 " subject=" + c.subject + "\n";
        EXPECT_NE(log.find(read), std::string::npos) << log;
    }
}

// Checks both sides of the chain limit, 4096 bytes taken and 4097 refused, and a subject one byte
// over its 256. Empty files are not an error for either command and still lead to one firmware
// command.
TEST_F(SpdmSlots, FileSizeLimits) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string file, content;
        bool ok;
        const char *description;
        // Null stands for a case that must send nothing; otherwise exactly one journal entry with
        // the common prefix is expected.
        const char *opcode;
    };
    const std::vector<Case> cases = {
        {"chain of 4096 bytes",
         {"import", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.pem", "seal"},
         "chain.pem",
         std::string(4096, 'a'),
         true,
         "Import Certificate Chain",
         "0x01300200"},
        {"chain of 4097 bytes",
         {"import", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.pem"},
         "chain.pem",
         std::string(4097, 'a'),
         false,
         "File size is more than 4096 bytes",
         nullptr},
        {"subject of 257 bytes",
         {"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"},
         "subject.txt",
         std::string(257, 'x'),
         false,
         "File size is more than 256 bytes",
         nullptr},
        {"empty chain file",
         {"import", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.pem"},
         "chain.pem",
         "",
         true,
         "Import Certificate Chain",
         "0x01300200"},
        {"empty subject file",
         {"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=csr.bin"},
         "subject.txt",
         "",
         true,
         "Export Certificate Signing Request",
         "0x01300100"},
        {"subject file missing",
         {"export", "security", "spdm", "slotgroup=0", "slot=1", "subject=none.txt", "file=csr.bin"},
         "other.txt",
         "x",
         false,
         "Subject file not found",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(spdmScenario());
        // In the case of the missing subject this writes other.txt, so the directory exists and
        // only the named file is absent.
        put(c.file, c.content);
        fe::Run r = spdm(c.args);
        EXPECT_EQ(answer(c.ok, c.description), body(r));
        EXPECT_EQ(c.opcode ? 1u : 0u, journalCount("opcode=0x01300"));
    }
    // A chain reached through a link is read.
    stage(spdmScenario());
    put("real.pem", "chain");
    // Input and output differ on purpose here: a link is followed for reading, while the output
    // side refuses one. The call needs the name chain.pem free, so it relies on stage() having
    // left the files of the table behind.
    ASSERT_EQ(0, symlink(work("real.pem").c_str(), work("chain.pem").c_str()));
    EXPECT_EQ(answer(true, "Import Certificate Chain"),
              body(spdm({"import", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.pem"})));
    EXPECT_EQ(1u, journal("0x01300200").size());
    // A FIFO is not read (nor waited on).
    stage(spdmScenario());
    // Needed because put(), which otherwise makes the directory, is not used for a FIFO.
    tr->mkdirs("/work");
    // No process writes to this FIFO, so a plain blocking open for reading would wait for ever and
    // hang the test instead of failing it.
    ASSERT_EQ(0, mkfifo(work("chain.pem").c_str(), 0600));
    fe::Run r = spdm({"import", "security", "spdm", "slotgroup=0", "slot=1", "file=chain.pem"});
    EXPECT_EQ(answer(false, "Failed to open the file"), body(r));
    EXPECT_EQ(0u, journalCount("opcode=0x01300"));
}

} // namespace
