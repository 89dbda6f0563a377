#pragma once
// Running the real kelvra against the simulated firmware for the drive,
// foreign-configuration and security commands: scenario, answer text and
// the journal of firmware commands.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace pdtest {

using testsupport::TempRoot;

// Controller 0 (validates allowed operations, offers sanitize, suspend and
// resume and the newer foreign-configuration interface): enclosure 252; a RAID 1 on slots 0 and 1, a global spare in
// slot 6, unconfigured drives in slots 8 (an operating-system partition), 9
// (its allowed operations lack removing a spare) and 11 (solid state), a JBOD
// in slot 10 holding a partition.
inline std::string scenario(const std::string &controllerExtra = "", const std::string &top = "") {
    return R"({"controllers": [
    {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
     "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1516, 4, 524288], [1956, 4, 128]]},
     "enclosures": [{"deviceId": 252, "slotCount": 12}],
     "drives": [
       {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3},
       {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
       {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "HotSpare", "size": 2000000, "globalSpare": true},
       {"deviceId": 18, "enclDeviceId": 252, "slot": 8, "state": "UGood", "size": 2000000,
        "disk": {"mbr": [{"status": 0, "type": 131, "start": 2048, "count": 100000}]}},
       {"deviceId": 19, "enclDeviceId": 252, "slot": 9, "state": "UGood", "size": 2000000, "allowedOps": 4294967231},
       {"deviceId": 20, "enclDeviceId": 252, "slot": 10, "state": "JBOD", "size": 2000000,
        "disk": {"mbr": [{"status": 128, "type": 7, "start": 2048, "count": 1000}]}},
       {"deviceId": 21, "enclDeviceId": 252, "slot": 11, "state": "UGood", "size": 2000000, "media": "SSD"}],
     "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
     "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2,
              "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
     "spares": [{"deviceId": 16, "type": 4}])" +
           controllerExtra + R"(}
  ])" + top +
           "}";
}

// The scenario with drive security on (key store of the simulated firmware).
inline std::string secureScenario(const std::string &controllerExtra = "") {
    std::string json = scenario(R"(, "security": true)" + controllerExtra);
    const std::string ops = "[1504, 4, 5242880]";
    json.replace(json.find(ops), ops.size(), "[1504, 4, " + std::to_string(5242880u | (1u << 26)) + "]");
    return json;
}

// Seventeen single-drive arrays (slots 0-16) and an unconfigured drive in slot 17.
inline std::string manyArrays() {
    std::string drives, arrays, vds;
    for (int i = 0; i < 17; ++i) {
        std::string n = std::to_string(i);
        drives += R"({"deviceId": )" + std::to_string(40 + i) + R"(, "enclDeviceId": 252, "slot": )" + n +
                  R"(, "state": "Online", "size": 2000000},)";
        arrays += std::string(i ? "," : "") + R"({"ref": )" + n + R"(, "size": 2000000, "drives": [)" +
                  std::to_string(40 + i) + "]}";
        vds += std::string(i ? "," : "") + R"({"targetId": )" + n +
               R"(, "raid": 0, "drivesPerSpan": 1, "spans": [{"start": 0, "blocks": 1000000, "array": )" + n + "}]}";
    }
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 24}], "drives": [)" +
           drives + R"({"deviceId": 60, "enclDeviceId": 252, "slot": 17, "state": "UGood", "size": 2000000}],
      "arrays": [)" +
           arrays + R"(], "vds": [)" + vds + "]}]}";
}

class PdCommandRig : public testing::Test {
protected:
    // A fresh test root holding the simulated library with the scenario.
    void stage(const std::string &json = scenario()) {
        tr.reset();
        tr.reset(new TempRoot());
        fe::stageRaidLibrary(*tr, json);
    }
    fe::Run run(const std::vector<std::string> &args, const char *timeScale = nullptr) {
        if (timeScale == nullptr)
            return fe::kelvra(*tr, args);
        fe::Run r;
        r.cwd = tr->path() + "/work";
        tr->mkdirs("/work");
        testsupport::RunOptions opts;
        opts.env = tr->env();
        opts.env["KELVRA_TEST_TIME_SCALE"] = timeScale;
        opts.cwd = r.cwd;
        opts.timeoutMs = 30000;
        r.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
        return r;
    }
    // The answer of controller 0 in plain text: from its status line to the
    // end of the document.
    static std::string body(const fe::Run &r) {
        size_t from = r.r.out.find("Controller = 0\n");
        size_t to = r.r.out.find("</string>");
        if (from == std::string::npos || to == std::string::npos || to < from)
            return "<no answer>\n" + r.r.out;
        from += 15;
        return r.r.out.substr(from, to - from);
    }
    std::vector<std::string> journal(const std::string &opcode) {
        std::vector<std::string> lines;
        std::string all = testsupport::slurp(tr->path() + "/parvelsim/journal.log");
        size_t p = 0;
        while (p < all.size()) {
            size_t e = all.find('\n', p);
            std::string line = all.substr(p, e == std::string::npos ? std::string::npos : e - p);
            if (line.find("opcode=" + opcode + "\t") != std::string::npos)
                lines.push_back(line);
            p = e == std::string::npos ? all.size() : e + 1;
        }
        return lines;
    }
    // How many journal lines hold `needle`.
    size_t journalCount(const std::string &needle) {
        std::string all = testsupport::slurp(tr->path() + "/parvelsim/journal.log");
        size_t n = 0;
        for (size_t p = all.find(needle); p != std::string::npos; p = all.find(needle, p + 1))
            ++n;
        return n;
    }
    int simctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", tr->path() + "/parvelsim"});
        return testsupport::runProgram(testsupport::binDir() + "/simctl", args, {}).exitCode;
    }
    static std::string field(const std::string &line, const std::string &name) {
        size_t p = line.find("\t" + name + "=");
        if (p == std::string::npos)
            return "";
        p += name.size() + 2;
        return line.substr(p, line.find('\t', p) - p);
    }
    // Every file below the test root that holds `secret`, with the output of
    // the runs given.
    std::vector<std::string> tracesOf(const std::string &secret, const std::vector<fe::Run> &runs) {
        std::vector<std::string> found;
        listFiles(tr->path(), [&](const std::string &path, const std::string &content) {
            if (content.find(secret) != std::string::npos)
                found.push_back(path);
        });
        for (const fe::Run &r : runs)
            if (r.r.out.find(secret) != std::string::npos || r.r.err.find(secret) != std::string::npos)
                found.push_back("<output>");
        return found;
    }
    template <class F>
    static void listFiles(const std::string &dir, F f) {
        DIR *d = opendir(dir.c_str());
        if (d == nullptr)
            return;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            std::string p = dir + "/" + n;
            struct stat st;
            if (lstat(p.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                listFiles(p, f);
            } else if (S_ISREG(st.st_mode)) {
                std::ifstream in(p, std::ios::binary);
                f(p, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
        }
        closedir(d);
    }
    std::unique_ptr<TempRoot> tr;
};

// Status line, description and the detailed-status table of a failure; the
// first row is the table's header and the rules are as wide as it is.
inline std::string failure(const std::string &description, const std::vector<std::string> &rows) {
    std::string line(rows[0].size(), '-');
    std::string t = "Status = Failure\nDescription = " + description + "\n\nDetailed Status :\n===============\n\n" +
                    line + "\n" + rows[0] + "\n" + line + "\n";
    for (size_t i = 1; i < rows.size(); ++i)
        t += rows[i] + "\n";
    return t + line + "\n\n\n";
}
inline std::string success(const std::string &description) {
    return "Status = Success\nDescription = " + description + "\n\n";
}

} // namespace pdtest
