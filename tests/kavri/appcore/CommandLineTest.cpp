// Command-line parser, command record and parameter validation.
#include "CCommandLineParser.h"

#include "CGlobal.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "../CommonLayerScope.h"

#include <optional>

namespace {

struct Param {
    std::string name, value;
    int index;
};

struct Case {
    std::string text;
    bool accepted;
    int commandIndex;
    std::vector<Param> params;
    std::string printed; // expected console text (substring), "" for none
};

std::vector<Param> paramsOf(const HSharedPtr &record) {
    std::vector<Param> out;
    bool ok = false;
    const HSharedPtr holder = record->getHIntent(QStringLiteral("parameters"), ok);
    if (!holder)
        return out;
    for (const HSharedPtr &p : holder->getHIntentList(QStringLiteral("parameter"), ok)) {
        out.push_back({p->getString(QStringLiteral("parameter_name"), ok).toStdString(),
                       p->getString(QStringLiteral("parameter_value"), ok).toStdString(),
                       static_cast<int>(p->getLongLong(QStringLiteral("parameter_index"), ok))});
    }
    return out;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { common.emplace(); }
    void TearDown() override {
        common.reset();
        g_hypervisor700 = false;
    }
    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
};

TEST_F(CommandLine, ParseAndValidateTable) {
    root.mkdirs("/data/keys");
    root.writeFile("/data/in.json", "{}");
    const std::string keys = root.at("/data/keys");
    const std::string in = root.at("/data/in.json");
    const std::string longMessage(257, 'm');
    const std::vector<Case> cases = {
        {"/status", true, 2, {}, ""},
        {"-STATUS", true, 2, {}, ""},
        {"/Status", true, 2, {}, ""},
        {"/?", true, 1, {}, ""},
        {"-help", true, 1, {}, ""},
        {"", false, 0, {}, ""},
        {"status", false, 0, {}, ""},
        {" /status", false, 0, {}, ""},
        {"--stage", false, 0, {}, ""},
        {"/appaccount create", false, 0, {}, ""},
        {"appaccount", false, 0, {}, ""},
        {"appaccount  create -u bob -p pw", false, 0, {}, ""},
        {"appaccount create -u bob -p s3cret", true, 30, {{"-U", "bob", -1}, {"-P", "s3cret", -1}}, ""},
        {"APPACCOUNT DELETE", true, 29, {}, ""},
        {"appaccount delete x", false, 0, {}, ""},
        {"appaccount stage", true, 3, {}, ""},
        {"appaccount create -u bob", false, 0, {}, ""},
        {"appaccount create", false, 0, {}, ""},
        {"/stage  simulate", true, 3, {{"SIMULATE", "", -1}}, ""},
        {"/stage reboot=yes", false, 0, {}, ""},
        {"/deploy simulate noautoverify", true, 4, {{"SIMULATE", "noautoverify", -1}, {"NOAUTOVERIFY", "", -1}}, ""},
        {"/status zuvusername=admin zuvpassword=pw",
         true,
         2,
         {{"ZUVUSERNAME", "admin", -1}, {"ZUVPASSWORD", "pw", -1}},
         ""},
        {"/set pollingintervalinminutes=1", false, 0, {}, "Invalid options: Value given is out of range (2-1440)"},
        {"/set pollingintervalinminutes=abc", false, 0, {}, "Invalid options: Value given is out of range (2-1440)"},
        {"/set pollingintervalinminutes=2", true, 6, {{"POLLINGINTERVALINMINUTES", "2", 1}}, ""},
        {"/set pollingintervalinminutes=1440", true, 6, {{"POLLINGINTERVALINMINUTES", "1440", 1}}, ""},
        {"/set pollingintervalinminutes=1441", false, 0, {}, "Invalid options: Value given is out of range (2-1440)"},
        {"/set stageretrycount=abc", true, 6, {{"STAGERETRYCOUNT", "abc", 12}}, ""},
        {"/set stageretrycount=0", true, 6, {{"STAGERETRYCOUNT", "0", 12}}, ""},
        {"/set stageretrycount=10", true, 6, {{"STAGERETRYCOUNT", "10", 12}}, ""},
        {"/set stageretrycount=11", false, 0, {}, "Invalid options: Value given is out of range (0-10)"},
        {"/set stageretrycount=-1", false, 0, {}, "Invalid options: Value given is out of range (0-10)"},
        {"/set rebootdelay=59", false, 0, {}, "out of range (60-3600)"},
        {"/set rebootdelay=60", true, 6, {{"REBOOTDELAY", "60", 9}}, ""},
        {"/set rebootdelay=3600", true, 6, {{"REBOOTDELAY", "3600", 9}}, ""},
        {"/set rebootdelay=3601", false, 0, {}, "out of range (60-3600)"},
        {"/set force=downgrade,all", true, 6, {{"FORCE", "ALL", 4}}, ""},
        {"/set force=downgrade,rewrite", true, 6, {{"FORCE", "downgrade,rewrite", 4}}, ""},
        {"/set force=downgrade,,rewrite",
         false,
         0,
         {},
         "Invalid options: Supported values are DOWNGRADE, REWRITE, FIRMWARE, SOFTWARE, ALL or None"},
        {"/set rebootallowed=yes", true, 6, {{"REBOOTALLOWED", "True", 23}}, ""},
        {"/set rebootallowed=no", true, 6, {{"REBOOTALLOWED", "False", 23}}, ""},
        {"/set rebootallowed=maybe", false, 0, {}, "Invalid options: Supported values are true or false"},
        {"/set baselineuri=none", true, 6, {{"BASELINEURI", "none", 10}}, ""},
        {"/set baselineuri=ftp://h/b.iso", false, 0, {}, "Baselineuri value must start with http/https"},
        {"/set baselineuri=http://h/b.zip", false, 0, {}, "Baselineuri value must start with http/https"},
        {"/set mode=autostage", true, 6, {{"MODE", "autostage", 2}}, ""},
        {"/set MODE=AutoStage", true, 6, {{"MODE", "AutoStage", 2}}, ""},
        {"/set mode", false, 0, {}, ""},
        {"/set mode=bogus", false, 0, {}, "Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot"},
        {"/set rebootmessage=hello world", false, 0, {}, ""},
        {"/set rebootmessage=" + longMessage, false, 0, {}, "Maximum allowed length for rebootmessage is 256"},
        {"/set rebootmessage=" + longMessage.substr(1), true, 6, {{"REBOOTMESSAGE", longMessage.substr(1), 8}}, ""},
        {"/set operationrequestor=x", false, 0, {}, ""},
        {"/set installstageoccurredmode=bogus", false, 0, {}, ""},
        {"/set zuvusername=admin", true, 6, {{"ZUVUSERNAME", "admin", 25}}, ""},
        {"/set optionalcomponents=snmp,wbem", true, 6, {{"OPTIONALCOMPONENTS", "snmp,wbem", 6}}, ""},
        {"/set action=sometimes", false, 0, {}, "rebootaction are Always, Never or IfNeeded"},
        {"/set mode=ondemand savelogs=true", true, 6, {{"MODE", "ondemand", 2}, {"SAVELOGS", "true", 11}}, ""},
        {"/set", false, 0, {}, ""},
        {"/version short", true, 15, {{"short", "", -1}}, ""},
        {"/version SHORT", true, 15, {{"SHORT", "", -1}}, ""},
        {"/version long", false, 0, {}, ""},
        {"/importconfig /no/such/file", false, 0, {}, "No file stands at /no/such/file (No such file or directory)\n"},
        {"/importconfig no/such/file", false, 0, {}, "no/such/file is not an absolute path: it was looked for as /"},
        {"/addcertificate /no/such/file",
         false,
         0,
         {},
         "No file stands at /no/such/file (No such file or directory)\n"},
        {"/importconfig " + keys, true, 7, {{"FILENAME", keys, -1}}, ""},
        {"/addcertificate " + in, true, 27, {{"FILENAME", in, -1}}, ""},
        {"/exportconfig", true, 8, {{"FILENAME", "", -1}}, ""},
        {"/exportconfig /tmp/out dir/y.dat ", true, 8, {{"FILENAME", "/tmp/out dir/y.dat", -1}}, ""},
        {"/configure options=bios,localstorage stage",
         true,
         20,
         {{"OPTIONS", "bios,localstorage", -1}, {"STAGE", "", -1}},
         ""},
        {"/configure options=network", false, 0, {}, ""},
        {"/configure", false, 0, {}, ""},
        {"/deployfinish kavrireturncode=3", true, 16, {{"KAVRIRETURNCODE", "3", -1}}, ""},
        {"/deployfinish kavrireturncode", false, 0, {}, ""},
        {"/deployfinish foo kavrireturncode=3", true, 16, {{"KAVRIRETURNCODE", "3", -1}}, ""},
        {"/deployfinish kavrireturncode=3 foo", false, 0, {}, ""},
        {"/deployfinish", true, 16, {}, ""},
        {"/importkeys dir=" + keys, true, 22, {{"IMPORTKEYS", keys, -1}}, ""},
        {"/importkeys folder=" + keys, false, 0, {}, ""},
        {"/register", true, 9, {}, ""},
        {"/register now", false, 0, {}, ""},
        {"/activate force", true, 12, {{"FORCE", "", -1}}, ""},
        {"/clearzuvcreds x", false, 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CCommandLineParser parser(nullptr);
        testing::internal::CaptureStdout();
        const bool accepted = parser.parse(QString::fromStdString(c.text));
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(accepted, c.accepted);
        if (c.printed.empty())
            EXPECT_EQ(printed, "");
        else
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        const HSharedPtr record = parser.getCommandRecord();
        if (!c.accepted) {
            EXPECT_TRUE(record.isNull());
            continue;
        }
        ASSERT_FALSE(record.isNull());
        bool ok = false;
        EXPECT_EQ(record->getClassName(), QStringLiteral("command"));
        EXPECT_EQ(record->getLongLong(QStringLiteral("command_index"), ok), c.commandIndex);
        const std::vector<Param> got = paramsOf(record);
        ASSERT_EQ(got.size(), c.params.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.params[i].name);
            EXPECT_EQ(got[i].value, c.params[i].value);
            EXPECT_EQ(got[i].index, c.params[i].index);
        }
    }
}

// Each form the help text shows, with its placeholders filled, is a command
// line that parses.
TEST_F(CommandLine, HelpFormsParse) {
    root.mkdirs("/data/keys");
    root.writeFile("/data/in.cfg", "x");
    const std::string file = root.at("/data/in.cfg"), folder = root.at("/data/keys");
    // The export makes a missing folder: a relative one a wrong form names
    // stays in the root.
    struct InFolder {
        std::filesystem::path old = std::filesystem::current_path();
        explicit InFolder(const std::string &dir) { std::filesystem::current_path(dir); }
        ~InFolder() { std::filesystem::current_path(old); }
    } inRoot(root.at("/data"));
    const auto fill = [&](const std::string &inner) -> std::vector<std::string> {
        if (inner == "file" || inner == "certificate file")
            return {file};
        if (inner == "folder")
            return {folder};
        if (inner == "http(s)://.../bundle.iso|none")
            return {"http://host/bundle.iso", "https://host/b.ISO", "none"};
        std::smatch range;
        if (std::regex_match(inner, range, std::regex("(\\d+)-(\\d+)")))
            return {range[1], range[2]};
        if (inner.find('|') == std::string::npos)
            return {"word"};
        std::vector<std::string> words;
        std::stringstream in(inner);
        for (std::string w; std::getline(in, w, '|');)
            words.push_back(w);
        return words;
    };
    // Every command line a form stands for, with the values put in its
    // placeholders: each value in turn, an optional one also left out.
    struct Line {
        std::string text;
        std::vector<std::string> values;
    };
    const auto expand = [&](const std::string &form) {
        std::vector<Line> lines = {{}};
        const std::regex token("\\[<([^>]*)>\\]|(\\S*)<([^>]*)>|\\S+");
        for (std::sregex_iterator t(form.begin(), form.end(), token), end; t != end; ++t) {
            // A choice: its text and the value it carries ("" for none).
            std::vector<std::pair<std::string, std::string>> choices;
            if ((*t)[1].matched) {
                for (const std::string &v : fill((*t)[1]))
                    choices.push_back({v, v});
                choices.push_back({"", ""});
            } else if ((*t)[3].matched) {
                for (const std::string &v : fill((*t)[3]))
                    choices.push_back({(*t)[2].str() + v, v});
            } else {
                choices = {{t->str(), ""}};
            }
            std::vector<Line> next;
            for (const Line &l : lines)
                for (const auto &c : choices) {
                    Line n = l;
                    if (!c.first.empty())
                        n.text += (n.text.empty() ? "" : " ") + c.first;
                    if (!c.second.empty())
                        n.values.push_back(c.second);
                    next.push_back(n);
                }
            lines = next;
        }
        return lines;
    };
    std::ifstream help(testsupport::sourceDir() + "/kavri/data/OnDemandHelp.txt");
    ASSERT_TRUE(help);
    std::vector<std::string> forms;
    bool inSet = false;
    for (std::string line; std::getline(help, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex("  ((/|appaccount)\\S*(?: \\S+)*?)(?:  .*)?"))) {
            const std::string form = m[1];
            inSet = form.rfind("/set ", 0) == 0;
            if (inSet)
                continue;
            std::stringstream alternatives(form);
            for (std::string f; std::getline(alternatives, f, ',');)
                forms.push_back(std::regex_replace(f, std::regex("^ +"), ""));
        } else if (inSet && line.find('=') != std::string::npos) {
            const std::regex setting("(\\w+=)<([^>]*)>");
            for (std::sregex_iterator t(line.begin(), line.end(), setting), end; t != end; ++t)
                forms.push_back("/set " + (*t)[0].str());
        } else if (line.rfind("   ", 0) != 0) {
            inSet = false;
        }
    }
    ASSERT_GT(forms.size(), 20u) << "the help's forms were read";
    const auto upper = [](std::string t) {
        for (char &c : t)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    for (const std::string &form : forms)
        for (const Line &line : expand(form)) {
            CCommandLineParser parser(nullptr);
            testing::internal::CaptureStdout();
            const bool accepted = parser.parse(QString::fromStdString(line.text));
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(accepted) << form << " as: " << line.text << "\n" << printed;
            if (!accepted)
                continue;
            // Each value reaches the command as a parameter's value (a check
            // may change its letter case).
            const std::vector<Param> params = paramsOf(parser.getCommandRecord());
            for (const std::string &v : line.values)
                EXPECT_TRUE(std::any_of(params.begin(), params.end(),
                                        [&](const Param &p) { return upper(p.value) == upper(v); }))
                    << form << " as: " << line.text << ": no parameter holds " << v;
        }
}

TEST_F(CommandLine, NoParametersGiveHolderWithoutList) {
    CCommandLineParser parser(nullptr);
    ASSERT_TRUE(parser.parse(QStringLiteral("/status")));
    bool ok = false;
    const HSharedPtr holder = parser.getCommandRecord()->getHIntent(QStringLiteral("parameters"), ok);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->hasMember(QStringLiteral("parameter")));
}

// The record holds the parameters as they stood when it was filled.
TEST_F(CommandLine, RecordTakesACopyOfTheHolderWhenFilled) {
    CCommand command(2, QStringLiteral("STATUS"), QString(), nullptr);
    command.addParameter(QStringLiteral("A"), QStringLiteral("1"));
    command.fillRecord();
    command.addParameter(QStringLiteral("A"), QStringLiteral("2"));
    const HSharedPtr record = command.commandRecord();
    EXPECT_EQ(record->getClassName(), QStringLiteral("command"));
    EXPECT_EQ(record->getMemberType(QStringLiteral("command_index")), static_cast<int>(QMetaType::LongLong));
    ASSERT_EQ(paramsOf(record).size(), 1u);
    EXPECT_EQ(paramsOf(record)[0].index, -1);
    // Filling again takes the later parameter too; a name given twice stays twice.
    command.fillRecord();
    const std::vector<Param> both = paramsOf(record);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].name + both[0].value + both[1].name + both[1].value, "A1A2");
    // A new init gives a fresh record; the old one keeps what it held.
    command.init(3, QStringLiteral("STAGE"), QString());
    EXPECT_NE(command.commandRecord(), record);
    EXPECT_FALSE(command.commandRecord()->hasMember(QStringLiteral("command_name")));
    EXPECT_EQ(paramsOf(record).size(), 2u);
}

TEST_F(CommandLine, SecondParseDependsOnlyOnSecondText) {
    CCommandLineParser parser(nullptr);
    ASSERT_TRUE(parser.parse(QStringLiteral("/set mode=autostage")));
    const HSharedPtr first = parser.getCommandRecord();
    EXPECT_FALSE(parser.parse(QStringLiteral("/stage reboot=yes")));
    EXPECT_TRUE(parser.getCommandRecord().isNull());
    // A text refused before the lookup leaves the command object as it was.
    EXPECT_FALSE(parser.parse(QStringLiteral("status")));
    EXPECT_TRUE(parser.getCommandRecord().isNull());
    ASSERT_TRUE(parser.parse(QStringLiteral("/status")));
    bool ok = false;
    EXPECT_EQ(parser.getCommandRecord()->getLongLong(QStringLiteral("command_index"), ok), 2);
    EXPECT_FALSE(parser.parse(QStringLiteral("/nosuchword")));
    EXPECT_FALSE(parser.getCommandRecord().isNull());
    // A record read before stays valid for its holder.
    EXPECT_EQ(first->getString(QStringLiteral("command_name"), ok), QStringLiteral("SET"));
}

TEST_F(CommandLine, ServiceCommandsRefusedOnHypervisor700) {
    g_hypervisor700 = true;
    CCommandLineParser parser(nullptr);
    for (const char *t : {"/start", "/stop", "/register"})
        EXPECT_FALSE(parser.parse(QString::fromLatin1(t))) << t;
    EXPECT_TRUE(parser.parse(QStringLiteral("/status")));
}

// The export makes a missing folder once it has checked the target; the
// check of the command line makes none.
TEST_F(CommandLine, ExportLeavesMissingFolderToTheExport) {
    const std::string target = root.at("/out/sub/cfg.dat");
    CCommandLineParser parser(nullptr);
    ASSERT_TRUE(parser.parse(QString::fromStdString("/exportconfig " + target)));
    EXPECT_FALSE(root.exists("/out"));
    const std::vector<Param> params = paramsOf(parser.getCommandRecord());
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].value, target);
}

TEST_F(CommandLine, CredentialsMaskedInLog) {
    CCommandLineParser parser(nullptr);
    parser.parse(QStringLiteral("status -p s3cret zuvpassword=hush"));
    parser.parse(QStringLiteral("status -P s3cret ZuvPassword=hush"));
    parser.parse(QStringLiteral("/deployfinish zuvpassword=hush"));
    const std::string log = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    EXPECT_NE(log.find("Command status"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("hush"), std::string::npos);
}

TEST(SettingValues, ChecksAreSilentWhenAsked) {
    QString v = QStringLiteral("1");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CCommand::validateSettingValue(1, v, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int k : {-1, 0, 14, 22, 25, 30}) {
        QString any = QStringLiteral("whatever");
        EXPECT_TRUE(CCommand::validateSettingValue(k, any, true)) << k;
    }
    QHash<QString, int> settable, internal;
    CCommand::initSettingKeys(settable, internal);
    EXPECT_EQ(settable.size(), 19);
    EXPECT_EQ(internal.size(), 10);
    EXPECT_EQ(settable.value(QStringLiteral("ZUVCERTIFICATE")), 28);
    EXPECT_EQ(internal.value(QStringLiteral("UPDATESUBOPERATIONALLOWED")), 29);
}

} // namespace
