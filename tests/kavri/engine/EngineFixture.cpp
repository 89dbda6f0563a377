#include "EngineFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>

#include <cstdlib>
#include <unistd.h>

namespace enginetest {

void EngineTest::SetUp() {
    common.emplace();
    ASSERT_NE(CGlobal::globalLogger, nullptr);
    // Set for each test, so one that switches it off does not affect the next.
    CGlobal::supportedHardware = true;
    root.charDevice("/dev/urandom", 1, 9);
    root.writeFile("/opt/kavri/vital/engine.conf", std::string("SessionKeyWrapKey=") + kWrapKey + "\n", 0600);
    staging = q("/opt/kavri/tmp/stagingdirectory");
    source = q("/media/baseline/components");
    QDir().mkpath(staging);
    QDir().mkpath(source);
    facade.set("QARNKAVRI", "StagingDirectory", staging);
}

void EngineTest::TearDown() { common.reset(); }

std::string EngineTest::logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }

void EngineTest::stageEngine(bool newEngine) {
    const QString folder = staging + "/x64";
    QDir().mkpath(folder);
    const QString target = folder + (newEngine ? "/vrell_bin_x64" : "/qarnvrell_bin_x64");
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::binDir() + "/vrellsim"), target));
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
}

void EngineTest::writeScenario(const QJsonObject &scenario) {
    QJsonObject s = scenario;
    // A scenario may bring its own key; otherwise it gets the one SetUp wrote to engine.conf, so
    // both sides agree.
    if (!s.contains("keyEncryptionKey"))
        s["keyEncryptionKey"] = kWrapKey;
    root.writeFile("/.vrell/scenario.json", QJsonDocument(s).toJson().toStdString());
}

int EngineTest::runCount() const {
    return QDir(q("/.vrell")).entryList(QStringList() << "run-*.json", QDir::Files).size();
}

QJsonObject EngineTest::lastRun() const {
    // The count doubles as the newest number, which relies on records numbered from 1 without
    // gaps: three files mean run-3.json.
    const int n = runCount();
    if (n == 0)
        return QJsonObject();
    const std::string text = root.readFile("/.vrell/run-" + std::to_string(n) + ".json");
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::vector<std::string> EngineTest::filesHolding(const std::string &text) const {
    std::vector<std::string> hits;
    // Hidden is needed to reach the records under /.vrell.
    QDirIterator it(QString::fromStdString(root.path()), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (testsupport::slurp(path.toStdString()).find(text) != std::string::npos)
            hits.push_back(path.toStdString());
    }
    return hits;
}

} // namespace enginetest
