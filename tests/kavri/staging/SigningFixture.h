#pragma once
// A test root with the real verification tools: rpm keeps its database under
// the root (HOME/.rpmmacros), the fake host commands are off the PATH, the
// signing fixtures the build made are copied into it and the tool's
// resource folder holds the trust anchors.
#include "CGlobal.h"
#include "TempRoot.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace stagingtest {

inline int sh(const std::string &line) { return std::system(line.c_str()); }
inline std::string q(const std::string &s) { return CGlobal::shellQuote(QString::fromStdString(s)).toStdString(); }

// Signs the engine tree of a bundle folder the way a release does: the
// checksum list of gatherlogs.sh and x64/, and its signature by `keyPem`.
inline bool signEngineTree(const std::string &bundle, const std::string &keyPem) {
    const std::string dir = bundle + "/assets/signature/";
    const std::string hash = dir + "vrell_aggr_linux64.hash";
    return sh("mkdir -p " + q(dir)) == 0 &&
           sh("cd " + q(bundle) + " && find gatherlogs.sh x64 -type f | sort | xargs sha512sum > " + q(hash)) == 0 &&
           sh("openssl dgst -sha256 -sign " + q(keyPem) + " -out " + q(dir + "vrell_aggr_linux64.compsig") + " " +
              q(hash)) == 0;
}

// The signing fixtures the build made once (CMakeLists.txt beside this file),
// copied to `to`, a folder of the test's own root that does not exist yet.
inline bool copySigningFixtures(const std::string &to) {
    return sh("cp -R " + q(std::string(KV_BINARY_DIR) + "/tests/fixtures/signing") + " " + q(to)) == 0;
}

// A state a file the tool trusts may be found in, and the refusal it gives
// (null: the file is used).
struct TrustedFileState {
    const char *what;
    const char *refusal;
};

inline const std::vector<TrustedFileState> &trustedFileStates() {
    static const std::vector<TrustedFileState> states = {
        {"root's at 0644", nullptr},
        {"root's, a second name of a file elsewhere", nullptr},
        {"a link to a file", "a symbolic link"},
        {"a link to a folder", "a symbolic link"},
        {"a FIFO", "a FIFO"},
        {"another user's", "owned by user 65534"},
        {"root's at 0666", "changeable by others than root (mode 0666)"},
        {"root's at 0660", "changeable by others than root (mode 0660)"},
    };
    return states;
}

class SigningFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char *home = std::getenv("HOME");
        savedHome_ = home ? home : "";
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
        root.mkdirs("/home/tester");
        ::setenv("HOME", root.at("/home/tester").c_str(), 1);
        root.writeFile("/home/tester/.rpmmacros", "%_dbpath " + root.at("/var/lib/rpm") + "\n");
        root.mkdirs("/var/lib/rpm");
        common.emplace();
        fx = root.at("/fx");
        ASSERT_TRUE(copySigningFixtures(fx));
        std::ifstream ids(fx + "/keys/ids");
        ids >> trustedId >> trustedRelease >> untrustedId >> trustedLongId;
        ASSERT_EQ(trustedId.size(), 8u);
        resources = root.at("/opt/kavri/resources");
        root.mkdirs("/opt/kavri/resources");
        root.writeFile("/opt/kavri/resources/KnownSigningKeys.conf", trustedId + " " + trustedRelease + "\n");
        copy(fx + "/keys/trusted.pub", resources + "/" + upper(trustedId) + ".pub");
        copy(fx + "/engine/cert.pem", resources + "/NEWZUV5.pem");
        copy(fx + "/engine/cert.pem", resources + "/ZUV5.rsa");
        // The installed tool carries its imported-keys file.
        root.writeFile("/opt/kavri/.GPGimportkeys", "");
        staging = root.at("/staging");
        root.mkdirs("/staging");
        startDir_ = QDir::currentPath();
    }
    void TearDown() override {
        EXPECT_EQ(QDir::currentPath(), startDir_) << "working directory not restored";
        QDir::setCurrent(startDir_);
        common.reset();
        ::setenv("HOME", savedHome_.c_str(), 1);
        ::setenv("PATH", savedPath_.c_str(), 1);
    }

    static std::string upper(std::string s) {
        for (char &c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    static void copy(const std::string &from, const std::string &to) {
        ASSERT_EQ(sh("cp " + q(from) + " " + q(to)), 0) << from << " -> " << to;
    }
    // The resource checksum list of unsigned components for files of `dir`.
    void listUnsigned(const std::vector<std::string> &names, const std::string &dir) {
        std::string line = "cd " + q(dir) + " && sha512sum";
        for (const auto &n : names)
            line += " " + q(n);
        ASSERT_EQ(sh(line + " > " + q(resources + "/trovaUnsignedComponents.sha512")), 0);
    }
    // Puts `bytes` at `path` in the state `what` (of trustedFileStates):
    // the file another name or a link leads to is the victim file (root's,
    // holding the same bytes) or the victim folder, both outside the tool.
    void placeTrusted(const std::string &path, const std::string &bytes, const std::string &what) {
        victim = root.writeFile("/victim/file", bytes, 0644);
        root.mkdirs("/victim/folder");
        ::unlink(path.c_str());
        if (what == "a link to a file") {
            ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        } else if (what == "a link to a folder") {
            ASSERT_EQ(::symlink(root.at("/victim/folder").c_str(), path.c_str()), 0);
        } else if (what == "root's, a second name of a file elsewhere") {
            ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
        } else if (what == "a FIFO") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            root.writeFile(path.substr(root.path().size()), bytes, 0644);
            const mode_t mode = what == "root's at 0666" ? 0666 : what == "root's at 0660" ? 0660 : 0644;
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            if (what == "another user's") {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            }
        }
    }
    // The victim file and folder as placeTrusted left them.
    bool victimsUntouched(const std::string &bytes) const {
        struct stat st {};
        return ::stat(victim.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 && st.st_uid == 0 &&
               testsupport::slurp(victim) == bytes &&
               QDir(QString::fromStdString(root.at("/victim/folder")))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .isEmpty();
    }
    // The line the log gives for a file of the tool refused as `why`.
    static std::string toolFileRefused(const std::string &hostNamed, const std::string &why) {
        return "The tool's file " + hostNamed + " is refused as " + why +
               "; only a regular file of root that only root may change is used there";
    }
    std::string logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }
    bool logHas(const std::string &text) const { return logText().find(kavritest::wrapped(text)) != std::string::npos; }
    std::string installedKeys() const {
        std::string out;
        FILE *p = ::popen("rpm -q gpg-pubkey 2>/dev/null", "r");
        char buf[256];
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        if (p)
            ::pclose(p);
        return out;
    }

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    std::string fx, resources, staging, victim;
    std::string trustedId, trustedRelease, untrustedId, trustedLongId;

private:
    std::string savedHome_, savedPath_;
    QString startDir_;
};

} // namespace stagingtest
