// Stand-in for the update engine. Installed by tests as x64/vrell_bin_x64
// (new generation) or x64/qarnvrell_bin_x64 (old generation); it tells them
// apart by its own name. Everything it knows and keeps lives in
// $KAVRI_TEST_ROOT/.vrell/ (see README.md):
//   scenario.json   what to answer (version, key-wrapping key, components,
//                   per operation: exit code, signal, hang, status steps)
//   installed.json  installed component versions, kept between runs
//   run-N.json      what run N received: program, arguments, environment,
//                   the key line, the decrypted input lines; its pid and
//                   process group
//   hold.OPERATION  while it stands, a run of that operation waits before
//                   its work; its pid goes to held.OPERATION
// It decrypts the input file with its own reading of the format: a hex
// text of AES-128-CBC (zero IV) over 16 bytes of the pad value, the text and
// the pad bytes; the session key arrives on standard input wrapped with
// AES-256-CBC (zero IV) under the shared key as 32 bytes: key, 16 zeros.
#include <json/json.h>
#include <openssl/evp.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Prefix of the paths built by at(), kept without a trailing slash because those paths begin with
// one. It is empty when the root is / itself.
std::string g_root;
bool g_newEngine = true;

std::string at(const std::string &abs) { return g_root + abs; }

// Creates each level in turn and ignores failures, so folders that already exist are fine. The
// path is taken as absolute: a slash is put before every part, and "/a//b/" makes /a and /a/b.
void mkdirs(const std::string &path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty())
            continue;
        cur += "/" + part;
        ::mkdir(cur.c_str(), 0755);
    }
}

// Through ok the caller can tell a file that does not open from an empty one; both give an empty
// string.
std::string slurp(const std::string &path, bool *ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes beside the target and renames over it, so a test polling the path sees the old text or
// the new one, not half a file.
void writeText(const std::string &path, const std::string &text) {
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

// A missing file and one that does not parse both give a null value. Lookups on null yield null or
// the given default, so callers need no check of their own for an absent scenario.
Json::Value readJson(const std::string &path) {
    bool ok = false;
    const std::string text = slurp(path, &ok);
    Json::Value v;
    if (!ok)
        return v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(text);
    if (!Json::parseFromStream(b, in, &v, &errs))
        return Json::Value();
    return v;
}

void writeJson(const std::string &path, const Json::Value &v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = " ";
    writeText(path, Json::writeString(b, v) + "\n");
}

// Strict: an odd length or a foreign character, blanks included, fails. out may then hold the
// bytes read so far, so callers must go by the result. Empty text succeeds with no bytes, which is
// why callers check sizes as well.
bool fromHex(const std::string &hex, std::vector<unsigned char> &out) {
    if (hex.size() % 2)
        return false;
    out.clear();
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = val(hex[i]), lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // "4f" gives 4 and 15, so 4 << 4 | 15 = 79.
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// The key's length is not checked here: the caller must pass 32 bytes for AES-256 and 16 for
// AES-128. On failure out is left empty.
bool cbcDecrypt(const EVP_CIPHER *cipher, const std::vector<unsigned char> &key, const std::vector<unsigned char> &in,
                std::vector<unsigned char> &out) {
    if (in.empty() || in.size() % 16)
        return false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char iv[16] = {};
    // One block more than the input, the room EVP_DecryptUpdate may ask for.
    out.assign(in.size() + 16, 0);
    int n = 0, m = 0;
    // Library padding is switched off because the input format has its own pad bytes and the key
    // block has none; left on, the last block would be checked and cut as PKCS padding. The chain
    // stops at the first failing call, a null context included.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? static_cast<size_t>(n + m) : 0);
    return ok;
}

// The session key from the wrapped key line; an error text when it fails.
std::string unwrapKey(const std::string &line, const std::string &kekHex, std::vector<unsigned char> &key) {
    // Every size is checked before use: 64 hex digits are 32 wrapped bytes, which decrypt to 32
    // plain ones, the first 16 being the session key.
    std::vector<unsigned char> kek, wrapped, plain;
    if (!fromHex(kekHex, kek) || kek.size() != 32)
        return "no key-wrapping key in the scenario";
    if (line.size() != 64 || !fromHex(line, wrapped))
        return "key line is not 64 hex digits";
    if (!cbcDecrypt(EVP_aes_256_cbc(), kek, wrapped, plain) || plain.size() != 32)
        return "key line does not decrypt";
    // CBC without padding gives bytes for a wrong key too; the zero half is what tells a wrong key
    // from the right one.
    for (size_t i = 16; i < 32; ++i)
        if (plain[i] != 0)
            return "key block is not the key followed by 16 zero bytes";
    key.assign(plain.begin(), plain.begin() + 16);
    return std::string();
}

// Returns an empty string on success and the reason otherwise; text is set only on success. A text
// of 20 bytes has pad 12, so the file decrypts to 16 + 20 + 12 = 48 bytes, 96 hex digits, and the
// text is bytes 16 to 35.
std::string decryptInput(const std::string &fileText, const std::vector<unsigned char> &key, std::string &text) {
    std::vector<unsigned char> cipher, plain;
    std::string hex = fileText;
    // Even a single newline at the end of the file is refused.
    if (hex.find_first_of("\r\n ") != std::string::npos)
        return "input file holds more than hex digits";
    if (!fromHex(hex, cipher))
        return "input file is not hex";
    if (cipher.size() < 16 || cipher.size() % 16)
        return "input file is not whole blocks";
    if (!cbcDecrypt(EVP_aes_128_cbc(), key, cipher, plain))
        return "input file does not decrypt";
    // 0 is valid and means that the text already fills its blocks; a full block of padding, 16, is
    // not.
    const unsigned char pad = plain[0];
    if (pad > 15)
        return "first block holds no pad value";
    for (size_t i = 0; i < 16; ++i)
        if (plain[i] != pad)
            return "first block is not 16 bytes of the pad value";
    // Must come before the trailing check: with fewer bytes the pad would reach back into the
    // first block.
    if (plain.size() < 16u + pad)
        return "pad longer than the text";
    for (size_t i = plain.size() - pad; i < plain.size(); ++i)
        if (plain[i] != pad)
            return "trailing pad bytes are wrong";
    if ((plain.size() - 16 - pad + pad) % 16)
        return "text and pad are not whole blocks";
    text.assign(plain.begin() + 16, plain.end() - pad);
    return std::string();
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The rest after the last newline is kept even when empty, so "a\n" gives "a" and "", and the
    // run record shows whether the text ended in a newline.
    lines.push_back(cur);
    return lines;
}

std::string xmlEscape(const std::string &s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '&':
            o += "&amp;";
            break;
        case '"':
            o += "&quot;";
            break;
        default:
            o += c;
        }
    }
    return o;
}

std::string el(const std::string &name, const std::string &value) {
    return "<" + name + ">" + xmlEscape(value) + "</" + name + ">";
}

// The default stands in only for an absent member or a value that is no object; a member that is
// null gives an empty string. Numbers come back as text.
std::string str(const Json::Value &v, const char *k, const std::string &def = "") {
    return v.isObject() && v.isMember(k) ? v[k].asString() : def;
}

// Counts the names that begin with the prefix; a folder that cannot be opened counts as 0.
int count(const std::string &folder, const std::string &prefix) {
    int n = 0;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                ++n;
        ::closedir(d);
    }
    return n;
}

void sleepMs(long ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Components of the baseline that are not installed at their version.
std::vector<Json::Value> pending(const Json::Value &scenario, const Json::Value &installed) {
    std::vector<Json::Value> out;
    for (const Json::Value &c : scenario["components"]) {
        const std::string file = str(c, "filename");
        // Versions are compared as text for equality only, so an installed version that is newer
        // than the baseline's is pending too.
        if (installed.isMember(file) && installed[file].asString() == str(c, "version"))
            continue;
        out.push_back(c);
    }
    return out;
}

std::string combinedReport(const Json::Value &scenario, const std::vector<Json::Value> &needs,
                           const Json::Value &installed) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\"?>\n<combinedreport>\n<updatetobeappliedreport><system>";
    // Nothing to install can be told in two ways, an empty element or none at all, and the
    // scenario picks which.
    if (needs.empty() && scenario.get("emptyNeedsInstallElement", false).asBool()) {
        x << "<needs_install></needs_install>";
    } else if (!needs.empty()) {
        x << "<needs_install>";
        for (const Json::Value &c : needs) {
            const std::string file = str(c, "filename");
            x << "<component>" << el("filename", file) << el("name", str(c, "name")) << el("version", str(c, "version"))
              << el("installedversion", installed.isMember(file) ? installed[file].asString() : std::string());
            // Three cases: without "reboot" the element says No, with a value it carries that
            // value, and with an explicit null it is left out.
            if (!c.isMember("reboot") || !c["reboot"].isNull())
                x << el("reboot_required", str(c, "reboot", "No"));
            x << "</component>";
        }
        x << "</needs_install>";
    }
    const Json::Value &failed = scenario["failedDependencies"];
    x << el("has_failed_dependencies", failed.size() ? "true" : "false")
      << el("has_omitted_components", scenario.get("omitted", false).asBool() ? "true" : "false");
    x << "</system></updatetobeappliedreport>\n<inventoryreport>";
    // The inventory lists every component of the scenario, those already installed included.
    for (const Json::Value &c : scenario["components"])
        x << "<component>" << el("filename", str(c, "filename")) << el("typeofcomponent", str(c, "type"))
          << "</component>";
    x << "</inventoryreport>\n";
    if (failed.size()) {
        x << "<faileddependencyreport><system>";
        for (const Json::Value &f : failed)
            x << "<component>" << el("filename", str(f, "filename")) << el("name", str(f, "name"))
              << el("version", str(f, "version")) << "<failed_dependencies_list>"
              << el("failed_dependency", str(f, "reason")) << "</failed_dependencies_list></component>";
        x << "</system></faileddependencyreport>\n";
    }
    x << "</combinedreport>\n";
    return x.str();
}

// Optional elements appear only when the step has their key, so a scenario can leave a code out
// altogether as well as give it an empty value.
std::string executionDetails(const Json::Value &step) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\"?>\n<executiondetails>";
    x << el("startuperror", step.get("startupError", false).asBool() ? "true" : "false");
    if (step.isMember("startupErrorCode"))
        x << "<errorreport>" << el("errorcode", str(step, "startupErrorCode")) << "</errorreport>";
    x << "<noderesults>";
    const int nodes = step.get("nodes", 1).asInt();
    for (int i = 0; i < nodes; ++i) {
        // With "nodes" 3 the names are localhost, remote1 and remote2; all of them carry the same
        // codes.
        x << "<node>" << el("name", i == 0 ? str(step, "nodeName", "localhost") : "remote" + std::to_string(i));
        if (step.isMember("errorCode"))
            x << "<error>" << el("code", str(step, "errorCode")) << "</error>";
        if (step.isMember("node"))
            x << el("status_code", str(step, "node"));
        if (step.isMember("args"))
            x << el("status_args", str(step, "args"));
        x << "</node>";
    }
    x << "</noderesults>";
    if (step.isMember("baseline"))
        x << "<baselineresults><baseline>" << el("status_code", str(step, "baseline"))
          << "</baseline></baselineresults>";
    x << "</executiondetails>\n";
    return x.str();
}

} // namespace

int main(int argc, char **argv) {
    // The test root, or in the host-shaped run (SIM_ROOT=/, no test root) / itself.
    const char *root = std::getenv("KAVRI_TEST_ROOT");
    const char *simRoot = std::getenv("SIM_ROOT");
    // A variable that is set but empty counts as unset.
    if (root && *root) {
        g_root = root;
    } else if (!simRoot || std::string(simRoot) != "/") {
        std::fprintf(stderr, "vrell (stand-in): no test root set\n");
        return 127;
    } else {
        // Only the host-shaped run's root holds the marker; a real machine does not.
        struct stat marker {};
        if (::lstat("/.tier", &marker) != 0 || !S_ISREG(marker.st_mode)) {
            std::fprintf(stderr, "vrell (stand-in): SIM_ROOT=/ outside a host-shaped root (no /.tier); refused\n");
            return 127;
        }
    }
    while (!g_root.empty() && g_root.back() == '/')
        g_root.pop_back();
    const std::string self = argv[0];
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept.
    const std::string name = self.substr(self.rfind('/') + 1);
    g_newEngine = name.rfind("qarnvrell", 0) != 0;
    const std::string state = at("/.vrell");
    mkdirs(state);
    const Json::Value scenario = readJson(state + "/scenario.json");

    std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before standard input is read, so a version query needs no key and leaves no run
    // record.
    if (args.size() == 1 && args[0] == "-v") {
        std::printf("%s\n", str(scenario, "version", "Vrell 8.2.0").c_str());
        return scenario.get("versionExitCode", 0).asInt();
    }

    // What this run received.
    Json::Value run;
    run["program"] = name;
    run["pid"] = static_cast<int>(::getpid());
    run["pgid"] = static_cast<int>(::getpgrp());
    char cwd[4096] = {};
    run["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    for (const std::string &a : args)
        run["args"].append(a);
    for (const char *var : {"VRELL_ROOT", "QARNVRELL_ROOT"})
        if (const char *v = std::getenv(var))
            run["env"][var] = v;
    std::string keyLine;
    // Waits for a line or the end of input. The newline is dropped, which unwrapKey relies on when
    // it asks for exactly 64 characters.
    std::getline(std::cin, keyLine);
    run["keyLine"] = keyLine;
    std::string inputFile;
    // Stops one short of the end so that a flag without a value is passed over; when the flag is
    // repeated, the last value counts.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-inputfileenc")
            inputFile = args[i + 1];
    run["inputFile"] = inputFile;
    struct stat st {};
    if (!inputFile.empty() && ::stat(inputFile.c_str(), &st) == 0) {
        // Only the permission bits are kept, and JSON shows them in decimal: mode 0600 is recorded
        // as 384.
        run["inputFileMode"] = static_cast<int>(st.st_mode & 07777);
        const std::string folder = inputFile.substr(0, inputFile.rfind('/'));
        if (::stat(folder.c_str(), &st) == 0)
            run["inputFolderMode"] = static_cast<int>(st.st_mode & 07777);
    }
    std::vector<unsigned char> key;
    std::string error = unwrapKey(keyLine, str(scenario, "keyEncryptionKey"), key);
    std::string text;
    if (error.empty()) {
        bool ok = false;
        const std::string fileText = slurp(inputFile, &ok);
        error = ok ? decryptInput(fileText, key, text) : "input file cannot be read";
    }
    std::map<std::string, std::string> values;
    if (error.empty()) {
        for (const std::string &line : splitLines(text)) {
            run["lines"].append(line);
            const size_t eq = line.find('=');
            // The first line for a name wins, and only the first = splits it: "A=b=c" gives A the
            // value "b=c". Every line goes into the record, those without = as well.
            if (eq != std::string::npos && !values.count(line.substr(0, eq)))
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    } else {
        run["error"] = error;
    }
    const int runNumber = count(state, "run-") + 1;
    // Written before the error exit, so that a run refused for its key or input still leaves a
    // record with the reason.
    writeJson(state + "/run-" + std::to_string(runNumber) + ".json", run);
    if (!error.empty())
        return 254;

    bool overrideDb = false;
    for (const std::string &a : args)
        overrideDb = overrideDb || a == "-overridedb";
    // Only an exact YES makes a dry run; any other value, or none, leads to a deploy. The override
    // flag matters only in a dry run, where it turns verify into stage.
    const bool dryRun = values["DRYRUN"] == "YES";
    const std::string operation = dryRun ? (overrideDb ? "stage" : "verify") : "deploy";
    const Json::Value plan = scenario[operation];

    // Held here, before any work, while the file hold.<operation> stands; the
    // pid of each held run goes to held.<operation>.
    const std::string hold = state + "/hold." + operation;
    struct stat holdStat {};
    if (::stat(hold.c_str(), &holdStat) == 0) {
        // The temporary stream is closed at the end of this statement, so the pid is in the file
        // before the wait begins.
        std::ofstream(state + "/held." + operation, std::ios::app) << ::getpid() << "\n";
        while (::stat(hold.c_str(), &holdStat) == 0)
            sleepMs(20);
    }

    // Progress: the execution-details file is rewritten for every step.
    const std::string detailsDir = at("/var/log/vrell");
    mkdirs(detailsDir);
    const std::string details =
        detailsDir + "/VRELL_Execution_Details_" + operation + "_" + std::to_string(runNumber) + ".xml";
    const long stepDelay = plan.get("stepDelayMs", 0).asInt64();
    // The delay follows the last step too, so its details stand for that long before any report is
    // written.
    for (const Json::Value &step : plan["steps"]) {
        writeText(details, executionDetails(step));
        sleepMs(stepDelay);
    }

    std::string stateFile = state + "/installed.json";
    // Read only after the hold and the steps, so changes made to the file while the run was held
    // count.
    Json::Value installed = readJson(stateFile);
    if (!installed.isObject())
        installed = Json::Value(Json::objectValue);
    const std::vector<Json::Value> needs = pending(scenario, installed);

    int exitCode = plan.get("exitCode", 0).asInt();
    if (dryRun) {
        const std::string reportDir = values["REPORTDIR"];
        const std::string prefix = g_newEngine ? "VRELL_Combined_Report" : "QARNVRELL_Combined_Report";
        const int reports = plan.get("reports", 1).asInt();
        // The reports of one run have the same content and differ in their last number: run 3 with
        // two of them ends in _3_0 and _3_1. Without a REPORTDIR none is written.
        for (int i = 0; i < reports && !reportDir.empty(); ++i)
            writeText(reportDir + "/" + prefix + "_" + std::to_string(runNumber) + "_" + std::to_string(i) + ".xml",
                      combinedReport(scenario, needs, installed));
    } else {
        const std::string logDir = g_newEngine ? at("/var/log/vrell/localhost") : at("/var/qarn/log/localhost");
        mkdirs(logDir);
        std::ostringstream x;
        // The rows are gathered first because the document's head needs the overall result and the
        // node code, known only after the last component.
        bool allOk = true;
        int node = 0;
        x << "<ComponentResults>";
        for (const Json::Value &c : needs) {
            const std::string file = str(c, "filename");
            const bool ok = c.get("success", true).asBool();
            // The result word can be set apart from "success", so a component may report one thing
            // and count as another; installed.json follows "success".
            const std::string word = str(c, "deployResult", ok ? "Success" : "UpdateFailed");
            const bool reboot =
                word.rfind("SuccessRebootRequired", 0) == 0 || word.find("reboot required") != std::string::npos;
            x << "<Component>" << el("ComponentName", file) << el("ComponentDescription", str(c, "name"))
              << el("InstalledVersion",
                    ok ? str(c, "version") : (installed.isMember(file) ? installed[file].asString() : std::string()))
              << el("PreviousVersion", installed.isMember(file) ? installed[file].asString() : std::string())
              << el("ResultCode", reboot ? "1" : "0") << el("IsComponentSuccess", ok ? "true" : "false")
              << el("ComponentReturnCode", word) << el("ComponentSize", str(c, "size", "1024"))
              << el("ComponentInstallTimeInSecs", "3") << el("ComponentStartTime", "2026-01-01T00:00:00")
              << el("ComponentEndTime", "2026-01-01T00:00:03") << "</Component>";
            // Comes after the row is written, since the row's PreviousVersion is read from this
            // same entry. A failed component keeps its old entry and is pending again in the next
            // run.
            if (ok)
                installed[file] = str(c, "version");
            allOk = allOk && ok;
            if (reboot && node == 0)
                node = 1;
        }
        x << "</ComponentResults>";
        // Order of precedence: 0 by default, 1 when a component asks for a reboot, 255 over that
        // when one failed, and the plan's own code over them all.
        if (!allOk)
            node = 255;
        if (plan.isMember("nodeReturnCode"))
            node = plan["nodeReturnCode"].asInt();
        std::ostringstream doc;
        doc << "<?xml version=\"1.0\"?>\n<InstallDetails>" << el("IsInstallerSuccess", allOk ? "true" : "false")
            << el("HasOmittedComponents", "false") << el("HasFailedDependencies", "false")
            << el("NodeReturnCode", std::to_string(node)) << el("ComponentCount", std::to_string(needs.size()))
            << x.str() << "</InstallDetails>\n";
        writeText(logDir + (g_newEngine ? "/VRELL_InstallDetails.xml" : "/QARNVRELL_InstallDetails.xml"), doc.str());
        writeJson(stateFile, installed);
        // The process exits with the node code unless the plan sets an exit code, so a failed
        // component gives 255.
        if (!plan.isMember("exitCode"))
            exitCode = node;
    }

    // Reports and installed.json are already in place when the run hangs. The loop is needed
    // because pause returns after a handled signal.
    if (plan.get("hang", false).asBool())
        for (;;)
            ::pause();
    if (plan.isMember("signal")) {
        // Death by signal skips the flush of a normal exit, so buffered output is pushed out
        // first.
        std::fflush(nullptr);
        // The default action is restored because an ignored signal stays ignored across exec, and
        // the raise would then do nothing.
        std::signal(plan["signal"].asInt(), SIG_DFL);
        ::raise(plan["signal"].asInt());
    }
    std::printf("%s\n", str(plan, "stdout", "Vrell run finished").c_str());
    return exitCode;
}
