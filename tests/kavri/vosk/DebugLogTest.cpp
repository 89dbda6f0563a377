#include "DebugLog.h"
#include "TempRoot.h"

#include "../TextLines.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using kavritest::splitLines;
using testsupport::TempRoot;

namespace {

// Strips the time stamp "YYYY/MM/DD hh:mm:ss.mmm " of a log line.
std::string body(const std::string &line) {
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    return std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
}

struct LogEnv {
    LogEnv(const char *log, const char *level) {
        if (log)
            setenv("DUNMARDEBUGLOG", log, 1);
        else
            unsetenv("DUNMARDEBUGLOG");
        if (level)
            setenv("DUNMARDEBUGLEVEL", level, 1);
        else
            unsetenv("DUNMARDEBUGLEVEL");
    }
    ~LogEnv() {
        DebugLogReset();
        unsetenv("DUNMARDEBUGLOG");
        unsetenv("DUNMARDEBUGLEVEL");
    }
};

} // namespace

TEST(ResultCodes, EveryTextIsExact) {
    const std::vector<std::string> texts = {"No error.",
                                            "General failure.",
                                            "Invalid parameter.",
                                            "Invalid data format.",
                                            "Request is not supported.",
                                            "Driver is not installed.",
                                            "Server name is invalid.",
                                            "Can't connect to remote server.",
                                            "Access denied.",
                                            "Must use certificate credentials.",
                                            "Must use Smart Card credentials.",
                                            "Not connected.",
                                            "HTTP server returned error status.",
                                            "I/O error.",
                                            "Missing parameter.",
                                            "Conflicting options were specified.",
                                            "Invalid data.",
                                            "Invalid size.",
                                            "Buffer too small.",
                                            "Invalid algorithm.",
                                            "Invalid operation.",
                                            "Incorrect GCM tag.",
                                            "Incorrect signature.",
                                            "Incorrect password.",
                                            "Public and private keys doesn't match.",
                                            "Self-signed certificates can't be validated.",
                                            "Default certificates can't be validated.",
                                            "Can't validate certificate CA chain.",
                                            "Certificate has expired.",
                                            "Certificate has been revoked.",
                                            "Operation timed out.",
                                            "Canceled by user.",
                                            "Private key isn't available.",
                                            "Not found.",
                                            "End of file.",
                                            "Exception Caught.",
                                            "EncryptDecrypt Method Failed.",
                                            "AppId Not Found In Blob",
                                            "TPM NV_Define API Failed.",
                                            "TPM NV_Write API Failed.",
                                            "TPM GetCapability API Failed.",
                                            "Type Casting Failed",
                                            "Parse NV Blob Failed",
                                            "TPM No Free NV Slot left between NV_BEGIN and NV_END.",
                                            "TPM System IAK ReadPublic API Failed.",
                                            "TPM Sign API Failed.",
                                            "Encode to Base 64 failed.",
                                            "No free slot in Blob.",
                                            "TPM NV_READ API Failed.",
                                            "TPM HASH API Failed.",
                                            "VNIC Connect Failure, Enable VNIC and restart Server.",
                                            "Init Blob creation Failed.",
                                            "TPM Connect API Failed.",
                                            "AppId Present in TPM",
                                            "AppId Present in ZUV",
                                            "AppId already Registered",
                                            "Invalid Vital File Path.",
                                            "Vital File Read Failed.",
                                            "Vital File Write Failed.",
                                            "Vital File Open Failed.",
                                            "User with Insufficient Privileges."};
    ASSERT_EQ(texts.size(), 61u);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(GetResultCodeText(-(int)i), texts[i]) << "code -" << i;
    EXPECT_STREQ(GetResultCodeText(-61), "UNKNOWN");
    EXPECT_STREQ(GetResultCodeText(1), "UNKNOWN");
    EXPECT_STREQ(GetResultCodeText(QARNSRV_RC_InsufficientPrivileges), "User with Insufficient Privileges.");
}

TEST(DebugLog, BannerLineAndHexDumpFormats) {
    TempRoot root;
    const std::string path = root.at("/var/log/lib.log");
    root.mkdirs("/var/log");
    LogEnv env(nullptr, nullptr);
    DebugLogInit(nullptr, path.c_str(), "Test Title");
    ASSERT_TRUE(IsDebugLevelEnabled(DBG_SPEW));
    DebugPrint("hello %d\n", 42);
    const unsigned char three[] = {0x61, 0x62, 0x63};
    DebugHexDump(three, sizeof three);
    unsigned char seventeen[17];
    for (int i = 0; i < 17; ++i)
        seventeen[i] = (unsigned char)(0x30 + i);
    seventeen[3] = 0x01;
    DebugHexDump(seventeen, sizeof seventeen);
    DebugLogReset();

    const auto lines = splitLines(root.readFile("/var/log/lib.log"));
    ASSERT_GE(lines.size(), 13u);
    const std::string dashes(79, '-');
    EXPECT_EQ(lines[0], dashes);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "\t\tTest Title - Libqarnsrv Version 3.2.0");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\t\t\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4})")))
        << lines[4];
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], dashes);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(body(lines[8]), "hello 42");
    std::string abc = "0000:  61 62 63";
    for (int i = 0; i < 13; ++i)
        abc += "   ";
    abc += "  abc" + std::string(13, ' ');
    EXPECT_EQ(body(lines[9]), abc);
    EXPECT_EQ(body(lines[10]), "0000:  30 31 32 01 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F  012.456789:;<=>?");
    EXPECT_EQ(body(lines[11]), "0010:  40" + std::string(15 * 3, ' ') + "  @" + std::string(15, ' '));
    // The reset writes one newline before closing.
    EXPECT_EQ(lines[12], "");
}

TEST(DebugLog, LevelVariable) {
    struct Case {
        const char *value;
        int level;
    };
    const Case cases[] = {{"w", 4},      {"E", 2},  {"t", 6},        {"I", 8},      {"s", 10},
                          {"12abc", 12}, {"20", 4}, {"Warning", 15}, {nullptr, 15}, {"x", 15}};
    TempRoot root;
    const std::string path = root.at("/l.log");
    for (const auto &c : cases) {
        LogEnv env(nullptr, c.value);
        DebugLogInit(nullptr, path.c_str(), nullptr);
        // The configured level is the largest enabled one.
        int level = 0;
        for (int l = 0; l <= 15; ++l)
            if (IsDebugLevelEnabled((uint32_t)l))
                level = l;
        EXPECT_EQ(level, c.level) << (c.value ? c.value : "(unset)");
    }
}

TEST(DebugLog, NullLogNameKeepsTheLogOff) {
    for (const char *off : {"NULL", "none", "Nul", "/dev/null"}) {
        LogEnv env(off, nullptr);
        DebugLogInit(nullptr, nullptr, nullptr);
        EXPECT_FALSE(IsDebugLevelEnabled(DBG_ERROR)) << off;
    }
    // Under a test root the null device is told as the host names it, also
    // given inside the root.
    TempRoot root;
    for (const std::string &off : {std::string("/dev/null"), root.at("/dev/null")}) {
        LogEnv env(off.c_str(), nullptr);
        DebugLogInit(nullptr, nullptr, nullptr);
        EXPECT_FALSE(IsDebugLevelEnabled(DBG_ERROR)) << off;
    }
}

TEST(DebugLog, PrefixTagOnlyOnTheDefaultPath) {
    TempRoot root;
    LogEnv env(nullptr, nullptr);
    // The default path lies in the test root's /tmp.
    root.mkdirs("/tmp");
    DebugLogInit("ZZ", nullptr, nullptr);
    DebugPrint("tagged\n");
    DebugLogReset();
    auto lines = splitLines(root.readFile("/tmp/server.debug.log"));
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(body(lines[8]), "<ZZ> tagged");

    const std::string other = root.at("/other.log");
    DebugLogInit("ZZ", other.c_str(), nullptr);
    DebugPrint("plain\n");
    DebugLogReset();
    lines = splitLines(root.readFile("/other.log"));
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(body(lines[8]), "plain");
}

TEST(DebugLog, LongLinesAreCutAt1022Characters) {
    TempRoot root;
    LogEnv env(nullptr, nullptr);
    const std::string path = root.at("/long.log");
    DebugLogInit(nullptr, path.c_str(), nullptr);
    DebugPrint("%s\n", std::string(2000, 'x').c_str());
    DebugLogReset();
    const auto lines = splitLines(root.readFile("/long.log"));
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(body(lines[8]), std::string(1022, 'x'));
}

TEST(DebugLog, LogFileIsPrivateAndLinksAreNotFollowed) {
    TempRoot root;
    LogEnv env(nullptr, nullptr);
    root.mkdirs("/tmp");
    DebugLogInit(nullptr, nullptr, nullptr);
    DebugPrint("x\n");
    DebugLogReset();
    struct stat st;
    ASSERT_EQ(::stat(root.at("/tmp/server.debug.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted at the log's name is not written through.
    ::unlink(root.at("/tmp/server.debug.log").c_str());
    root.writeFile("/victim", "keep");
    ASSERT_EQ(::symlink(root.at("/victim").c_str(), root.at("/tmp/server.debug.log").c_str()), 0);
    testing::internal::CaptureStderr();
    DebugLogInit(nullptr, nullptr, nullptr);
    DebugPrint("y\n");
    DebugLogReset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(root.readFile("/victim"), "keep");
    EXPECT_EQ(err, "Failed to open log file: /tmp/server.debug.log\n");
}

TEST(DebugLog, SetLevelPerModule) {
    LogEnv env(nullptr, nullptr);
    TempRoot root;
    const std::string path = root.at("/m.log");
    DebugLogInit(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(DebugLogSetLevel(0x0300, 0x14), 15);
    EXPECT_TRUE(IsDebugLevelEnabled(0x0304));
    EXPECT_FALSE(IsDebugLevelEnabled(0x0305));
    EXPECT_TRUE(IsDebugLevelEnabled(0x0005));
    EXPECT_EQ(DebugLogSetLevel(-1, 2), 0);
    EXPECT_FALSE(IsDebugLevelEnabled(0x0004));
    EXPECT_EQ(DebugLogSetLevel(0x0300, 15), 2);
}

TEST(Allocation, Wrappers) {
    void *p = qarnsrv::Calloc(4, 4);
    EXPECT_EQ(static_cast<unsigned char *>(p)[15], 0);
    p = qarnsrv::Realloc(p, 64);
    qarnsrv::Free(p);
    qarnsrv::Free(nullptr);
}
