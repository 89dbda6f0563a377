#pragma once
// A temporary root with the common layer's logger started in it, the log
// read back entry by entry, and a controller clock the tests set.
#include "CGlobal.h"
#include "HIntent.h"
#include "IControllerClock.h"
#include "KavriLog.h"
#include "TempRoot.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <optional>

namespace dmtest {

using LogEntry = testsupport::KavriLogEntry;

// The text as the logger writes it into the log.
using kavritest::wrapped;

// The entries of a log file's text.
inline std::vector<LogEntry> parseLog(const std::string &text) { return testsupport::parseKavriLog(text); }
// Texts of the entries, without the store's own lines about the files it
// writes and without any of `skipped`.
std::vector<std::string> messageTexts(const std::vector<LogEntry> &entries,
                                      const std::vector<std::string> &skipped = {});

class FakeClock : public IControllerClock {
public:
    void getControllerDateTime(QString &dateTime) override {
        ++calls;
        dateTime = now;
    }
    QString now;
    int calls = 0;
};

class DataModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<LogEntry> logEntries() const;
    // Texts of the entries logged since the last mark.
    std::vector<std::string> logSinceMark() const;
    void markLog();
    bool logged(const std::string &level, const std::string &text) const;
    int countLogged(const std::string &text) const;

    std::string vital(const std::string &file) const { return root.at("/opt/kavri/vital/" + file); }
    std::string fileText(const std::string &file) const { return testsupport::slurp(vital(file)); }
    bool fileExists(const std::string &file) const { return root.exists("/opt/kavri/vital/" + file); }
    void writeVital(const std::string &file, const std::string &text) const {
        root.writeFile("/opt/kavri/vital/" + file, text, 0600);
    }
    // The stored record of a class file (null when it cannot be loaded).
    static HSharedPtr stored(const QString &className);

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    size_t mark_ = 0;
};

} // namespace dmtest
