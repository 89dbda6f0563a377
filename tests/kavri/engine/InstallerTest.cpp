// The direct installer against the fake package tool and component
// fixture scripts, and the package-tool output parser.
#include "EngineFixture.h"

#include "CEsxcliOutputParser.h"
#include "CInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <utility>

using enginetest::EngineTest;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>; // name, content

std::string componentScript() {
    return testsupport::slurp(testsupport::sourceDir() + "/tests/kavri/engine/fixtures/component.sh");
}

class InstallerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root.fakeDefault("vmware", "VMware ESXi 7.0.3 build-20036589\n");
        componentBundleAllowed = true;
        folder = staging;
    }

    // A zip at `path` (inside the root) holding the entries.
    std::string makeZip(const std::string &path, const Entries &entries) {
        const std::string work = root.at("/.ziptmp/" + std::to_string(++zips));
        for (const auto &e : entries) {
            root.writeFile(work.substr(root.path().size()) + "/" + e.first, e.second, 0755);
        }
        const std::string target = path[0] == '/' && path.rfind(root.path(), 0) == 0 ? path : root.at(path);
        const std::string cmd = "cd '" + work + "' && zip -q -r '" + target + "' . && rm -rf '" + work + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return target;
    }
    // A package-tool bundle zip's bytes.
    std::string bundleBytes(const Entries &extra = {}) {
        Entries e{{"metadata.zip", "meta"}, {"vib20/payload.vib", "vib"}};
        e.insert(e.end(), extra.begin(), extra.end());
        const std::string p = makeZip("/.ziptmp/bundle" + std::to_string(++zips) + ".zip", e);
        const std::string bytes = testsupport::slurp(p);
        std::remove(p.c_str());
        return bytes;
    }
    // A downloaded component: a zip holding one deployable file.
    void component(const std::string &name, const std::string &inner, const std::string &innerBytes) {
        makeZip(folder.toStdString().substr(root.path().size()) + "/" + name, {{inner, innerBytes}});
    }
    std::vector<std::string> esxcliCalls() {
        std::vector<std::string> out;
        for (const auto &call : root.fakeCalls("esxcli")) {
            std::string line;
            for (size_t i = 1; i < call.size(); ++i)
                line += (i > 1 ? " " : "") + call[i];
            out.push_back(line);
        }
        return out;
    }
    std::string componentCalls() {
        return root.exists("/.components/calls.log") ? root.readFile("/.components/calls.log") : "";
    }
    void setInstalled(const std::string &lines) { root.writeFile("/.hostbin/esxcli/components", lines); }
    void applyAnswers(const std::string &file, const std::vector<std::string> &outputs) {
        for (size_t i = 0; i < outputs.size(); ++i)
            root.writeFile("/.hostbin/esxcli/apply/" + file + "." + std::to_string(i + 1), outputs[i]);
    }

    QString folder;
    int zips = 0;
    CInstall installer;
};

const char *kSuccessOutput = "Installation Result\n   Message: Operation finished successfully.\n"
                             "   Reboot Required: false\n   Components Installed: x\n";
const char *kDependencyOutput = "[DependencyError]\n VIB x requires y, but the requirement cannot be satisfied.\n";

} // namespace

TEST(EsxcliOutputParser, ParsesEveryHeaderAndPhrase) {
    struct Case {
        const char *output;
        int code;
        const char *word;
    } cases[] = {
        {"", 7, "UpdateFailed"},
        {"Installation Result\n   Message: Operation finished successfully.\n   Reboot Required: true\n", 1,
         "SystemResetRequired"},
        {"Installation Result:\n   Message: Operation finished successfully.\n   Reboot Required: false\n", 0,
         "Success"},
        {"Installation Result\n   Message: The update completed successfully, but ...\n", 0, "Success"},
        {"Installation Result\n   Message: Host is not changed.\n", 2, "Success"},
        {"Installation Result\n   Message: Host is not changed. Operation finished successfully.\n   Reboot Required: "
         "TRUE\n",
         1, "SystemResetRequired"},
        {"Installation Result\n   Message: Something else.\n", 7, "UpdateFailed"},
        {"installation result\n   Message: Operation finished successfully.\n", 7, "UpdateFailed"},
        {"[InstallationError]\n Could not find a TRUSTED signer: self signed certificate\n", 100, "UpdateInvalidFile"},
        {"[InstallationError]\n Something broke\n", 7, "UpdateFailed"},
        {"[DependencyError]\n VIB x violates extensibility rules; please change the host\n acceptance level\n", 6,
         "UpdateDependencyFailure"},
        {kDependencyOutput, 7, "UpdateFailed"},
        {"[ComponentDowngradeError]\n   Message: Cannot downgrade x\n", 3, "UpdateFailed"},
    };
    CEsxcliOutputParser parser;
    for (const Case &c : cases) {
        parser.clear();
        EXPECT_EQ(parser.parse(c.output), 0);
        int code = -99;
        QString word;
        EXPECT_EQ(parser.getResult(code, word), 0);
        EXPECT_EQ(code, c.code) << c.output;
        EXPECT_EQ(word.toStdString(), c.word) << c.output;
    }
}

TEST(EsxcliOutputParser, KeepsColonsInValuesAndMapsExitStatuses) {
    CEsxcliOutputParser parser;
    int code = 5;
    QString word = "keep";
    EXPECT_EQ(parser.getResult(code, word), 1);
    EXPECT_EQ(word.toStdString(), "keep");
    parser.parse("Installation Result\n   Message: Time: 10:20 done\n   no colon here\n");
    EXPECT_EQ(parser.getAttributes().value("Message").toStdString(), "Time: 10:20 done");
    // A header that differs only in letter case is unknown, but its lines are read.
    parser.clear();
    parser.parse("INSTALLATION RESULT\n   Message: Operation finished successfully.\n");
    EXPECT_EQ(parser.getAttributes().value("Message").toStdString(), "Operation finished successfully.");
    EXPECT_EQ(parser.getResult(code, word), 0);
    EXPECT_EQ(code, 7);

    struct Case {
        int code;
        const char *word;
    } statuses[] = {
        {0, "Success"},       {1, "SystemResetRequired"}, {2, "AlreadyUpToDate"},         {3, "AlreadyUpToDate"},
        {4, "UpdateFailed"},  {5, "UpdateCancelled"},     {6, "UpdateDependencyFailure"}, {100, "InternalError"},
        {42, "UpdateFailed"}, {-1, "UpdateFailed"}};
    for (const Case &c : statuses) {
        parser.setResult(c.code, word);
        EXPECT_EQ(word.toStdString(), c.word) << c.code;
    }
    parser.parse("[ComponentDowngradeError]\n x\n");
    parser.setResult(3, word);
    EXPECT_EQ(word.toStdString(), "UpdateFailed");
}

TEST(EsxcliOutputParser, ReadsNameAndDisplayVersionFromTheKeyValueListing) {
    QString name = "untouched";
    EXPECT_EQ(CEsxcliOutputParser::parseNameAndVersion("ComponentGet.Component.DisplayVersion.string=2.0.0-1OEM\n"
                                                       "Name=short\n"
                                                       "ComponentGet.Component.Name.string=nic\n",
                                                       name)
                  .toStdString(),
              "2.0.0-1OEM");
    EXPECT_EQ(name.toStdString(), "nic");
    name = "untouched";
    EXPECT_EQ(CEsxcliOutputParser::parseNameAndVersion("ComponentGet.Component.Name.string=nic\n", name).toStdString(),
              "");
    EXPECT_EQ(name.toStdString(), "untouched");
}

TEST_F(InstallerTest, DowngradeDecisionFollowsTheFieldComparison) {
    struct Case {
        const char *installed;
        const char *file;
        bool downgrade;
    } cases[] = {
        {"1.2.3-1OEM", "nic_1.2.4-1OEM.zip", false},
        {"2.0", "nic_1.9.9-1.zip", true},
        {"1.2", "nic_1.2.0-1.zip", false},
        {"1.10a", "nic_1.10-1.zip", true},
        {"1.10", "nic_1.10a-1.zip", false},
        {"1.2a", "nic_1.2b-1.zip", false},
        {"1.2b", "nic_1.2a-1.zip", true},
        {"1.9z", "nic_1.10-1.zip", false},
        {"a.1", "nic_0.1-1.zip", false},
        {".1", "nic_0.0-1.zip", false},
        {"1.0 build", "nic_0.9-1.zip", true},
        {"0.1", "nic", true},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.file).substr(0, std::string(c.file).find('_'));
        setInstalled(name + "\t" + c.installed + "\n");
        QString found;
        EXPECT_EQ(installer.isDowngrade(c.file, found), c.downgrade) << c.installed << " vs " << c.file;
        EXPECT_EQ(found.toStdString(), name) << c.file;
    }
    setInstalled("");
    QString found = "x";
    EXPECT_FALSE(installer.isDowngrade("nic_1.0-1.zip", found));
    EXPECT_EQ(found.toStdString(), "");
    EXPECT_TRUE(logHas("Major field value in version is set to -1"));
}

TEST_F(InstallerTest, HigherInstalledVersionIsRemovedBeforeTheApply) {
    setInstalled("nic\t2.0.0-1OEM\n");
    component("nic_1.5.0-1OEM-pkg.zip", "nic_1.5.0-1OEM.zip", bundleBytes());
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "nic_1.5.0-1OEM-pkg.zip", {}, log, word, 1000), 0);
    EXPECT_EQ(word.toStdString(), "Success");
    const std::vector<std::string> calls = esxcliCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].rfind("software sources component list -d ", 0), 0u);
    EXPECT_EQ(calls[1], "--formatter=keyvalue software component get -n nic");
    EXPECT_EQ(calls[2], "software component remove -n nic");
    EXPECT_EQ(calls[3].rfind("software component apply -d ", 0), 0u);
    EXPECT_EQ(root.readFile("/.hostbin/esxcli/components"), "nic\t1.5.0\n");
    EXPECT_NE(log.toStdString().find("Component name : nic_1.5.0-1OEM.zip\nInstallation Result"), std::string::npos);
    EXPECT_NE(log.toStdString().find("Return Code : 0\n====="), std::string::npos);
    // The download and what was unpacked from it are gone.
    EXPECT_FALSE(QFileInfo::exists(folder + "/nic_1.5.0-1OEM-pkg.zip"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/nic_1.5.0-1OEM-pkg"));
}

// A backslash in an entry name is part of the file name: the download is
// unpacked whole and its bundle applied.
TEST_F(InstallerTest, EntryNameWithABackslashIsUnpackedWithTheRest) {
    makeZip(folder.toStdString().substr(root.path().size()) + "/nic_1.5.0-1OEM-pkg.zip",
            {{"nic_1.5.0-1OEM.zip", bundleBytes()}, {"docs\\notes.txt", "notes"}});
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "nic_1.5.0-1OEM-pkg.zip", {}, log, word, 1000), 0) << logText();
    EXPECT_EQ(word.toStdString(), "Success");
    EXPECT_FALSE(logHas("not extracted"));
    EXPECT_EQ(root.readFile("/.hostbin/esxcli/components"), "nic\t1.5.0\n");
}

TEST_F(InstallerTest, OwnComponentIsNeverRemovedFirst) {
    setInstalled("kavriComponent\t9.0.0\n");
    component("kavriComponent_6.2.0-7-pkg.zip", "kavriComponent_6.2.0-7.zip", bundleBytes());
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "kavriComponent_6.2.0-7-pkg.zip", {}, log, word, 1), 0);
    for (const std::string &c : esxcliCalls())
        EXPECT_EQ(c.find("remove"), std::string::npos) << c;
}

TEST_F(InstallerTest, ZipNestedFourLevelsDeepIsRefused) {
    // The download, then three zips in each other, the bundle inside the last.
    std::string l4 = testsupport::slurp(makeZip("/.ziptmp/l4.zip", {{"bundle_1.0-1.zip", bundleBytes()}}));
    std::string l3 = testsupport::slurp(makeZip("/.ziptmp/l3.zip", {{"l4_1.0-1.zip", l4}}));
    std::string l2 = testsupport::slurp(makeZip("/.ziptmp/l2.zip", {{"l3_1.0-1.zip", l3}}));
    component("deep_1.0-1.zip", "l2_1.0-1.zip", l2);
    QString log = "caller", word = "caller";
    EXPECT_EQ(installer.deployComponent(folder, "deep_1.0-1.zip", {}, log, word, 1), 96);
    EXPECT_EQ(log.toStdString(), "caller");
    EXPECT_EQ(word.toStdString(), "caller");
    EXPECT_TRUE(logHas("Component deep_1.0-1.zip at location " + folder.toStdString() +
                       " has 4 number zip nesting levels, expected zip nesting level is 3"));
    EXPECT_TRUE(logHas("Zip file [" + folder.toStdString() + "/deep_1.0-1/l2_1.0-1.zip] is not a bundle zip file"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/deep_1.0-1.zip"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/deep_1.0-1"));
}

TEST_F(InstallerTest, BundleTwoLevelsDownIsFoundAndApplied) {
    std::string l2 = testsupport::slurp(makeZip("/.ziptmp/l2.zip", {{"nic_3.0-1.zip", bundleBytes()}}));
    component("outer_1.0-1.zip", "wrap_1.0-1.zip", l2);
    QString name = "outer_1.0-1.zip", where = folder;
    EXPECT_TRUE(installer.prepareBundleZip(name, where));
    EXPECT_EQ(name.toStdString(), "nic_3.0-1.zip");
    EXPECT_EQ(where.toStdString(), folder.toStdString() + "/outer_1.0-1/wrap_1.0-1");
}

TEST_F(InstallerTest, FailureResultsAreRetriedOnce) {
    struct Case {
        std::vector<std::string> outputs;
        int attempts;
        const char *word;
        const char *code;
        int result;
    } cases[] = {
        {{kDependencyOutput, kDependencyOutput}, 2, "UpdateFailed", "Return Code : -1", 0},
        {{"[DependencyError]\n please change the host acceptance level\n", kSuccessOutput},
         2,
         "Success",
         "Return Code : 0",
         0},
        {{"[InstallationError]\n Could not find a trusted signer\n"}, 1, "UpdateInvalidFile", "Return Code : -1", 96},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string file = "agent" + std::to_string(++n) + "_1.0-1.zip";
        applyAnswers(file, c.outputs);
        component("pkg" + std::to_string(n) + ".zip", file, bundleBytes());
        QString log, word;
        EXPECT_EQ(installer.deployComponent(folder, QString::fromStdString("pkg" + std::to_string(n) + ".zip"), {}, log,
                                            word, 1),
                  c.result)
            << n;
        EXPECT_EQ(word.toStdString(), c.word) << n;
        EXPECT_NE(log.toStdString().find(c.code), std::string::npos) << log.toStdString();
        EXPECT_TRUE(
            logHas("Component " + file + " had been attempted to install " + std::to_string(c.attempts) + " time(s)"))
            << n;
    }
    EXPECT_TRUE(logHas("Retrying the deployment of agent1_1.0-1.zip"));
}

TEST_F(InstallerTest, ExecutableComponentsRunWithTheirArgumentsAndRetries) {
    struct Case {
        const char *rc;
        QStringList parameters;
        qint64 size;
        int result;
        const char *word;
        int runs;
        const char *arguments;
    } cases[] = {
        {"0", {}, 104857600, 0, "Success", 1, " [-s] [-f]"},       {"0", {"-f"}, 104857601, 0, "Success", 1, ""},
        {"5", {}, 10, 5, "UpdateCancelled", 1, " [-s] [-f]"},      {"6\n0", {}, 10, 0, "Success", 2, " [-s] [-f]"},
        {"kill HUP", {}, 10, 96, "UpdateFailed", 1, " [-s] [-f]"},
    };
    int n = 0;
    for (const Case &c : cases) {
        QDir(q("/.components")).removeRecursively();
        root.writeFile("/.components/rc", std::string(c.rc) + "\n");
        const std::string file = "fw" + std::to_string(++n) + ".vmexe64";
        component("fwpkg" + std::to_string(n) + ".zip", file, componentScript());
        QString log, word;
        EXPECT_EQ(installer.deployComponent(folder, QString::fromStdString("fwpkg" + std::to_string(n) + ".zip"),
                                            c.parameters, log, word, c.size),
                  c.result)
            << c.rc;
        EXPECT_EQ(word.toStdString(), c.word) << c.rc;
        const std::string calls = componentCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), c.runs) << calls;
        if (*c.arguments) {
            EXPECT_EQ(calls.substr(0, calls.find('\n')), file + c.arguments);
        }
        EXPECT_NE(log.toStdString().find("=============== Kavri Installation Log ==============="), std::string::npos);
    }
    // Every "." of the file name becomes "_" in its console log's name.
    QDir(q("/.components")).removeRecursively();
    root.writeFile("/.components/rc", "0\n");
    component("dotted.zip", "x.y.vmexe64", componentScript());
    QString dottedLog, dottedWord;
    EXPECT_EQ(installer.deployComponent(folder, "dotted.zip", {}, dottedLog, dottedWord, 10), 0);
    EXPECT_TRUE(QFileInfo::exists(CGlobal::tempDir.absoluteFilePath("x_y_vmexe64.log")));
    // Over 100 MiB the folder is passed first.
    QDir(q("/.components")).removeRecursively();
    root.writeFile("/.components/rc", "0\n");
    component("big.zip", "big.vmexe64", componentScript());
    QString log, word;
    installer.deployComponent(folder, "big.zip", {"-f"}, log, word, 104857601);
    EXPECT_EQ(componentCalls(), "big.vmexe64 [--tmp=" + folder.toStdString() + "/big] [-f]\n");
}

TEST_F(InstallerTest, ParceletBundleIsAppliedRunAndRemovedAgain) {
    root.writeFile("/.components/rc", "0\n");
    component("fwp.zip", "bmcfw_VMw.zip", bundleBytes({{"Execute_Component", componentScript()}}));
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "fwp.zip", {"--no-sig-check", "-f"}, log, word, 1), 0);
    EXPECT_EQ(word.toStdString(), "Success");
    EXPECT_EQ(componentCalls(), "Execute_Component [-f]\n");
    const std::vector<std::string> calls = esxcliCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].rfind("software component apply --no-sig-check -d ", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "software component remove -n Parcelet-bmcfw");
    EXPECT_FALSE(root.exists("/opt/Parcelet"));
    EXPECT_NE(log.toStdString().find("component Execute_Component ran"), std::string::npos);
    // Without the bundle's own folder the program is run from nowhere else,
    // and the bundle is still removed again.
    root.writeFile("/.hostbin/esxcli/apply/bmcfw_VMw.zip",
                   "Installation Result\n   Message: Host is not changed.\n   Reboot Required: false\n");
    component("fwq.zip", "bmcfw_VMw.zip", bundleBytes({{"Execute_Component", componentScript()}}));
    QString unchangedLog, unchangedWord;
    EXPECT_EQ(installer.deployComponent(folder, "fwq.zip", {}, unchangedLog, unchangedWord, 1), 96);
    EXPECT_EQ(unchangedWord.toStdString(), "UpdateFailed");
    EXPECT_EQ(componentCalls(), "Execute_Component [-f]\n");
    EXPECT_EQ(esxcliCalls().back(), "software component remove -n Parcelet-bmcfw");
}

// A component's parameters pass as given, each one word: the package tool
// gets "--no-sig-check" after its install words and, for a bundle it applies
// alone, every other word; a bundle's own program and an executable
// component get the other words. Local settings may refuse the signature
// switch and limit the package tool's other words to a list.
TEST_F(InstallerTest, ParametersPassAsGivenUnlessTheLocalSettingsNarrowThem) {
    const std::string hostile = "a'$(touch pwned)'";
    struct Case {
        const char *what;
        const char *settings; // lines of the local settings besides the wrap key; null: no settings file
        std::string inner, innerBytes;
        QStringList parameters;
        std::string apply;   // the package tool's apply line, up to " -d "; empty: none
        std::string program; // the component program's call
        std::string logged;
    } cases[] = {
        {"bundle program, no settings file",
         nullptr,
         "bmcfw_VMw.zip",
         "",
         {"--no-sig-check", "-f", "--level=3"},
         "software component apply --no-sig-check",
         "Execute_Component [-f] [--level=3]\n",
         "Signature check of component bmcfw_VMw.zip is switched off"},
        {"bundle program, signature switch refused",
         "AllowNoSigCheck=no\n",
         "bmcfw_VMw.zip",
         "",
         {"--no-sig-check", "-r"},
         "software component apply",
         "Execute_Component [-r]\n",
         "--no-sig-check is not allowed by the local settings; ignored for bmcfw_VMw.zip"},
        {"package tool, no settings file",
         nullptr,
         "nic_1.0-1.zip",
         "",
         {"--no-sig-check", "-f", QString::fromStdString(hostile)},
         "software component apply --no-sig-check -f " + hostile,
         "",
         "Setting the passed parameters --no-sig-check -f " + hostile},
        {"package tool, settings without a list",
         "",
         "nic_1.0-1.zip",
         "",
         {"-v", "http://elsewhere/x.vib", "-f"},
         "software component apply -v http://elsewhere/x.vib -f",
         "",
         "Setting the passed parameters -v http://elsewhere/x.vib -f"},
        {"package tool, listed word",
         "AllowedComponentParameters=--dry-run\n",
         "nic_1.0-1.zip",
         "",
         {"--dry-run", "-f"},
         "software component apply --dry-run",
         "",
         "Parameter [-f] is not on the allowed list; not passed to the package tool for nic_1.0-1.zip"},
        {"package tool, empty list",
         "AllowedComponentParameters=\n",
         "nic_1.0-1.zip",
         "",
         {"-f"},
         "software component apply",
         "",
         "Parameter [-f] is not on the allowed list; not passed to the package tool for nic_1.0-1.zip"},
        {"executable component",
         nullptr,
         "fw.vmexe64",
         componentScript(),
         {"-s", "--level=3", "--no-sig-check"},
         "",
         "fw.vmexe64 [-s] [--level=3]\n",
         "Setting the fw component parameters -s --level=3"},
    };
    int n = 0;
    for (const Case &c : cases) {
        QDir(q("/.components")).removeRecursively();
        ::unlink(root.at("/.hostbin/calls.log").c_str());
        root.writeFile("/.components/rc", "0\n");
        if (c.settings)
            root.writeFile("/opt/kavri/vital/engine.conf",
                           std::string("SessionKeyWrapKey=") + enginetest::kWrapKey + "\n" + c.settings, 0600);
        else
            ::unlink(root.at("/opt/kavri/vital/engine.conf").c_str());
        const std::string download = "pkg" + std::to_string(++n) + ".zip";
        component(download, c.inner,
                  c.innerBytes.empty() ? bundleBytes({{"Execute_Component", componentScript()}}) : c.innerBytes);
        QString log, word;
        EXPECT_EQ(installer.deployComponent(folder, QString::fromStdString(download), c.parameters, log, word, 1), 0)
            << c.what;
        std::string apply;
        for (const std::string &call : esxcliCalls())
            if (call.find(" apply ") != std::string::npos || call.rfind("software component apply", 0) == 0)
                apply = call.substr(0, call.find(" -d "));
        EXPECT_EQ(apply, c.apply) << c.what;
        EXPECT_EQ(componentCalls(), c.program) << c.what;
        EXPECT_TRUE(logHas(c.logged)) << c.what;
        EXPECT_FALSE(root.exists("/pwned")) << c.what;
        EXPECT_FALSE(logHas("Engine settings file")) << c.what;
    }
}

// A local settings file that is there but refused (a link, a file of
// another owner or with access for others, a FIFO, a line it cannot read)
// never lets a component's parameters through unnarrowed: the component is
// not deployed, with the reason in the log. No file, or a sound one, deploys.
TEST_F(InstallerTest, RefusedLocalSettingsDeployNothing) {
    const std::string conf = "/opt/kavri/vital/engine.conf";
    const std::string sound = std::string("SessionKeyWrapKey=") + enginetest::kWrapKey + "\n";
    struct Case {
        const char *what;
        std::function<void()> make; // puts the settings file in place
        std::string inner;
        std::string apply;   // the package tool's apply line, up to " -d "; empty: none
        std::string program; // the component program's call
        std::string logged;
    } cases[] = {
        {"no file", [] {}, "nic_1.0-1.zip", "software component apply --no-sig-check --dry-run -f", "", ""},
        {"a list narrows", [&] { root.writeFile(conf, sound + "AllowedComponentParameters=--dry-run\n", 0600); },
         "nic_1.0-1.zip", "software component apply --no-sig-check --dry-run", "", ""},
        {"a link",
         [&] {
             root.writeFile("/opt/kavri/vital/elsewhere", sound + "AllowedComponentParameters=--dry-run\n", 0600);
             ASSERT_EQ(::symlink(root.at("/opt/kavri/vital/elsewhere").c_str(), root.at(conf).c_str()), 0);
         },
         "nic_1.0-1.zip", "", "",
         "Engine settings file refused (not a regular file of root with mode 0600): " + root.at(conf)},
        {"access for others", [&] { root.writeFile(conf, sound + "AllowedComponentParameters=--dry-run\n", 0644); },
         "nic_1.0-1.zip", "", "",
         "Engine settings file refused (not a regular file of root with mode 0600): " + root.at(conf)},
        {"access for the group", [&] { root.writeFile(conf, sound + "AllowedComponentParameters=--dry-run\n", 0640); },
         "nic_1.0-1.zip", "", "",
         "Engine settings file refused (not a regular file of root with mode 0600): " + root.at(conf)},
        {"another owner",
         [&] {
             root.writeFile(conf, sound + "AllowedComponentParameters=--dry-run\n", 0600);
             ASSERT_EQ(::chown(root.at(conf).c_str(), 1, 1), 0);
         },
         "nic_1.0-1.zip", "", "",
         "Engine settings file refused (not a regular file of root with mode 0600): " + root.at(conf)},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(root.at(conf).c_str(), 0600), 0); }, "nic_1.0-1.zip", "", "",
         "Engine settings file refused (not a regular file of root with mode 0600): " + root.at(conf)},
        {"a line without a value", [&] { root.writeFile(conf, sound + "AllowedComponentParameters\n", 0600); },
         "nic_1.0-1.zip", "", "", "Engine settings file " + root.at(conf) + " refused: line 2 is malformed"},
        {"a misspelt name", [&] { root.writeFile(conf, sound + "AllowedComponentParameter=--dry-run\n", 0600); },
         "nic_1.0-1.zip", "", "", "Engine settings file " + root.at(conf) + " refused: line 2 is malformed"},
        {"a switch neither yes nor no, bundle program",
         [&] { root.writeFile(conf, "# local\n\nAllowNoSigCheck=maybe\n", 0600); }, "bmcfw_VMw.zip", "", "",
         "Engine settings file " + root.at(conf) + " refused: line 3 is malformed"},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the settings file must be root's";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(q("/.components")).removeRecursively();
        ::unlink(root.at("/.hostbin/calls.log").c_str());
        ::unlink(root.at(conf).c_str());
        root.writeFile("/.components/rc", "0\n");
        c.make();
        const std::string download = "refused" + std::to_string(++n) + ".zip";
        component(download, c.inner, bundleBytes({{"Execute_Component", componentScript()}}));
        const size_t logged = logText().size();
        const auto newlyLogged = [&](const std::string &text) {
            return logText().find(kavritest::wrapped(text), logged) != std::string::npos;
        };
        QString log, word;
        const int rc = installer.deployComponent(folder, QString::fromStdString(download),
                                                 {"--no-sig-check", "--dry-run", "-f"}, log, word, 1);
        std::string apply;
        for (const std::string &call : esxcliCalls())
            if (call.find(" apply ") != std::string::npos || call.rfind("software component apply", 0) == 0)
                apply = call.substr(0, call.find(" -d "));
        if (c.logged.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(apply, c.apply);
            EXPECT_FALSE(newlyLogged("Engine settings file"));
        } else {
            EXPECT_EQ(rc, 96);
            EXPECT_EQ(word.toStdString(), "UpdateFailed");
            EXPECT_EQ(apply, "");
            EXPECT_EQ(componentCalls(), "");
            EXPECT_TRUE(newlyLogged(c.logged)) << logText().substr(logged);
            EXPECT_TRUE(
                newlyLogged("Component " + c.inner + " is not deployed: the local engine settings file is refused"));
        }
        ::unlink(root.at("/opt/kavri/vital/elsewhere").c_str());
    }
    ::unlink(root.at(conf).c_str());
}

TEST_F(InstallerTest, OutsideNamesStayOneShellWord) {
    const std::string hostile = "we ird'$(touch pwned)'_1.0-1.zip";
    component("pkg x.zip", hostile, bundleBytes());
    QString log, word;
    const QString dir = folder;
    const QString before = QDir::currentPath();
    QDir::setCurrent(q("/"));
    EXPECT_EQ(installer.deployComponent(dir, "pkg x.zip", {}, log, word, 1), 0);
    EXPECT_EQ(QDir::currentPath().toStdString(), root.path());
    EXPECT_EQ(word.toStdString(), "Success");
    EXPECT_FALSE(root.exists("/pwned"));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
    const std::vector<std::string> calls = esxcliCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "software component apply -d " + folder.toStdString() + "/pkg x/" + hostile);
    QDir::setCurrent(before);
}

TEST_F(InstallerTest, OlderHypervisorUsesTheVibWords) {
    root.fakeDefault("vmware", "VMware ESXi 6.7.0 build-1\n");
    root.writeFile("/.components/rc", "0\n");
    component("fwp.zip", "bmcfw_VMw.zip", bundleBytes({{"Execute_Component", componentScript()}}));
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "fwp.zip", {}, log, word, 1), 0);
    EXPECT_EQ(componentCalls(), "Execute_Component [-s] [-f]\n");
    const std::vector<std::string> calls = esxcliCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].rfind("software vib install -d ", 0), 0u);
    EXPECT_EQ(calls[2], "software vib remove -n bmcfw");
}

TEST_F(InstallerTest, RebootResultClearsTheLoneBundleChoice) {
    applyAnswers("nic_2.0-1.zip", {"Installation Result\n   Message: Operation finished successfully.\n"
                                   "   Reboot Required: true\n"});
    component("p.zip", "nic_2.0-1.zip", bundleBytes());
    QString log, word;
    EXPECT_EQ(installer.deployComponent(folder, "p.zip", {}, log, word, 1), 0);
    EXPECT_EQ(word.toStdString(), "SystemResetRequired");
    EXPECT_FALSE(componentBundleAllowed);
    EXPECT_NE(log.toStdString().find("Return Code : 1\n"), std::string::npos);
}

TEST_F(InstallerTest, ComponentLogsKeepTheLatestSection) {
    EXPECT_EQ(CInstall::readComponentLog().toStdString(), "\nError: Update log is not generated by component.\n");
    root.writeFile("/var/zorn/Component.log", "old line\x01\x1b[0m\n");
    const std::string banner = "\n=============== Kavri Installation Log ===============\n";
    EXPECT_EQ(CInstall::readComponentLog().toStdString(), banner + "old line[0m\n");
    EXPECT_EQ(installer.prepareComponentLog("x"), 0);
    root.writeFile("/var/zorn/Component.log", root.readFile("/var/zorn/Component.log") + "new\tline\n");
    EXPECT_EQ(CInstall::readComponentLog().toStdString(), banner + "new\tline\n");
    EXPECT_EQ(CInstall::createComponentLogFile("fw_1.zip.zip", "text"), 0);
    EXPECT_EQ(root.readFile("/opt/kavri/tmp/localhost/fw_1.log"), "text");
}
