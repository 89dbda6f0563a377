/*
 * Tests the token record at two levels: the fixed 770-byte blob in memory, and the store that
 * loads, changes and writes it back in the vital folder. The blob tests fix the byte layout, the
 * parser's limits and the handling of the ten slots. The store tests cover encryption with a salt,
 * the need for a TPM when a record is first made, refused files and folders, and the return codes.
 * The last ones run operations in forked children, to show that concurrent saves keep each other's
 * slots and that waits for the store's lock can be ended.
 */
#include "SwTpm.h"
#include "TempRoot.h"
#include "redfish/AppTokenStore.h"
#include "redfish/RfBase.h"
#include "HolderChild.h"
#include "ScopedEnv.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace Zuv::VNIC;
using testsupport::SwTpm;
using testsupport::TempRoot;

namespace {

// The fixed part has 24 characters and the number is padded to 12, which gives the 36 a slot's id
// needs. These ids suit the blob tests, which need no file; idN(1) maps to no vital folder.
std::string idN(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
}

// The record is laid out as header 0-11, version 12-13, reserved 14-29, IV 30-45, key 46-77, ten
// slots of 68 bytes 78-757 and trailer 758-769. Initialize takes an IV of exactly 16 bytes and a
// key of exactly 32.
TEST(AppTokenFixedBlobTest, FreshRecordLayout) {
    AppTokenFixedBlob b;
    ASSERT_TRUE(b.Initialize("x", Bytes(16, 1), Bytes(32, 2)));
    const Bytes &r = b.bytes();
    ASSERT_EQ(r.size(), 770u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 12), "DUN_VNIC_HDR");
    EXPECT_EQ(std::string(r.begin() + 12, r.begin() + 14), "01");
    EXPECT_EQ(Bytes(r.begin() + 14, r.begin() + 30), Bytes(16, 0));
    EXPECT_EQ(b.GetIV(), Bytes(16, 1));
    EXPECT_EQ(b.GetAesKey(), Bytes(32, 2));
    EXPECT_EQ(Bytes(r.begin() + 78, r.begin() + 758), Bytes(680, 0));
    EXPECT_EQ(std::string(r.begin() + 758, r.end()), "DUN_VNIC_TRL");
    AppTokenFixedBlob again;
    EXPECT_TRUE(again.ParseFixedBlob("x", r));
    EXPECT_FALSE(b.Initialize("x", Bytes(15, 1), Bytes(32, 2)));
    EXPECT_FALSE(b.Initialize("x", Bytes(16, 1), Bytes(31, 2)));
}

TEST(AppTokenFixedBlobTest, ParseChecks) {
    AppTokenFixedBlob b;
    ASSERT_TRUE(b.Initialize("x", Bytes(16, 1), Bytes(32, 2)));
    Bytes good = b.bytes();
    struct Case {
        const char *what;
        Bytes bytes;
        bool ok;
    };
    Bytes longOk = good, tooLong = good, badHeader = good, badTrailer = good, badVersion = good, zeroIv = good,
          zeroKey = good, reserved = good;
    // Bytes after the trailer are ignored as long as the whole input is at most 1024 bytes. The
    // trailer is therefore looked for at 758 and not at the end of the input.
    longOk.resize(1024, 0xAB);
    tooLong.resize(1025, 0);
    badHeader[0] = 'X';
    // The last byte of the trailer and the last digit of the version are changed, so a check that
    // compared just the start of these fields would be caught.
    badTrailer[769] = 'X';
    badVersion[13] = '2';
    std::fill(zeroIv.begin() + 30, zeroIv.begin() + 46, 0);
    std::fill(zeroKey.begin() + 46, zeroKey.begin() + 78, 0);
    // A fresh record has zeros here, but the parser accepts other values in the reserved bytes.
    std::fill(reserved.begin() + 14, reserved.begin() + 30, 7);
    const Case cases[] = {{"1024 bytes", longOk, true},
                          {"1025 bytes", tooLong, false},
                          {"header", badHeader, false},
                          {"trailer", badTrailer, false},
                          {"version", badVersion, false},
                          {"zero IV", zeroIv, false},
                          {"zero key", zeroKey, false},
                          {"reserved bytes", reserved, true},
                          {"short", Bytes(good.begin(), good.begin() + 700), false}};
    for (const auto &c : cases) {
        AppTokenFixedBlob p;
        EXPECT_EQ(p.ParseFixedBlob("x", c.bytes), c.ok) << c.what;
        if (!c.ok) {
            // A refused record leaves 770 zero bytes in the blob, so no part of the bad input can
            // be read from it afterwards.
            EXPECT_EQ(p.bytes(), Bytes(770, 0)) << c.what;
        }
    }
}

TEST(AppTokenFixedBlobTest, SlotsFillClearAndRefuse) {
    AppTokenFixedBlob b;
    ASSERT_TRUE(b.Initialize("x", Bytes(16, 1), Bytes(32, 2)));
    EXPECT_EQ(b.SetAppToken(idN(1).substr(1), Bytes(32, 9)), -17);
    EXPECT_EQ(b.SetAppToken(idN(1) + "0", Bytes(32, 9)), -17);
    EXPECT_EQ(b.SetAppToken(idN(1), Bytes(31, 9)), -17);
    EXPECT_EQ(b.SetAppToken(idN(1), Bytes(33, 9)), -17);
    // A slot whose id bytes are zero counts as free, so an id of 36 NUL characters would be stored
    // and then not be seen. It is refused like an id or token of the wrong length.
    EXPECT_EQ(b.SetAppToken(std::string(36, '\0'), Bytes(32, 9)), -17);
    EXPECT_EQ(b.bytes()[78], 0);
    std::vector<std::string> ids;
    EXPECT_EQ(b.GetAppIdsInBlob("x", ids), 0);
    EXPECT_TRUE(ids.empty());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(b.SetAppToken(idN(i), Bytes(32, (uint8_t)i)), 0);
    EXPECT_EQ(b.SetAppToken(idN(10), Bytes(32, 10)), -47);
    // Replacing slot 3's token changes nothing else.
    Bytes before = b.bytes();
    ASSERT_EQ(b.SetAppToken(idN(3), Bytes(32, 0xEE)), 0);
    // Slot 3 starts at 78 + 68 * 3 = 282 and its token fills 318 to 349. The comparison leaves out
    // just those 32 bytes, so a change to the id or to a neighbouring slot would show.
    for (size_t i = 0; i < 770; ++i)
        if (i < 78 + 68 * 3 + 36 || i >= 78 + 68 * 4) {
            ASSERT_EQ(b.bytes()[i], before[i]) << i;
        }
    Bytes t;
    ASSERT_EQ(b.GetAppToken(idN(3), t), 0);
    EXPECT_EQ(t, Bytes(32, 0xEE));
    b.ClearAppId(idN(5));
    EXPECT_FALSE(b.HasAppId(idN(5)));
    // The cleared slot 5 is the one free place, so the new id lands there and is listed at index
    // 5: the list follows slot order, not the order of saving.
    ASSERT_EQ(b.SetAppToken(idN(10), Bytes(32, 10)), 0);
    ids.clear();
    b.GetAppIdsInBlob("x", ids);
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids[5], idN(10));
    // Odd content of three bytes, so that any write to the output by the failing lookup would
    // show.
    Bytes untouched(3, 1);
    EXPECT_EQ(b.GetAppToken(idN(99), untouched), -37);
    EXPECT_EQ(untouched, Bytes(3, 1));
}

// A vital folder for this program in a test root, and a TPM.
struct AppTokenStoreTest : ::testing::Test {
    TempRoot root;
    std::string id = HostApplicationId();
    std::string token = "0123456789abcdef0123456789ABCDEF";
    std::string salt = std::string(72, 's');
    std::string vital;
    void SetUp() override {
        root.mkdirs("/opt/kavri/vital");
        chmod(root.at("/opt/kavri/vital").c_str(), 0700);
        vital = root.writeFile("/opt/kavri/vital/AppToken.dat", "", 0600);
        kvrf::RfDebugInit(root.at("/debug.log"), 15);
    }
    void TearDown() override { kvrf::RfDebugReset(); }
    std::string log() const { return root.readFile("/debug.log"); }
    // Each call works through its own utility object, as separate runs of a program would, so a
    // test does not carry one object from a save to a retrieve.
    int save(const std::string &t) {
        auto s = CreateTPMUtility();
        return TPMRequestHandler::SaveAppToken(*s, id, t, salt);
    }
    int retrieve(std::string &t, const std::string &withSalt) {
        auto s = CreateTPMUtility();
        return TPMRequestHandler::RetrieveAppToken(*s, id, withSalt, t);
    }
};

TEST_F(AppTokenStoreTest, SaveRetrieveReplaceRemove) {
    SwTpm tpm;
    // With no record in the file, a lookup succeeds and empties the output, which "junk" makes
    // visible. Once a record exists, a missing id gives -37 instead.
    std::string got = "junk";
    ASSERT_EQ(retrieve(got, salt), 0);
    EXPECT_EQ(got, "");
    EXPECT_NE(log().find("No Blob Found!"), std::string::npos);
    ASSERT_EQ(save(token), 0);
    std::string file = root.readFile("/opt/kavri/vital/AppToken.dat");
    ASSERT_EQ(file.size(), 770u);
    EXPECT_EQ(file.substr(0, 14), "DUN_VNIC_HDR01");
    EXPECT_EQ(file.substr(758), "DUN_VNIC_TRL");
    EXPECT_EQ(file.substr(78, 36), id);
    // The id is kept in clear text at 78, and the token follows it at 78 + 36 = 114.
    EXPECT_NE(file.substr(114, 32), token); // stored encrypted
    struct stat st;
    ASSERT_EQ(stat(vital.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(retrieve(got, salt), 0);
    EXPECT_EQ(got, token);
    // Another salt decrypts to other bytes: the store cannot tell.
    ASSERT_EQ(retrieve(got, std::string(72, 't')), 0);
    EXPECT_EQ(got.size(), 32u);
    EXPECT_NE(got, token);
    const std::string second = "ffffffffffffffffffffffffffffffff";
    ASSERT_EQ(save(second), 0);
    file = root.readFile("/opt/kavri/vital/AppToken.dat");
    // The second slot would start at 78 + 68 = 146. It is still empty, so saving the same id again
    // replaced its token and did not take another slot.
    EXPECT_EQ(file.substr(146, 36), std::string(36, '\0')); // still one slot
    ASSERT_EQ(retrieve(got, salt), 0);
    EXPECT_EQ(got, second);
    EXPECT_EQ(save("short"), -17);
    // The refused token leaves the file unchanged byte for byte, including the IV.
    EXPECT_EQ(root.readFile("/opt/kavri/vital/AppToken.dat"), file);
    std::vector<std::string> ids;
    auto s = CreateTPMUtility();
    ASSERT_EQ(TPMRequestHandler::GetAppIdsInBlob(*s, id, ids), 0);
    EXPECT_EQ(ids, std::vector<std::string>{id});
    ASSERT_EQ(TPMRequestHandler::RemoveAppToken(*s, id), 0);
    EXPECT_EQ(retrieve(got, salt), -37);
    // Removing an id that is already gone succeeds too and just leaves a note in the log, so
    // callers may repeat a removal.
    ASSERT_EQ(TPMRequestHandler::RemoveAppToken(*s, id), 0);
    EXPECT_NE(log().find("App Id not present in Blob"), std::string::npos);
    // No token or salt ever reaches the log.
    EXPECT_EQ(log().find(token), std::string::npos);
    EXPECT_EQ(log().find(second), std::string::npos);
    EXPECT_EQ(log().find(salt), std::string::npos);
    EXPECT_EQ(log().find(id), std::string::npos);
}

// The first save has to make a record before it can fill a slot. When the token is refused, that
// new record must not reach the file, which stays empty.
TEST_F(AppTokenStoreTest, WrongSizeTokenLeavesANewRecordUnwritten) {
    SwTpm tpm;
    EXPECT_EQ(save("short"), -17);
    EXPECT_EQ(save(token + "x"), -17);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/AppToken.dat"), "");
}

TEST_F(AppTokenStoreTest, UnreachableTpmFailsOnlyTheFirstSave) {
    // Nothing is expected to answer on port 1, so the connection to the TPM fails. Making a new
    // record needs the TPM, and the save ends with -35 and an empty file.
    const testsupport::ScopedEnv tcti("KAVRI_TEST_TPM_TCTI", "swtpm:host=127.0.0.1,port=1");
    EXPECT_EQ(save(token), -35);
    EXPECT_NE(log().find("TPM_ConnectTPMFailed"), std::string::npos);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/AppToken.dat"), "");
    {
        SwTpm tpm;
        ASSERT_EQ(save(token), 0);
    }
    // Points the variable at the dead port again after the block with the working TPM. Saving,
    // reading, listing and removing now succeed without one, because the record already exists.
    tcti.set("swtpm:host=127.0.0.1,port=1");
    std::string got;
    EXPECT_EQ(save(token), 0);
    EXPECT_EQ(retrieve(got, salt), 0);
    EXPECT_EQ(got, token);
    std::vector<std::string> ids;
    auto s = CreateTPMUtility();
    EXPECT_EQ(TPMRequestHandler::GetAppIdsInBlob(*s, id, ids), 0);
    EXPECT_EQ(TPMRequestHandler::RemoveAppToken(*s, id), 0);
}

// Two groups of failures are told apart here: -56 when the file cannot be located or opened under
// the store's rules, and -42 when it was read but its content is not a valid record.
TEST_F(AppTokenStoreTest, VitalFileProblems) {
    std::string got;
    auto s = CreateTPMUtility();
    // An id that maps to no vital folder.
    EXPECT_EQ(TPMRequestHandler::RetrieveAppToken(*s, idN(1), salt, got), -56);
    EXPECT_NE(log().find("Vital Path Mapping Not Found for hostApp"), std::string::npos);
    EXPECT_NE(log().find("FilePath is empty"), std::string::npos);
    // A stored record that is too long, or damaged.
    root.writeFile("/opt/kavri/vital/AppToken.dat", std::string(1025, 'x'), 0600);
    EXPECT_EQ(retrieve(got, salt), -42);
    root.writeFile("/opt/kavri/vital/AppToken.dat", std::string(770, 'x'), 0600);
    EXPECT_EQ(retrieve(got, salt), -42);
    // A file open to others is refused, and so is a missing one.
    root.writeFile("/opt/kavri/vital/AppToken.dat", "", 0644);
    // Set once more with chmod, whose result does not depend on the umask, so the file really is
    // readable by others.
    chmod(vital.c_str(), 0644);
    EXPECT_EQ(retrieve(got, salt), -56);
    chmod(vital.c_str(), 0600);
    // The file's own mode is right again at this point, so this refusal comes from the folder's
    // mode alone.
    chmod(root.at("/opt/kavri/vital").c_str(), 0755);
    EXPECT_EQ(retrieve(got, salt), -56);
    chmod(root.at("/opt/kavri/vital").c_str(), 0700);
    // Same file, both modes restored: the call succeeds, which shows that the two refusals before
    // it came from the modes and not from the content.
    EXPECT_EQ(retrieve(got, salt), 0);
    unlink(vital.c_str());
    EXPECT_EQ(retrieve(got, salt), -56);
    // A save does not create a missing file. The file has to be there beforehand, even if empty.
    EXPECT_EQ(save(token), -56);
    EXPECT_FALSE(root.exists("/opt/kavri/vital/AppToken.dat"));
}

} // namespace

namespace {

// Names that start with a dot are not counted, which leaves out the entries for the folder itself
// and its parent. A folder that cannot be opened counts as 0.
size_t GetFileListOf(const std::string &dir) {
    size_t n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        n += e->d_name[0] != '.';
    if (d)
        closedir(d);
    return n;
}

// Changing just the first eight characters gives a different id that still maps to this program's
// vital folder, so several applications can share one record.
std::string sameFolderId(int n) {
    std::string id = HostApplicationId();
    char head[9];
    std::snprintf(head, sizeof head, "%08d", n);
    return std::string(head) + id.substr(8);
}

TEST_F(AppTokenStoreTest, FreshIvWhenNoOtherTokenDependsOnIt) {
    {
        SwTpm tpm;
        ASSERT_EQ(save(token), 0);
    }
    const std::string first = root.readFile("/opt/kavri/vital/AppToken.dat");
    ASSERT_EQ(save(token), 0); // no TPM needed any more
    const std::string second = root.readFile("/opt/kavri/vital/AppToken.dat");
    EXPECT_NE(first.substr(30, 16), second.substr(30, 16));   // new IV
    EXPECT_EQ(first.substr(46, 32), second.substr(46, 32));   // same key
    EXPECT_NE(first.substr(114, 32), second.substr(114, 32)); // so the same token encrypts differently
    std::string got;
    ASSERT_EQ(retrieve(got, salt), 0);
    EXPECT_EQ(got, token);
    // Another application's token depends on the IV: it stays.
    auto s = CreateTPMUtility();
    // The record has one IV for all slots. Changing it would make this second token unreadable,
    // and a save for the first id is not given the other salt with which to encrypt it anew.
    ASSERT_EQ(TPMRequestHandler::SaveAppToken(*s, sameFolderId(1), std::string(32, 'o'), "other salt"), 0);
    const std::string third = root.readFile("/opt/kavri/vital/AppToken.dat");
    ASSERT_EQ(save(token), 0);
    // Compared with the copy taken after the other id was saved, since that copy holds the IV its
    // token depends on.
    EXPECT_EQ(root.readFile("/opt/kavri/vital/AppToken.dat").substr(30, 16), third.substr(30, 16));
    std::string other;
    ASSERT_EQ(TPMRequestHandler::RetrieveAppToken(*s, sameFolderId(1), "other salt", other), 0);
    EXPECT_EQ(other, std::string(32, 'o'));
}

// Three processes save 15 times each into different slots of one record. Every save reads the
// whole record and writes it back, so without a lock around both steps one process could overwrite
// another's slot with an older copy.
TEST_F(AppTokenStoreTest, ConcurrentSavesLoseNothing) {
    {
        SwTpm tpm;
        // Makes the record while a TPM is there; the children then need none.
        ASSERT_EQ(save(token), 0);
    }
    std::vector<pid_t> children;
    for (int child = 0; child < 3; ++child) {
        pid_t pid = fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < 15; ++i) {
                auto s = CreateTPMUtility();
                bad +=
                    TPMRequestHandler::SaveAppToken(*s, sameFolderId(child + 1), std::string(32, 'a' + i), salt) != 0;
            }
            // The exit status carries the number of failed saves, at most 15. _exit also ends the
            // child without running the fixture's destructors, which belong to the parent.
            _exit(bad);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> ids;
    auto s = CreateTPMUtility();
    ASSERT_EQ(TPMRequestHandler::GetAppIdsInBlob(*s, id, ids), 0);
    // The parent's id and one for each of the three children.
    EXPECT_EQ(ids.size(), 4u);
    for (int child = 0; child < 3; ++child) {
        std::string got;
        ASSERT_EQ(TPMRequestHandler::RetrieveAppToken(*s, sameFolderId(child + 1), salt, got), 0);
        // The last round has i = 14, so each child's final token is made of the letter 'o'.
        EXPECT_EQ(got, std::string(32, 'a' + 14));
    }
    std::string mine;
    ASSERT_EQ(retrieve(mine, salt), 0);
    EXPECT_EQ(mine, token);
    // No temporary file is left behind: the record and the store's lock file.
    EXPECT_EQ(GetFileListOf(root.at("/opt/kavri/vital")), 2u);
    EXPECT_TRUE(root.exists("/opt/kavri/vital/AppToken.lock"));
}

// Runs `op` in a child and answers its exit status once it has ended, or -1
// when it had not ended after a minute (it is killed then).
int inBoundedChild(const std::function<int()> &op) {
    // A separate process can be killed if the operation hangs, which a thread could not. The
    // operation works on a copy of the memory, so the parent sees its exit status and its changes
    // to files, but no changed variables.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(op());
    int status = 0;
    if (!testsupport::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // Death by a signal is reported as 128 plus its number, for example 139 for signal 11, so a
    // crash cannot pass for the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Another user who kept a descriptor of the vital folder from when it could
// be read, and locks it, holds up no operation of the store.
TEST_F(AppTokenStoreTest, AnotherUsersHoldOfTheVitalFolderHoldsUpNothing) {
    {
        SwTpm tpm;
        ASSERT_EQ(save(token), 0);
    }
    // The folder is opened up just long enough for the other user to get a descriptor. Permissions
    // are checked at opening, so the descriptor stays valid after the mode goes back to 0700.
    chmod(root.at("/opt/kavri/vital").c_str(), 0755);
    const pid_t holder = testsupport::holdReadOnlyAs(root.at("/opt/kavri/vital"), 65534);
    ASSERT_GT(holder, 0);
    chmod(root.at("/opt/kavri/vital").c_str(), 0700);
    // The order matters, because the children share the record file: retrieve and list need the
    // token that remove takes away, so remove comes last.
    const struct {
        const char *name;
        std::function<int()> op;
    } ops[] = {
        {"save", [this] { return save(token) == 0 ? 0 : 1; }},
        {"retrieve",
         [this] {
             std::string got;
             return retrieve(got, salt) == 0 && got == token ? 0 : 1;
         }},
        {"list",
         [this] {
             std::vector<std::string> ids;
             auto st = CreateTPMUtility();
             return TPMRequestHandler::GetAppIdsInBlob(*st, id, ids) == 0 && ids.size() == 1 ? 0 : 1;
         }},
        {"remove",
         [this] {
             auto st = CreateTPMUtility();
             return TPMRequestHandler::RemoveAppToken(*st, id) == 0 ? 0 : 1;
         }},
    };
    for (const auto &o : ops)
        EXPECT_EQ(inBoundedChild(o.op), 0) << o.name;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

std::string s_said;
std::atomic<bool> s_saidOnce{false};
// Keeps the first line and ignores later ones. The text is stored before the flag is set, so a
// thread that sees the flag can rely on the text being complete.
void keepSaid(const std::string &line) {
    if (!s_saidOnce) {
        s_said = line + "\n";
        s_saidOnce = true;
    }
}

// The store's lock, held by another process of the tool: an operation waits
// for it, says which process holds it, and ends at a stop with the vital
// file's open failure, nothing read or written.
TEST_F(AppTokenStoreTest, AWaitForTheStoresLockNamesItsHolderAndEndsAtAStop) {
    {
        SwTpm tpm;
        ASSERT_EQ(save(token), 0);
    }
    const std::string before = root.readFile("/opt/kavri/vital/AppToken.dat");
    const pid_t holder = testsupport::holdLockFile(root.at("/opt/kavri/vital/AppToken.lock"));
    ASSERT_GT(holder, 0);
    const std::string said = "waiting for AppToken.lock, held by process " + std::to_string(holder) + "\n";
    // The reporter, the stop request and the two statics change just the child's copy, so the test
    // process itself is not told to stop.
    EXPECT_EQ(inBoundedChild([&] {
                  kavri::platform::setWaitReporter(&keepSaid);
                  // The stop is requested only after the wait has been reported, so it arrives
                  // during the wait and not before it. If no line were ever reported, this loop
                  // would not end, and the child would be killed after a minute and answer -1.
                  std::thread stop([] {
                      while (!s_saidOnce)
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      kavri::platform::requestStop();
                  });
                  const int rc = save(std::string(32, 'n'));
                  stop.join();
                  return rc == -59 && s_said == said ? 0 : 1;
              }),
              0);
    // The holder is killed only after the child has ended, so the save cannot have finished
    // because the lock came free.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/AppToken.dat"), before);
    EXPECT_NE(log().find("The lock file of the vital folder was not taken: the process is stopping"), std::string::npos)
        << log();
}

} // namespace
