/*
 * Checks System and FileIO with test functions placed behind System: one records what would go to
 * the system log, the other answers driver requests by reading their bytes at fixed offsets. Both
 * are set through static calls and leave their results in vectors shared by this file, so a test
 * sets its function, acts, and takes it off again. The host facts are compared with uname, and the
 * file calls work in a temporary folder.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/utsname.h>
#include <syslog.h>
#include <vector>

#include "FileIO/LibStdC/FileIOLibStdC.h"
#include "System.h"
#include "TempRoot.h"
#include "ScopedEnv.h"

namespace {
std::vector<std::pair<int, std::string>> logged;
void captureLog(int priority, const char *ident, const char *message) {
    logged.push_back({priority, std::string(ident) + ":" + message});
}

std::vector<unsigned char> lastRequest;
// The controller number is read at offset 4 and the pointer to the data at 32. A controller other
// than 0 gets error 3 before the data is touched. Neither string is copied with a terminating
// zero, so the caller's block must already hold one after it.
U32 fakeLibrary(void *request) {
    unsigned char *r = static_cast<unsigned char *>(request);
    lastRequest.assign(r, r + 40);
    U32 ctrl;
    std::memcpy(&ctrl, r + 4, sizeof ctrl);
    if (ctrl != 0)
        return 3;
    unsigned char *data;
    std::memcpy(&data, r + 32, sizeof data);
    std::memcpy(data + 40, "drvname", 7);
    std::memcpy(data + 60, "07.727.03.00", 12);
    return 0;
}
} // namespace

TEST(HostAbstraction, SysLogPriorities) {
    System::setSysLogWriter(captureLog);
    logged.clear();
    System *s = System::getInstance();
    // 3 and 4 both map to LOG_EMERG, and the values outside 0 to 4 fall back to LOG_WARNING.
    int priorities[] = {0, 1, 2, 3, 4, 5, -1};
    for (int p : priorities)
        s->writeLog(p, 99, "text %s");
    // Taken off before the first ASSERT, which on failure would leave the test with the capture
    // still set.
    System::setSysLogWriter(nullptr);
    ASSERT_EQ(logged.size(), 7u);
    int expected[] = {LOG_INFO, LOG_WARNING, LOG_CRIT, LOG_EMERG, LOG_EMERG, LOG_WARNING, LOG_WARNING};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(logged[i].first, expected[i]) << i;
        EXPECT_EQ(logged[i].second, "TZ_MONITOR:text %s");
    }
}

TEST(HostAbstraction, HostFacts) {
    System *s = System::getInstance();
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    char os[256] = "Unknown";
    EXPECT_EQ(s->getOSVersion(os), 0u);
    EXPECT_EQ(std::string(os), std::string(u.sysname) + " " + u.release);
    char host[256] = "";
    EXPECT_EQ(s->getHostName(host), 0u);
    EXPECT_STREQ(host, u.nodename);
    EXPECT_EQ(s->getExecutablePathName("anything"), "/usr/bin");
    {
        const testsupport::ScopedEnv variable("KLV_SYSTEM_TEST_VAR", "v1");
        EXPECT_EQ(s->getEnv("KLV_SYSTEM_TEST_VAR"), "v1");
    }
    EXPECT_EQ(s->getEnv("KLV_SYSTEM_TEST_VAR"), "");
    in_addr a;
    // Zeroed first, so the check below shows that the call filled it in.
    a.s_addr = 0;
    EXPECT_EQ(s->getMyIpAddress(&a), 0);
    EXPECT_NE(a.s_addr, 0u);
}

TEST(HostAbstraction, DriverQueries) {
    System *s = System::getInstance();
    char buf[100] = {0};
    System::setRaidLibCommand(nullptr);
    EXPECT_EQ(s->getDriverName(buf, 0), 0);
    EXPECT_STREQ(buf, "");
    System::setRaidLibCommand(fakeLibrary);
    EXPECT_EQ(s->getDriverName(buf, 0), 0);
    EXPECT_STREQ(buf, "drvname");
    ASSERT_EQ(lastRequest.size(), 40u);
    EXPECT_EQ(lastRequest[0], 1);
    EXPECT_EQ(lastRequest[1], 19);
    U32 size;
    std::memcpy(&size, &lastRequest[28], sizeof size);
    // The block has room for both strings: the version, the later one, starts at 60 and ends at
    // 72.
    EXPECT_EQ(size, 112u);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(s->getDriverVersion(buf, 0), 0);
    EXPECT_STREQ(buf, "07.727.03.00");
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(s->getDriverName(buf, 1), 3);
    EXPECT_STREQ(buf, "");
    System::setRaidLibCommand(nullptr);
}

TEST(FileAccess, StdioForwarding) {
    testsupport::TempRoot root;
    FileIO *io = FileIO::getInstance();
    EXPECT_EQ(io, FileIO::getInstance());
    EXPECT_EQ(io->fopen(root.at("/missing").c_str(), "r"), nullptr);
    EXPECT_EQ(io->fclose(nullptr), 0u);
    int unused = 0;
    EXPECT_EQ(io->fscanf(nullptr, "%d", &unused), 0);
    EXPECT_EQ(io->fgets(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(io->fprintf(nullptr, "%s", "x"), 0);

    std::string path = root.at("/f.txt");
    FileHandle *f = io->fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    // "12 abc\n" is 2 + 1 + 3 + 1 = 7 characters, which is also the end position that ftell gives
    // below.
    EXPECT_EQ(io->fprintf(f, "%d %s\n", 12, "abc"), 7);
    EXPECT_EQ(io->fseek(f, 0, FileIO::FILE_IO_SEEK_END), 0u);
    EXPECT_EQ(io->ftell(f), 7);
    EXPECT_EQ(io->fseek(f, 0, 2), 0u);
    EXPECT_EQ(io->ftell(f), 7);
    // C requires a reposition or a flush between writing to a stream and reading from it; this
    // seek also goes back to the start.
    EXPECT_EQ(io->fseek(f, 0, FileIO::FILE_IO_SEEK_SET), 0u);
    int n = 0;
    char word[8] = {0};
    EXPECT_EQ(io->fscanf(f, "%d %7s", &n, word), 2);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(word, "abc");
    io->fseek(f, 0, 0);
    char line[16];
    EXPECT_NE(io->fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "12 abc\n");
    EXPECT_EQ(io->fgets(line, sizeof line, f), nullptr);
    EXPECT_NE(io->feof(f), 0);
    EXPECT_EQ(io->ferror(f), 0);
    EXPECT_EQ(io->fclose(f), 0u);
    EXPECT_EQ(io->rename(path.c_str(), root.at("/g.txt").c_str()), 0);
    EXPECT_EQ(io->remove(root.at("/g.txt").c_str()), 0);
    EXPECT_NE(io->remove(root.at("/g.txt").c_str()), 0);
}
