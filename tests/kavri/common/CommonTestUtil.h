#pragma once
// Helpers shared by the common-layer tests: a temporary root with the global
// logger started in it and the system-log records captured.
#include "CGlobal.h"
#include "KavriLog.h"
#include "TempRoot.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <gtest/gtest.h>

#include <QFile>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <optional>

namespace kctest {

struct SyslogCapture {
    std::mutex m;
    std::vector<std::pair<int, std::string>> records;
    SyslogCapture() {
        setSyslogRecordWriter([this](int p, const QByteArray &r) {
            std::lock_guard<std::mutex> l(m);
            records.emplace_back(p, r.toStdString());
        });
    }
    ~SyslogCapture() { setSyslogRecordWriter(nullptr); }
};

inline std::string readAll(const QString &path) { return testsupport::slurp(path.toStdString()); }

// A test root with the common layer started ("kavri" log base).
class CommonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        ASSERT_NE(CGlobal::globalLogger, nullptr);
    }
    void TearDown() override { common.reset(); }
    std::string logText() const { return readAll(CGlobal::globalLogFileName); }
    QString at(const std::string &p) const { return QString::fromStdString(root.at(p)); }
    // True when the log holds the message, however the logger wrapped it
    // (blanks and line breaks are not compared).
    bool logHas(const std::string &text) const { return testsupport::logHolds(logText(), text); }
    static std::string wrapped(const std::string &text) { return kavritest::wrapped(text); }

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    SyslogCapture syslog;
};

} // namespace kctest
