#include "StoreFixture.h"

#include <QString>
#include <QStringList>

#include <sstream>

namespace dmtest {

std::string wrapped(const std::string &text) {
    const QStringList pieces = QString::fromStdString(text).split('\n');
    QStringList lines;
    for (const QString &p : pieces) {
        int pos = 0;
        do {
            lines << p.mid(pos, 100).trimmed();
            pos += 100;
        } while (pos < p.size());
    }
    return lines.join('\n').toStdString();
}

void DataModelTest::SetUp() {
    CGlobal::supportedHardware = true;
    CGlobal::initialize(QStringLiteral("kavri"));
    ASSERT_NE(CGlobal::globalLogger, nullptr);
}

void DataModelTest::TearDown() {
    CGlobal::deleteGlobalLogger();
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

std::vector<LogEntry> parseLog(const std::string &text) {
    std::vector<LogEntry> entries;
    std::istringstream in(text);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            open = false;
            continue;
        }
        const size_t close = line.find("] :: ");
        if (line[0] == '[' && close != std::string::npos && close < 8) {
            const size_t body = line.find("] :: ", close + 5);
            entries.push_back({line.substr(1, close - 1), body == std::string::npos ? "" : line.substr(body + 5)});
            open = true;
        } else if (open) {
            entries.back().text += "\n" + line;
        }
    }
    return entries;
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
