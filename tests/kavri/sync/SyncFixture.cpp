#include "SyncFixture.h"

#include "CGlobal.h"

#include "../LogWrapping.h"

#include <QStringList>

#include <sstream>

#include <stdlib.h>

namespace synctest {

namespace {
using kavritest::wrapped;

HSharedPtr loadPackaged(const std::string &name) {
    return CHIntent::parseJson(
        QString::fromStdString(testsupport::slurp(testsupport::sourceDir() + "/kavri/data/" + name)));
}
} // namespace

void SyncTest::SetUp() {
    CGlobal::supportedHardware = true;
    common.emplace();
    ASSERT_NE(CGlobal::globalLogger, nullptr);
    store.reset(new CJsonInterface(nullptr));
    build();
}

void SyncTest::TearDown() {
    facade.reset();
    lumo.reset();
    store.reset();
    common.reset();
}

void SyncTest::build(bool offline, bool miniIso) {
    facade.reset();
    lumo.reset(new CLumoInterface(fake, offline, miniIso));
    facade.reset(new CKavriMetadataInterface(*lumo, *store));
}

std::vector<LogLine> SyncTest::logLines() const {
    return testsupport::parseKavriLog(testsupport::slurp(CGlobal::globalLogFileName.toStdString()));
}

bool SyncTest::logged(const std::string &text, const std::string &level) const {
    const std::string want = wrapped(text);
    for (const LogLine &l : logLines())
        if (l.text == want && (level.empty() || l.level == level))
            return true;
    return false;
}

int SyncTest::countLogged(const std::string &text) const {
    const std::string want = wrapped(text);
    int n = 0;
    for (const LogLine &l : logLines())
        n += l.text == want ? 1 : 0;
    return n;
}

void SyncTest::markLog() { mark_ = logLines().size(); }

std::vector<std::string> SyncTest::logSinceMark() const {
    std::vector<std::string> out;
    const auto lines = logLines();
    for (size_t i = mark_; i < lines.size(); ++i)
        out.push_back(lines[i].text);
    return out;
}

HSharedPtr SyncTest::packagedTool() { return loadPackaged("KAVRI_Zel10.json"); }
HSharedPtr SyncTest::packagedSettings() { return loadPackaged("KavriSettings.json"); }

HSharedPtr SyncTest::stored(const QString &className) {
    bool ok = false;
    HSharedPtr r = CHIntent::loadMetadataFile(className, ok);
    return ok ? r : HSharedPtr();
}

} // namespace synctest
