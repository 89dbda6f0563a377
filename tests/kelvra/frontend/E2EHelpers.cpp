#include "E2EHelpers.h"

#include <cstdio>
#include <sys/utsname.h>
#include <unistd.h>

#include <stdexcept>

namespace fe {

Run kelvra(const testsupport::TempRoot &root, const std::vector<std::string> &args) {
    Run run;
    run.cwd = root.path() + "/work";
    root.mkdirs("/work");
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.cwd = run.cwd;
    opts.timeoutMs = 30000;
    run.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
    return run;
}

std::string fourControllers(const testsupport::TempRoot &root) {
    const std::string script = testsupport::sourceDir() + "/scripts/kelvra-sim-root.sh";
    for (const std::vector<std::string> &args : {std::vector<std::string>{script, "raid", root.path(), KV_BINARY_DIR},
                                                 std::vector<std::string>{script, "it", root.path()}}) {
        testsupport::RunOptions opts;
        opts.env = root.env();
        const testsupport::RunResult r = testsupport::runProgram("/bin/bash", args, opts);
        if (r.exitCode != 0)
            return args[1] + ": " + r.err;
    }
    return "";
}

void stageRaidLibrary(const testsupport::TempRoot &root, const std::string &scenario) {
    root.mkdirs("/opt/kelvra/lib64");
    std::string link = root.at("/opt/kelvra/lib64/libparvel.so");
    if (symlink((testsupport::libDir() + "/libparvel.so").c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link the simulated RAID library at " + link);
    root.writeFile("/parvelsim/scenario.json", scenario);
}

std::string checkEnvelope(const std::string &out, bool json) {
    static const char *script = "import sys, json, xml.etree.ElementTree as ET\n"
                                "data = sys.stdin.read()\n"
                                "root = ET.fromstring(data)\n"
                                "assert root.tag == 'output', root.tag\n"
                                "lst = root.find('list')\n"
                                "assert lst is not None and lst.get('type') == 'string'\n"
                                "s = lst.find('string')\n"
                                "assert s is not None\n"
                                "if sys.argv[1] == '1':\n"
                                "    doc = json.loads(s.text)\n"
                                "    assert isinstance(doc, dict) and list(doc) == ['Controllers'], list(doc)\n";
    testsupport::RunOptions opts;
    opts.input = out;
    testsupport::RunResult r = testsupport::runProgram("/usr/bin/python3", {"-c", script, json ? "1" : "0"}, opts);
    if (r.exitCode == 0)
        return "";
    return "not a valid envelope: " + r.err;
}

std::string osText() {
    struct utsname u;
    if (uname(&u) != 0)
        return "Unknown";
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.64s %.64s", u.sysname, u.release);
    return buf;
}

std::string jsonStatusHead(const std::string &controller) {
    std::string s = "{\n\"Controllers\":[\n{\n\t&quot;Command Status&quot; : {\n"
                    "\t\t&quot;CLI Version&quot; : &quot;007.3210.0000.0000 Mar 19, 2025&quot;,\n"
                    "\t\t&quot;Operating system&quot; : &quot;" +
                    osText() + "&quot;,\n";
    if (!controller.empty())
        s += "\t\t&quot;Controller&quot; : " + controller + ",\n";
    return s;
}

std::string helpDocument(const std::string &text) {
    return "<?xml version=\"1.0\"?><output xmlns:esxcli=\"kelvra\">\n<list type=\"string\">\n<string>\n"
           "\n      Kelvra SAS Customization Utility Ver 007.3210.0000.0000 Mar 19, 2025\n\n"
           "    Copyright (c) 2025 Kelvra project. All rights reserved.\n\n\n" +
           text + "</string></list></output>";
}

std::string unescape(std::string s) {
    const std::pair<const char *, const char *> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto &e : entities)
        for (size_t p = s.find(e.first); p != std::string::npos; p = s.find(e.first, p + 1))
            s.replace(p, std::string(e.first).size(), e.second);
    return s;
}

} // namespace fe

#include <gtest/gtest.h>

#include "GlobalOutput.h"

namespace {
// The output-document statics the program makes before main.
class OutputStatics : public testing::Environment {
public:
    void SetUp() override { gConstructor(); }
};
testing::Environment *const gOutputStatics = testing::AddGlobalTestEnvironment(new OutputStatics);
} // namespace
