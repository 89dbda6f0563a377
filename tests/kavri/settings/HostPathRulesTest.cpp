// The rules that decide on a path's shape (the staging folder's, the former
// release's staging value, the tool's state folders an export may not write
// into), over one table of paths as a host names them. Each row is decided
// with no test root, and under a root both on the path inside the root and on
// the path as the host names it: the three verdicts are the host's.
#include "CGlobal.h"
#include "CKavriMetadataInterface.h"
#include "ConfigCommandExecutors.h"
#include "ScopedEnv.h"
#include "SettingsFileExecutors.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Verdict {
    std::string stagingProblem; // empty: a staging folder may be set there
    bool formerStaging;         // the former release's value, migrated by a clear
    bool toolState;             // a file there lies in the tool's own state
    bool operator==(const Verdict &o) const {
        return stagingProblem == o.stagingProblem && formerStaging == o.formerStaging && toolState == o.toolState;
    }
};

std::ostream &operator<<(std::ostream &out, const Verdict &v) {
    return out << "{\"" << v.stagingProblem << "\", former " << v.formerStaging << ", tool state " << v.toolState
               << "}";
}

Verdict decide(const std::string &path) {
    const QString p = QString::fromStdString(path);
    return {CKavriMetadataInterface::stagingPathProblem(p).toStdString(),
            CClearStagingDirectoryCommandExecutor::isBrandedStagingDirectory(p),
            CExportConfigCommandExecutor::insideToolState(p + QStringLiteral("/settings.dat"))};
}

const char *const kSystem = "a system folder";
const char *const kInside = "inside a system folder";

// The folder a row's links live in, made in the temporary folder (TMPDIR)
// and in the root at the same name, so that a link means the same with and
// without a root.
class LinkFolder {
public:
    // A folder below the tool's temporary folder an absolute link leads to;
    // made in the root only.
    static constexpr const char *kAccepted = "/opt/kavri/tmp/kavri-hostpaths-ok";

    LinkFolder() : path_(testsupport::tempFolder("kavri-hostpaths-")) {}
    ~LinkFolder() {
        if (!path_.empty())
            testsupport::removeTree(path_);
    }
    const std::string &path() const { return path_; }
    // The same entries under `base` ("" for the machine, else the root).
    // "usrlink" climbs from the folder to "/" (the folder's depth depends on
    // TMPDIR) and leads into /usr.
    bool populate(const std::string &base) const {
        const std::string at = base + path_;
        std::string up;
        for (char c : path_)
            if (c == '/')
                up += "../";
        // Absolute links mean the host's folders: the root's own under a root.
        return ::system(("mkdir -p '" + at + "/real' && touch '" + at + "/file' && ln -s real '" + at +
                         "/link' && ln -s real '" + at + "/via' && ln -s '" + up + "usr' '" + at +
                         "/usrlink' && ln -s /etc '" + at + "/abs-etc' && ln -s /opt/kavri/bin '" + at +
                         "/abs-bin' && ln -s " + kAccepted + " '" + at + "/abs-ok' && ln -s /opt/kavri/vital '" + at +
                         "/abs-vital'")
                            .c_str()) == 0;
    }

private:
    std::string path_;
};

TEST(HostPathRules, EveryRuleDecidesOnThePathAsTheHostNamesIt) {
    LinkFolder links;
    ASSERT_FALSE(links.path().empty());
    ASSERT_TRUE(links.populate(""));
    const std::string t = links.path();
    struct Row {
        std::string path;
        Verdict host;
    };
    std::vector<Row> rows = {
        // The tool's defaults: its staging folder and its temporary folder,
        // which hold none of its store.
        {"/opt/kavri/tmp/stagingdirectory", {"", false, false}},
        {"/opt/kavri/tmp", {kSystem, false, false}},
        {"/opt/kavri/tmp/a/b", {"", false, false}},
        // The tool's install and state folders, and what they hold.
        {"/opt/kavri", {kSystem, false, false}},
        {"/opt/kavri/bin", {kInside, false, false}},
        {"/opt/kavri/data", {kInside, false, true}},
        {"/opt/kavri/vital", {kInside, false, true}},
        {"/opt/kavri/config", {kInside, false, true}},
        {"/opt/kavri/vital/stage", {kInside, false, true}},
        {"/opt/kavri/stagingdirectory", {kInside, false, false}},
        // The former release's staging value, in any letter case.
        {"/opt/qarnkavri/tmp/stagingdirectory", {"", true, false}},
        {"/opt/qarnkavri/tmp/stagingdirectory/", {"", true, false}},
        {"/OPT/QarnKavri/TMP/StagingDirectory", {"", true, false}},
        {"/opt/qarnkavri/tmp/stagingdirectory/sub", {"", false, false}},
        // Ordinary folders.
        {"/vmfs/volumes/ds1/stage", {"", false, false}},
        {"/scratch/x", {"", false, false}},
        {"/tmp/stage", {"", false, false}},
        {"/var/tmp/stage", {"", false, false}},
        {"/home/admin/stage", {"", false, false}},
        // Relative, and "..".
        {"relative/stage", {"not an absolute path", false, false}},
        {"/data/../etc", {"holds . or ..", false, false}},
        // Links: the folder itself, a folder reached through one, one that
        // leads into a system tree; a file on the way.
        {t + "/link", {"a symbolic link", false, false}},
        {t + "/via/stage", {"", false, false}},
        {t + "/usrlink/stage", {std::string(kInside) + " once its links are followed", false, false}},
        {t + "/file/stage", {"not a folder", false, false}},
        // Absolute links: to a system folder, to the tool's program folder,
        // to a folder below its temporary folder.
        {t + "/abs-etc/stage", {std::string(kInside) + " once its links are followed", false, false}},
        {t + "/abs-bin/stage", {std::string(kInside) + " once its links are followed", false, false}},
        {t + "/abs-ok/stage", {"", false, false}},
        {t + "/abs-ok", {"a symbolic link", false, false}},
        // and into the tool's store, which an export may not write into.
        {t + "/abs-vital/stage", {std::string(kInside) + " once its links are followed", false, true}},
    };
    // Each listed system folder and each system tree.
    for (const char *f :
         {"/",       "/bin",   "/boot", "/dev", "/etc",  "/home",    "/lib",     "/lib32", "/lib64",
          "/libx32", "/media", "/mnt",  "/opt", "/proc", "/root",    "/run",     "/sbin",  "/scratch",
          "/srv",    "/sys",   "/tmp",  "/usr", "/var",  "/var/log", "/var/tmp", "/vmfs",  "/vmfs/volumes"})
        rows.push_back({f, {kSystem, false, false}});
    for (const char *f :
         {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/proc", "/sbin", "/sys", "/usr", "/run"})
        rows.push_back({std::string(f) + "/stage", {kInside, false, false}});

    std::vector<Verdict> noRoot;
    {
        testsupport::ScopedEnv plain("KAVRI_TEST_ROOT", std::nullopt);
        for (const Row &r : rows)
            noRoot.push_back(decide(r.path));
    }
    testsupport::TempRoot root;
    ASSERT_TRUE(links.populate(root.path()));
    root.mkdirs("/usr");
    root.mkdirs(LinkFolder::kAccepted);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.path);
        const std::string inRoot = r.path[0] == '/' ? root.path() + (r.path == "/" ? "" : r.path) : r.path;
        EXPECT_EQ(noRoot[i], r.host) << "with no root";
        EXPECT_EQ(decide(inRoot), r.host) << "inside the root: " << inRoot;
        EXPECT_EQ(decide(r.path), r.host) << "as the host names it, under the root";
    }
}

} // namespace
