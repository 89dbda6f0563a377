#include "TempRoot.h"
#include "TestPki.h"
#include "Crypto.h"
#include "Vosk.h"
#include "redfish/CredentialSources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using testsupport::TempRoot;

namespace {

std::string take(char *p) {
    std::string s = p ? p : "(null)";
    std::free(p);
    return s;
}

TEST(Base64Test, EncodeDecode) {
    EXPECT_EQ(take(Base64Encode("abc", 3, "Basic ")), "Basic YWJj");
    EXPECT_EQ(take(Base64Encode("ab", 2, nullptr)), "YWI=");
    EXPECT_EQ(take(Base64Encode("a", 1, nullptr)), "YQ==");
    EXPECT_EQ(Base64Encode("a", 0, "x"), nullptr);
    struct Case {
        const char *text;
        const char *decoded; // null: invalid
    } cases[] = {{"YWJj", "abc"},    {"YWI=", "ab"},     {"YW\r\nJj", "abc"}, {"YWJj  \nYWJj", "abcabc"},
                 {"YW Jj", nullptr}, {"YQ===", nullptr}, {"YQ==YQ", nullptr}, {"Y*Jj", nullptr},
                 {"", nullptr},      {"YWJj  ", "abc"},  {"YW\rJj", nullptr}};
    for (const auto &c : cases) {
        size_t n = 0;
        unsigned char *d = (unsigned char *)Base64Decode(c.text, std::strlen(c.text), &n);
        if (!c.decoded) {
            EXPECT_EQ(d, nullptr) << c.text;
        } else {
            ASSERT_NE(d, nullptr) << c.text;
            EXPECT_EQ(std::string((char *)d, n), c.decoded) << c.text;
        }
        std::free(d);
    }
    size_t need = 0;
    EXPECT_FALSE(Base64DecodeBuffer(nullptr, 0, &need, "YWJj", 4));
    EXPECT_EQ(need, 3u);
    // A buffer of the decoded size or more takes the bytes.
    for (const size_t size : {size_t{2}, size_t{3}, size_t{4}}) {
        char buffer[4] = {0};
        need = 0;
        const bool fits = Base64DecodeBuffer(buffer, size, &need, "YWJj", 4);
        EXPECT_EQ(fits, size >= 3) << size;
        EXPECT_EQ(need, 3u) << size;
        EXPECT_EQ(std::string(buffer, fits ? need : 0), fits ? "abc" : "") << size;
    }
    char room[4] = {0};
    ASSERT_TRUE(Base64DecodeBuffer(room, sizeof room, &need, "YW\r\nJj", 6));
    EXPECT_EQ(std::string(room, need), "abc");
    EXPECT_FALSE(Base64DecodeBuffer(room, sizeof room, &need, "Y*Jj", 4));
}

TEST(ObscureTest, MaskedFormRoundTripsAndRejectsChanges) {
    char *a = ObscureString("secret");
    char *b = ObscureString("secret");
    ASSERT_NE(a, nullptr);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(take(UnobscureString(a)), "secret");
    EXPECT_EQ(take(UnobscureString(b)), "secret");
    EXPECT_EQ(ObscureString(""), nullptr);
    // Alter one decoded byte at a time: every change is refused.
    size_t n = 0;
    unsigned char *block = (unsigned char *)Base64Decode(a, std::strlen(a), &n);
    for (size_t i = 0; i < n; ++i) {
        block[i] ^= 0x01;
        char *text = Base64Encode(block, n, nullptr);
        EXPECT_EQ(UnobscureString(text), nullptr) << i;
        std::free(text);
        block[i] ^= 0x01;
    }
    std::free(block);
    EXPECT_EQ(UnobscureString("YWJj"), nullptr); // shorter than a block
    EXPECT_EQ(UnobscureString("not base64!"), nullptr);
    WipeAndFree(a);
    WipeAndFree(b);
    WipeAndFree(nullptr);
}

TEST(CredentialsFileTest, SaveLoadRoundTrip) {
    TempRoot root;
    const std::string path = root.at("/creds");
    CREDENTIALS in{};
    in.CredentialType = CRED_USER_PASSWORD;
    in.pszUserName = const_cast<char *>("admin");
    in.pszPassword = const_cast<char *>("pa ss=word");
    ASSERT_EQ(SaveCredentialsToFile(&in, path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = root.readFile("/creds");
    EXPECT_EQ(text.rfind("# Management processor credentials\ncredfmt=encoded\nuser=", 0), 0u);
    EXPECT_EQ(text.find("admin"), std::string::npos);
    EXPECT_EQ(text.find("pa ss"), std::string::npos);
    CREDENTIALS out{};
    ASSERT_EQ(LoadCredentialsFromFile(&out, path.c_str()), 0);
    EXPECT_EQ(out.CredentialType, CRED_USER_PASSWORD_ENCODED);
    CREDENTIAL_CONTEXT ctx{};
    ASSERT_EQ(ProcessCredentials(&out, &ctx), 0);
    EXPECT_EQ(ctx.kind, 5);
    EXPECT_EQ(take(UnobscureString(ctx.userName)), "admin");
    EXPECT_EQ(take(UnobscureString(ctx.password)), "pa ss=word");
    FreeCredentials(&ctx);
    FreeCredentials(&out);
    EXPECT_EQ(out.pszUserName, nullptr);
    CREDENTIALS other{};
    other.CredentialType = CRED_SESSION_TOKEN;
    EXPECT_EQ(SaveCredentialsToFile(&other, path.c_str()), -16);
}

// The channel library's wrappers answer channel codes.
TEST(CredentialsFileTest, ChannelWrappersTranslateTheirResults) {
    TempRoot root;
    const std::string path = root.at("/creds");
    CREDENTIALS in{};
    in.CredentialType = CRED_USER_PASSWORD;
    in.pszUserName = const_cast<char *>("admin");
    in.pszPassword = const_cast<char *>("pw");
    ASSERT_EQ(VoskSaveCredentials(&in, path.c_str()), VOSKERR_Success);
    CREDENTIALS out{};
    ASSERT_EQ(VoskLoadCredentials(&out, path.c_str()), VOSKERR_Success);
    EXPECT_EQ(out.CredentialType, CRED_USER_PASSWORD_ENCODED);
    EXPECT_NE(out.pszUserName, nullptr);
    VoskFreeCredentials(&out);
    EXPECT_EQ(out.pszUserName, nullptr);
    EXPECT_EQ(out.pszPassword, nullptr);
    // Invalid data (-16) is 71, any other failure (-1) is 5.
    CREDENTIALS token{};
    token.CredentialType = CRED_SESSION_TOKEN;
    EXPECT_EQ(VoskSaveCredentials(&token, path.c_str()), VOSKERR_Protocol);
    root.writeFile("/half", "user=admin\n");
    EXPECT_EQ(VoskLoadCredentials(&out, root.at("/half").c_str()), VOSKERR_Protocol);
    EXPECT_EQ(VoskLoadCredentials(&out, root.at("/missing").c_str()), VOSKERR_GeneralFailure);
}

TEST(CredentialsFileTest, FileDirectives) {
    TempRoot root;
    CREDENTIALS out{};
    root.writeFile("/a",
                   "  # comment\n; also\ncredfmt = ENCODED\n  USER  =  admin \nbogus=1\nnoequals\npassword=x y\n");
    ASSERT_EQ(LoadCredentialsFromFile(&out, root.at("/a").c_str()), 0);
    EXPECT_EQ(out.CredentialType, CRED_USER_PASSWORD_ENCODED);
    EXPECT_STREQ(out.pszUserName, "admin");
    EXPECT_STREQ(out.pszPassword, "x y");
    FreeCredentials(&out);
    root.writeFile("/b", "user=admin\n");
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/b").c_str()), -16);
    EXPECT_EQ(out.CredentialType, 0);
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/missing").c_str()), -1);
    // An obscured value that was altered in the file is refused when used.
    CREDENTIALS in{};
    in.CredentialType = CRED_USER_PASSWORD;
    in.pszUserName = const_cast<char *>("admin");
    in.pszPassword = const_cast<char *>("pw");
    ASSERT_EQ(SaveCredentialsToFile(&in, root.at("/c").c_str()), 0);
    std::string text = root.readFile("/c");
    const size_t at = text.find("password=") + 9;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    root.writeFile("/c", text, 0600);
    ASSERT_EQ(LoadCredentialsFromFile(&out, root.at("/c").c_str()), 0);
    CREDENTIAL_CONTEXT ctx{};
    ASSERT_EQ(ProcessCredentials(&out, &ctx), 0);
    EXPECT_EQ(UnobscureString(ctx.password), nullptr);
    FreeCredentials(&ctx);
    FreeCredentials(&out);
}

TEST(CredentialsFileTest, OnlyRegularFilesAreReadOrWritten) {
    TempRoot root;
    CREDENTIALS in{};
    in.CredentialType = CRED_USER_PASSWORD;
    in.pszUserName = const_cast<char *>("admin");
    in.pszPassword = const_cast<char *>("pw");
    // A link at the save path is not written through.
    root.writeFile("/victim", "keep\n");
    ASSERT_EQ(symlink(root.at("/victim").c_str(), root.at("/link").c_str()), 0);
    EXPECT_EQ(SaveCredentialsToFile(&in, root.at("/link").c_str()), -1);
    EXPECT_EQ(root.readFile("/victim"), "keep\n");
    // A FIFO is refused at once on both sides (nobody writes or reads its other end).
    ASSERT_EQ(mkfifo(root.at("/fifo").c_str(), 0600), 0);
    EXPECT_EQ(SaveCredentialsToFile(&in, root.at("/fifo").c_str()), -1);
    CREDENTIALS out{};
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/fifo").c_str()), -1);
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/").c_str()), -1);
    ASSERT_EQ(symlink(root.at("/fifo").c_str(), root.at("/fifo.link").c_str()), 0);
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/fifo.link").c_str()), -1);
    EXPECT_EQ(out.CredentialType, 0);
    // A credentials file reached through a link is read.
    ASSERT_EQ(SaveCredentialsToFile(&in, root.at("/creds").c_str()), 0);
    ASSERT_EQ(symlink(root.at("/creds").c_str(), root.at("/creds.link").c_str()), 0);
    EXPECT_EQ(LoadCredentialsFromFile(&out, root.at("/creds.link").c_str()), 0);
    FreeCredentials(&out);
    // A certificate file that is a FIFO counts as unreadable.
    CREDENTIALS cert{};
    cert.CredentialType = CRED_CERTIFICATE;
    const std::string fifo = root.at("/fifo");
    cert.pszPfxFile = const_cast<char *>(fifo.c_str());
    CREDENTIAL_CONTEXT ctx{};
    EXPECT_EQ(ProcessCredentials(&cert, &ctx), -8);
    EXPECT_EQ(ctx.kind, 0);
}

TEST(ProcessCredentialsTest, Kinds) {
    TempRoot root;
    root.mkdirs("/pki");
    testsupport::TestPki pki(root.at("/pki"));
    struct Case {
        CREDENTIALS in;
        int rc;
        int kind;
    };
    auto rec = [](int type) {
        CREDENTIALS c{};
        c.CredentialType = type;
        return c;
    };
    const std::string pfxFile = pki.clientPfx();
    CREDENTIALS pfx = rec(CRED_CERTIFICATE);
    pfx.pszPfxFile = const_cast<char *>(pfxFile.c_str());
    pfx.pszKeyPassword = const_cast<char *>(testsupport::TestPki::pfxPassword());
    CREDENTIALS wrongPfx = pfx;
    wrongPfx.pszKeyPassword = const_cast<char *>("nope");
    CREDENTIALS missingPfx = rec(CRED_CERTIFICATE);
    missingPfx.pszPfxFile = const_cast<char *>("/nonexistent.pfx");
    CREDENTIALS files = rec(CRED_CERTIFICATE);
    const std::string cert = pki.clientCert(), key = pki.clientKey();
    files.pszCertFile = const_cast<char *>(cert.c_str());
    files.pszKeyFile = const_cast<char *>(key.c_str());
    // Certificate and key reached through links are read.
    const std::string certLink = root.at("/cert.link"), keyLink = root.at("/key.link");
    ASSERT_EQ(symlink(cert.c_str(), certLink.c_str()), 0);
    ASSERT_EQ(symlink(key.c_str(), keyLink.c_str()), 0);
    CREDENTIALS linked = files;
    linked.pszCertFile = const_cast<char *>(certLink.c_str());
    linked.pszKeyFile = const_cast<char *>(keyLink.c_str());
    CREDENTIALS named = rec(CRED_CERTIFICATE);
    named.pszCertName = const_cast<char *>("mine");
    CREDENTIALS token = rec(CRED_SESSION_TOKEN);
    token.tokenLength = 3;
    std::memcpy(token.token, "tok", 4);
    CREDENTIALS noUser = rec(CRED_USER_PASSWORD);
    noUser.pszPassword = const_cast<char *>("p");
    const Case cases[] = {
        {rec(CRED_DEFAULT), 0, 1},
        {rec(CRED_NONE), 0, 1},
        {rec(CRED_SYSTEM_SERVICE), -4, 2},
        {rec(CRED_STORED), -4, 3},
        {rec(CRED_SMART_CARD), -4, 0},
        {rec(CRED_CERTIFICATE), -2, 0},
        {pfx, 0, 8},
        {wrongPfx, -8, 0},
        {missingPfx, -8, 0},
        {files, 0, 8},
        {linked, 0, 8},
        {named, -4, 0},
        {token, 0, 9},
        {noUser, -2, 0},
        {rec(42), -2, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CREDENTIAL_CONTEXT ctx{};
        EXPECT_EQ(ProcessCredentials(&cases[i].in, &ctx), cases[i].rc) << i;
        EXPECT_EQ(ctx.kind, cases[i].kind) << i;
        if (ctx.kind == 8) {
            EXPECT_TRUE(ctx.keyContext->HasCertificate());
            EXPECT_TRUE(ctx.keyContext->HasPrivateKey());
        }
        if (ctx.kind == 9) {
            EXPECT_EQ(std::string(ctx.token, ctx.tokenLength), "tok");
        }
        FreeCredentials(&ctx);
    }
}

struct Argv {
    std::vector<std::string> store;
    std::vector<char *> ptrs;
    explicit Argv(std::vector<std::string> a) : store(std::move(a)) {
        for (auto &s : store)
            ptrs.push_back(&s[0]);
        ptrs.push_back(nullptr);
    }
};

TEST(ParseCredentialsTest, SwitchesAreTakenOutAndMasked) {
    Argv a({"prog", "-u", "admin", "--PW", "secret", "plain"});
    int argc = 5 + 1;
    char **argv = a.ptrs.data();
    CREDENTIALS c{};
    ASSERT_EQ(ParseCredentials(&c, &argc, &argv, 0), 0);
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "plain");
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(c.CredentialType, CRED_USER_PASSWORD);
    EXPECT_STREQ(c.pszUserName, "admin");
    EXPECT_STREQ(c.pszPassword, "secret");
    EXPECT_EQ(a.store[2], "XXXXX");
    EXPECT_EQ(a.store[4], "XXXXXX");
    std::free(argv);
    FreeCredentials(&c);
}

TEST(ParseCredentialsTest, TypesAndConflicts) {
    struct Case {
        std::vector<std::string> args;
        unsigned flags;
        int rc;
        int type;
        int left; // arguments left, the program name included
    } cases[] = {
        {{"p", "-enc", "-u", "a", "-p", "b"}, 0, 0, 5, 1},
        {{"p", "-u", "a", "-p", "b", "-enc"}, 0, 0, 5, 1},
        {{"p", "-u", "a", "-cert", "c.pem"}, 0, -15, 4, 0},
        {{"p", "-cert", "c.pem"}, 0, -15, 6, 0},
        {{"p", "-cert", "c.pem", "-key", "k.pem"}, 0, 0, 6, 1},
        {{"p", "-pfx", "c.pfx", "-key", "k.pem"}, 0, -15, 6, 0},
        {{"p", "-u", "a", "-p", "b"}, 0x2, 0, 0, 5},
        {{"p", "-user", "a", "--pw", "b"}, 0x1, 0, 5 - 1, 3},
        {{"p", "-st", std::string(96, 't')}, 0, 0, 9, 1},
        {{"p", "-st", std::string(97, 't')}, 0, -2, 0, 0},
        {{"p", "-u"}, 0, -14, 0, 0},
        {{"p", "-credfmt", "weird"}, 0, -2, 0, 0},
        {{"p", "-u", "a", "-nosec"}, 0, -15, 4, 0},
        {{"p", "-nosec", "-", "x"}, 0, 0, 1, 3},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Argv a(cases[i].args);
        int argc = (int)cases[i].args.size();
        char **argv = a.ptrs.data();
        CREDENTIALS c{};
        EXPECT_EQ(ParseCredentials(&c, &argc, &argv, cases[i].flags), cases[i].rc) << i;
        EXPECT_EQ(c.CredentialType, cases[i].type) << i;
        if (cases[i].rc == 0) {
            EXPECT_EQ(argc, cases[i].left) << i;
            std::free(argv);
        }
        if (c.CredentialType == CRED_CERTIFICATE)
            std::free(c.pszKeyPassword);
        FreeCredentials(&c);
    }
}

} // namespace
