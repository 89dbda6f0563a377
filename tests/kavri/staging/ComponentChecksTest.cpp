// Component signature and checksum checks against real rpm, gpg and
// sha512sum with packages built at test time.
#include "CSecurityUtilityLinux.h"
#include "SigningFixture.h"

#include <QFileInfo>

using namespace stagingtest;

namespace {

struct ComponentCase {
    const char *label;
    std::vector<std::pair<std::string, std::string>> staged; // fixture file -> staged name
    std::vector<std::string> listed;                         // names in the unsigned-components list
    bool importUntrustedKey;                                 // untrusted key in the rpm database
    int expected;
};

class ComponentChecks : public SigningFixture, public ::testing::WithParamInterface<ComponentCase> {};

TEST_P(ComponentChecks, AnswerAsTheSignatureRulesSay) {
    const ComponentCase &c = GetParam();
    for (const auto &s : c.staged)
        copy(fx + "/" + s.first, staging + "/" + s.second);
    if (!c.listed.empty())
        listUnsigned(c.listed, staging);
    if (c.importUntrustedKey) {
        ASSERT_EQ(sh("rpm --import " + q(fx + "/keys/untrusted.pub")), 0);
    }
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), c.expected) << c.label << "\n" << logText();
    // Scratch files never stay behind in the folder under test.
    for (const char *scratch : {"outfile.txt", "outfile_rpm_checksig.txt", "outfile_rpm_check_signer.txt",
                                "outfile_rpm_check_grep_signature.txt"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + "/" + scratch))) << scratch;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComponentChecks,
    ::testing::Values(
        ComponentCase{"trusted signed rpm", {{"rpms/good.rpm", "good.rpm"}}, {}, false, 0},
        ComponentCase{"unsigned rpm", {{"rpms/unsigned.rpm", "unsigned.rpm"}}, {}, false, 1},
        ComponentCase{"untrusted signer, key unknown to rpm", {{"rpms/untrusted.rpm", "untrusted.rpm"}}, {}, false, 1},
        ComponentCase{
            "untrusted signer, key in rpm but not trusted", {{"rpms/untrusted.rpm", "untrusted.rpm"}}, {}, true, 1},
        ComponentCase{"tampered rpm", {{"rpms/tampered.rpm", "tampered.rpm"}}, {}, false, 1},
        ComponentCase{"description names the trusted key", {{"rpms/crafted.rpm", "crafted.rpm"}}, {}, false, 1},
        ComponentCase{
            "unsigned rpm with a good checksum", {{"rpms/unsigned.rpm", "unsigned.rpm"}}, {"unsigned.rpm"}, false, 0},
        ComponentCase{"b.rpm with only ab.rpm listed",
                      {{"rpms/unsigned.rpm", "ab.rpm"}, {"rpms/unsigned.rpm", "b.rpm"}},
                      {"ab.rpm"},
                      false,
                      1},
        ComponentCase{"b.pcxe with only ab.pcxe listed",
                      {{"pcxe/ab.pcxe", "ab.pcxe"}, {"pcxe/b.pcxe", "b.pcxe"}},
                      {"ab.pcxe"},
                      false,
                      1},
        ComponentCase{"pcxe packages listed",
                      {{"pcxe/a.pcxe", "a.pcxe"}, {"pcxe/b.pcxe", "b.pcxe"}},
                      {"a.pcxe", "b.pcxe"},
                      false,
                      0},
        ComponentCase{"pcxe not listed", {{"pcxe/a.pcxe", "a.pcxe"}}, {}, false, 1},
        ComponentCase{"signed rpm and listed pcxe",
                      {{"rpms/good.rpm", "good.rpm"}, {"pcxe/a.pcxe", "a.pcxe"}},
                      {"a.pcxe"},
                      false,
                      0},
        ComponentCase{"nothing to check", {}, {}, false, 0}),
    [](const ::testing::TestParamInfo<ComponentCase> &info) {
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// An older package tool words its signature check otherwise ("rsa sha1 (md5)
// pgp md5 OK", an unsigned package "sha1 md5 OK"): a line that ends in OK
// with no NOT OK in it goes on to the signer check, which still tells a
// trusted signer from an unknown one and from none.
TEST_F(SigningFixture, OlderSignatureCheckWordingStillVerifies) {
    root.writeFile("/oldrpm/rpm",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --checksig ]; then\n"
                   "  /usr/bin/rpm \"$@\" | sed -e 's/: digests signatures OK$/: rsa sha1 (md5) pgp md5 OK/' "
                   "-e 's/: digests OK$/: sha1 md5 OK/'\n"
                   "  exit 0\n"
                   "fi\n"
                   "exec /usr/bin/rpm \"$@\"\n",
                   0755);
    ::setenv("PATH", (root.at("/oldrpm") + ":/usr/sbin:/usr/bin:/sbin:/bin").c_str(), 1);
    struct Case {
        const char *fixture;
        int expected;
    };
    for (const Case &c : {Case{"good", 0}, Case{"unsigned", 1}, Case{"untrusted", 1}, Case{"crafted", 1}}) {
        SCOPED_TRACE(c.fixture);
        QDir(QString::fromStdString(staging)).removeRecursively();
        root.mkdirs("/staging");
        copy(fx + "/rpms/" + c.fixture + ".rpm", staging + "/" + c.fixture + ".rpm");
        CSecurityUtilityLinux util;
        EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), c.expected) << logText();
    }
    EXPECT_TRUE(logHas("Signer information for the component=[good.rpm] verified."));
    // The one-package check, with no signer check after it, wants a checked
    // signature in the line.
    CSecurityUtilityLinux util;
    EXPECT_FALSE(util.verifyRpmChecksig(QString::fromStdString(fx + "/rpms/good.rpm")));
    EXPECT_TRUE(util.verifyRpmChecksig(QString::fromStdString(fx + "/rpms/unsigned.rpm")));
}

// What the component checks trust comes only from root's own files: the
// known signing keys, the list of imported signers and the checksum list of
// unsigned components, each in every state a local user or an older
// release can leave it in. A file that is used lets its package pass; one
// refused fails the check with its reason in the log, and what a link or a
// second name leads to is never changed.
TEST_F(SigningFixture, TrustedFilesAreTakenOnlyFromRootsOwnFiles) {
    const bool asRoot = ::geteuid() == 0;
    struct File {
        const char *hostNamed; // below the test root
        const char *package;   // the package the file lets pass
    } files[] = {
        {"/opt/kavri/resources/KnownSigningKeys.conf", "good.rpm"},
        {"/opt/kavri/.GPGimportkeys", "good.rpm"},
        {"/opt/kavri/resources/trovaUnsignedComponents.sha512", "unsigned.rpm"},
    };
    for (const File &f : files) {
        for (const TrustedFileState &state : trustedFileStates()) {
            if (!asRoot && std::string(state.what) == "another user's")
                continue;
            const std::string trace = std::string(f.hostNamed) + ", " + state.what;
            QDir(QString::fromStdString(staging)).removeRecursively();
            root.mkdirs("/staging");
            ::unlink(root.at("/opt/kavri/resources/trovaUnsignedComponents.sha512").c_str());
            copy(fx + "/rpms/" + f.package, staging + "/" + f.package);
            std::string bytes = trustedId + " " + trustedRelease + "\n";
            if (std::string(f.hostNamed).find("GPG") != std::string::npos) {
                bytes = "gpg-pubkey-" + trustedId + "-" + trustedRelease + ";";
            } else if (std::string(f.hostNamed).find("Unsigned") != std::string::npos) {
                listUnsigned({f.package}, staging);
                bytes = testsupport::slurp(resources + "/trovaUnsignedComponents.sha512");
            }
            const std::string path = root.at(f.hostNamed);
            placeTrusted(path, bytes, state.what);
            // The keys' own files as a fresh tool has them, beside the one under test.
            if (std::string(f.hostNamed).find("KnownSigningKeys") == std::string::npos)
                root.writeFile("/opt/kavri/resources/KnownSigningKeys.conf", trustedId + " " + trustedRelease + "\n");
            if (std::string(f.hostNamed).find("GPG") == std::string::npos)
                root.writeFile("/opt/kavri/.GPGimportkeys", "");
            CSecurityUtilityLinux util;
            EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), state.refusal ? 1 : 0) << trace << "\n"
                                                                                                     << logText();
            if (state.refusal) {
                EXPECT_TRUE(logHas(toolFileRefused(f.hostNamed, state.refusal))) << trace << "\n" << logText();
            }
            EXPECT_TRUE(victimsUntouched(bytes)) << trace;
            ::unlink(path.c_str());
        }
    }
}

TEST_F(SigningFixture, ChecksumListPlantedInTheStagingDirectoryIsNotUsed) {
    copy(fx + "/rpms/unsigned.rpm", staging + "/unsigned.rpm");
    copy(fx + "/pcxe/a.pcxe", staging + "/a.pcxe");
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum unsigned.rpm a.pcxe > trovaUnsignedComponents.sha512"), 0);
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), 1);
    EXPECT_TRUE(
        logHas("The SHA512 file=[trovaUnsignedComponents.sha512] could not be copied to the stagingDirectory=[" +
               staging + "]. Verification will fail."));
}

TEST_F(SigningFixture, KeyPlantedInTheStagingDirectoryIsNotImported) {
    // A file named like the trusted key but holding the untrusted one.
    copy(fx + "/keys/untrusted.pub", staging + "/" + upper(trustedId) + ".pub");
    copy(fx + "/rpms/untrusted.rpm", staging + "/untrusted.rpm");
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), 1);
    const std::string keys = installedKeys();
    EXPECT_NE(keys.find("gpg-pubkey-" + trustedId), std::string::npos) << keys;
    EXPECT_EQ(keys.find("gpg-pubkey-" + untrustedId), std::string::npos) << keys;
}

TEST_F(SigningFixture, FileNamesWithShellTextStayNames) {
    const std::string odd = "'$(touch x)' b";
    copy(fx + "/rpms/good.rpm", staging + "/" + odd + ".rpm");
    copy(fx + "/pcxe/a.pcxe", staging + "/" + odd + ".pcxe");
    listUnsigned({odd + ".pcxe"}, staging);
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), 0) << logText();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + "/x")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x")));
    EXPECT_TRUE(logHas("Signer information for the component=[" + odd + ".rpm] verified."));
}

TEST_F(SigningFixture, SingleRpmChecks) {
    CSecurityUtilityLinux util;
    bool present = false;
    ASSERT_FALSE(util.importKnownKeys(present));
    EXPECT_FALSE(util.verifyRpmChecksig(QString::fromStdString(fx + "/rpms/good.rpm")));
    EXPECT_TRUE(util.verifyRpmChecksig(QString::fromStdString(fx + "/rpms/unsigned.rpm")));
    EXPECT_TRUE(util.verifyRpmChecksig(QString::fromStdString(fx + "/rpms/tampered.rpm")));
    EXPECT_FALSE(util.verifyRpmKnownKey(QString::fromStdString(fx + "/rpms/good.rpm")));
    EXPECT_TRUE(util.verifyRpmKnownKey(QString::fromStdString(fx + "/rpms/untrusted.rpm")));
    EXPECT_TRUE(util.verifyRpmKnownKey(QString::fromStdString(fx + "/rpms/crafted.rpm")));
}

TEST_F(SigningFixture, LeftoverComponentsAreNamedInTheFailure) {
    for (const char *n : {"a", "b", "ab"})
        copy(fx + "/pcxe/" + n + ".pcxe", staging + "/" + n + ".pcxe");
    copy(fx + "/pcxe/a.pcxe", staging + "/c.pcxe");
    listUnsigned({"a.pcxe", "b.pcxe"}, staging);
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.verifyComponents(QString::fromStdString(staging)), 1);
    EXPECT_TRUE(logHas("The verification failed. The components not verified are=[ab.pcxe##c.pcxe]."));
    EXPECT_TRUE(logHas("SHA512SUM verification of PCXEs has failed."));
}

} // namespace
