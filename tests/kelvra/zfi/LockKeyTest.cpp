// Drive-encryption keys against the simulated key store, which keeps only
// salted digests; no key text may be left in any file of the test root.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// Takes a key through its life on a controller with security enabled: none assigned, created,
// verified, changed and destroyed. The adapter returns the firmware's status for each step, and a
// reopen in between shows that the key outlives the session. At the end expectNoTrace gathers the
// regular files below the test root through files() and searches them for the secrets used. A
// second test covers texts too long for their fields.
const char *kSecure = R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
  "security": true}]})";

// Every regular file below `dir`, with its content.
void files(const std::string &dir, std::vector<std::pair<std::string, std::string>> &out) {
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened adds nothing and reports nothing. expectNoTrace therefore
    // checks that some file was found, or an empty search would pass.
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string p = dir + "/" + n;
        struct stat st;
        // lstat does not follow symbolic links, so a link is neither entered nor read, and the
        // recursion cannot loop through one or leave the root.
        if (lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            files(p, out);
        else if (S_ISREG(st.st_mode)) {
            std::ifstream in(p, std::ios::binary);
            out.emplace_back(p, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    closedir(d);
}

class LockKey : public SimRig {
protected:
    void expectNoTrace(const std::vector<std::string> &secrets) {
        DebugFileLogger::destroyInstance(); // flushes the debug log
        std::vector<std::pair<std::string, std::string>> all;
        files(root.path(), all);
        EXPECT_FALSE(all.empty());
        for (const auto &f : all)
            for (const std::string &s : secrets)
                EXPECT_EQ(std::string::npos, f.second.find(s)) << s << " found in " << f.first;
        // The logger was shut down for the search, so it is started again for whatever runs next
        // in the process.
        DebugFileLogger::getInstance();
    }
};

TEST_F(LockKey, KeysAnswerTheFirmwareStatusesAndLeaveNoTrace) {
    open(kSecure);
    std::string key = "Secr3t-Key!x", phrase = "Pass-Phrase-9", id = "key-of-ctrl0", wrong = "Wr0ng-Key!x";
    std::string weak = "weakkey1", none;
    {
        AdapterDataZfi adp(controller(0), nullptr);
        bool assigned = true;
        ASSERT_EQ(0, adp.isLockKeyAssigned(&assigned));
        EXPECT_FALSE(assigned);
        EXPECT_EQ(0x45, adp.verifyLockKey(key, 0));
        EXPECT_EQ(0x48, adp.createLockKey(weak, none, id, 0, 0));
        ASSERT_EQ(0, adp.createLockKey(key, phrase, id, 0, 0));
        // A key exists now, so a second create is refused. With 4 as the last argument, after
        // rekeyLock has accepted the current key, createLockKey replaces it instead.
        EXPECT_EQ(0x43, adp.createLockKey(key, phrase, id, 0, 0));
        EXPECT_EQ(0, adp.verifyLockKey(key, 0));
        EXPECT_EQ(0x46, adp.verifyLockKey(wrong, 0));
        EXPECT_EQ(0, adp.lockKeyFromEscrow(phrase));
        EXPECT_EQ(0x49, adp.lockKeyFromEscrow(wrong));
        std::string got;
        ASSERT_EQ(0, adp.getKeyID(got, 0));
        EXPECT_EQ(id, got);
    }
    // The next session sees the key assigned.
    reopen();
    AdapterDataZfi adp(controller(0), nullptr);
    bool assigned = false;
    ASSERT_EQ(0, adp.isLockKeyAssigned(&assigned));
    EXPECT_TRUE(assigned);
    // A key change: the current key first, then the new one.
    std::string next = "N3w-Key-Text!";
    EXPECT_EQ(0x46, adp.rekeyLock(wrong));
    ASSERT_EQ(0, adp.rekeyLock(key));
    ASSERT_EQ(0, adp.createLockKey(next, none, id, 0, 4));
    EXPECT_EQ(0, adp.verifyLockKey(next, 0));
    EXPECT_EQ(0x46, adp.verifyLockKey(key, 0));
    ASSERT_EQ(0, adp.destroyLockKey());
    // Status 0x45 is the answer when no key exists, as before the first create; 0x46 means that
    // one exists and does not match.
    EXPECT_EQ(0x45, adp.verifyLockKey(next, 0));
    expectNoTrace({key, phrase, wrong, next, weak});
}

// Texts longer than their fields are refused before anything is sent.
TEST_F(LockKey, OverLongTextsAreRefusedNotCut) {
    open(kSecure);
    AdapterDataZfi adp(controller(0), nullptr);
    std::string longKey(33, 'K'), ok = "Secr3t-Key!x", none, longId(256, 'i'), id = "kid";
    // The opcode prefix matches the whole group of key requests. Comparing with an earlier count
    // leaves out anything sent before the refused calls.
    size_t before = journalCount("opcode=0x0115");
    EXPECT_EQ(-1, adp.createLockKey(longKey, none, id, 0, 0));
    EXPECT_EQ(-1, adp.createLockKey(ok, longKey, id, 0, 0));
    EXPECT_EQ(-1, adp.createLockKey(ok, none, longId, 0, 0));
    EXPECT_EQ(-1, adp.verifyLockKey(longKey, 0));
    EXPECT_EQ(-1, adp.rekeyLock(longKey));
    EXPECT_EQ(-1, adp.setKeyID(longId));
    EXPECT_EQ(before, journalCount("opcode=0x0115"));
    // A key of exactly 32 characters fits.
    std::string full = "Aa1!" + std::string(28, 'z');
    EXPECT_EQ(0, adp.createLockKey(full, none, id, 0, 0));
    EXPECT_EQ(0, adp.verifyLockKey(full, 0));
}

} // namespace
