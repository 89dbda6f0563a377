#include "StoreFixture.h"

#include <QString>
#include <QStringList>

#include <sstream>

namespace dmtest {

void DataModelTest::SetUp() {
    CGlobal::supportedHardware = true;
    common.emplace();
    ASSERT_NE(CGlobal::globalLogger, nullptr);
}

void DataModelTest::TearDown() {
    common.reset();
    CGlobal::supportedHardware = true;
}

std::vector<LogEntry> DataModelTest::logEntries() const {
    return parseLog(testsupport::slurp(CGlobal::globalLogFileName.toStdString()));
}

std::vector<std::string> messageTexts(const std::vector<LogEntry> &entries, const std::vector<std::string> &skipped) {
    std::vector<std::string> out;
    for (const LogEntry &e : entries) {
        if (e.text.rfind("Writing to Metadata in File:", 0) == 0)
            continue;
        bool skip = false;
        for (const std::string &s : skipped)
            skip = skip || e.text == wrapped(s);
        if (!skip)
            out.push_back(e.text);
    }
    return out;
}

void DataModelTest::markLog() { mark_ = logEntries().size(); }

std::vector<std::string> DataModelTest::logSinceMark() const {
    std::vector<std::string> out;
    const auto entries = logEntries();
    for (size_t i = mark_; i < entries.size(); ++i)
        out.push_back(entries[i].text);
    return out;
}

bool DataModelTest::logged(const std::string &level, const std::string &text) const {
    const std::string want = wrapped(text);
    for (const LogEntry &e : logEntries())
        if (e.level == level && e.text == want)
            return true;
    return false;
}

int DataModelTest::countLogged(const std::string &text) const {
    const std::string want = wrapped(text);
    int n = 0;
    for (const LogEntry &e : logEntries())
        n += e.text == want ? 1 : 0;
    return n;
}

HSharedPtr DataModelTest::stored(const QString &className) {
    bool ok = false;
    HSharedPtr r = CHIntent::loadMetadataFile(className, ok);
    return ok ? r : HSharedPtr();
}

} // namespace dmtest
