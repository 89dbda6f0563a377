#include "CLumoInterface.h"
#include "CStageCommandExecutor.h"
#include "KavriEngineConstants.h"
#include "DBConnection.h"
#include "Paths.h"
#include "StageCommon.h"

#include <QDir>

#include <algorithm>

using namespace stage;

namespace {

const QStringList kHashFiles = {QStringLiteral("vrell_linux64.hash"), QStringLiteral("vrell_linux64.compsig"),
                                QStringLiteral("vrell_aggr_linux64.hash"),
                                QStringLiteral("vrell_aggr_linux64.compsig")};

// A copy that the time-out ended early stopped short: it counts as failed.
bool copyTree(const QString &from, const QString &to, const QStringList &filters, bool recursive, bool executable,
              int timeoutMs) {
    return CGlobal::copyDirectoryContents(from, to, filters, recursive, executable, false, QStringList(), timeoutMs) &&
           !(timeoutMs > 0 && stageTimer.elapsed() > timeoutMs);
}

QStringList sortedNoCase(QStringList names) {
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace

QStringList CStageCommandExecutor::engineFileList(bool newEngine) {
    const QString p = newEngine ? QStringLiteral("vrell") : QStringLiteral("qarnvrell");
    return QStringList{QStringLiteral("gatherlogs.sh"),       QStringLiteral("velora"),
                       p + QStringLiteral("_bin_x64"),        QStringLiteral("libvelora64.so"),
                       p + QStringLiteral("_drop_table_x64"), p + QStringLiteral("_migration_x64"),
                       p + QStringLiteral("_service_x64"),    QStringLiteral("*vrell*_b*.txt")};
}

QStringList CStageCommandExecutor::restFileList() {
    return QStringList{QStringLiteral("zuvrest_vosk.so"), QStringLiteral("zuvrest"), QStringLiteral("zuvrest.conf"),
                       QStringLiteral("redfish.conf")};
}

QStringList CStageCommandExecutor::supportFileList() {
    return QStringList{QStringLiteral("zapi_cn.qm"), QStringLiteral("zapi_en.qm"), QStringLiteral("zapi_ja.qm"),
                       QStringLiteral("masterdependency.xml"), QStringLiteral("platformdependency.xml")};
}

QStringList CStageCommandExecutor::defaultInstallPatterns(bool newEngine) {
    QStringList patterns{QStringLiteral("*.rpm")};
    if (newEngine)
        return patterns;
    QStringList names;
    CGlobal::readFileLines(QString::fromStdString(kavri::platform::hostPath("/opt/kavri/resources")) +
                               QStringLiteral("/SelfDiscoveryPackages.conf"),
                           names);
    for (const QString &n : names)
        if (n.endsWith(QLatin1String(".pcxe"), Qt::CaseInsensitive) && !n.contains(QLatin1Char('/')))
            patterns << n;
    return patterns;
}

int CStageCommandExecutor::copyVrellFiles(const QString &bundleRoot, const QString &stagingDir, bool newEngine,
                                          const QStringList &engineFiles, const QStringList &restFiles) {
    showInfo(QStringLiteral("Copying VRELL files to %1...").arg(CStagingFolder::shown(stagingDir)));
    setGranularStatus(MessageId::CopyingRequiredFiles, QString(), true);
    const QString x64 = QStringLiteral("x64");
    if (!copyTree(bundleRoot, stagingDir, engineFiles, false, true, kStageBudgetMs) ||
        !copyTree(joined(bundleRoot, x64), joined(stagingDir, x64), engineFiles, false, true, kStageBudgetMs))
        return 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Elapsed time = %1").arg(stageTimer.elapsed()));
    copyTree(joined(joined(bundleRoot, QStringLiteral("assets")), QStringLiteral("signature")), stagingDir, kHashFiles,
             false, false, 0);
    int result = 0;
    if (newEngine &&
        !copyTree(joined(joined(bundleRoot, x64), QStringLiteral("rest")),
                  joined(joined(stagingDir, x64), QStringLiteral("rest")), restFiles, true, true, kStageBudgetMs)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Copying zuvrest files to staging directory failed"));
        QString state = QStringLiteral("StageFailed");
        result =
            finishStage(state, QStringLiteral("zuvrest files could not be copied to staging directory; Staging Failed"),
                        MessageId::FileCopyError, false, kNoDetail, QStringList(), QString());
    }
    const QString &catalogue = kavri::engine::kMessageRegistry;
    if (!CGlobal::copyFile(joined(joined(bundleRoot, QStringLiteral("assets")), catalogue),
                           joined(stagingDir, catalogue), false))
        KAVRI_LOG(CLogger::Error, QStringLiteral("Copying VRELL message catalogue to staging directory failed"));
    return result;
}

int CStageCommandExecutor::copyVrellSupportFiles(const QString &bundleRoot, const QString &stagingDir, bool newEngine,
                                                 const QStringList &supportFiles) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Copying remaining VRELL files to %1\n").arg(stagingDir));
    if (!copyTree(bundleRoot, stagingDir, supportFiles, false, true, kStageBudgetMs))
        return 1;
    if (!newEngine)
        return 0;
    const QString driver = joined(QStringLiteral("x64"), QStringLiteral("voskdriver"));
    if (copyTree(joined(bundleRoot, driver), joined(stagingDir, driver), QStringList(), true, true, kStageBudgetMs))
        return 0;
    KAVRI_LOG(CLogger::Error, QStringLiteral("Copying vosk driver files to staging directory failed"));
    QString state = QStringLiteral("StageFailed");
    return finishStage(state, QStringLiteral("vosk drivers could not be copied to staging directory; Staging Failed"),
                       MessageId::FileCopyError, false, kNoDetail, QStringList(), QString());
}

int CStageCommandExecutor::readSelfDiscoveryComponents(QStringList &list, const QString &dbPath,
                                                       const QString &bundleRoot) {
    // The engine's database gets a connection of its own: the process-wide
    // pool serves the tool's store.
    CDBConnection db(dbPath);
    if (!kavri::files::isFile(dbPath) || !db.open()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to connect to Database."));
        return 1;
    }
    const QString column = QStringLiteral("[CSWKey].sw_key_expected_path_h_STRING");
    QString firmware = QStringLiteral("(") + column + QStringLiteral(" like '%firmware%'\t\t\tAND (");
    const QStringList tokens = {"KORVAL", "FENLIX", "TARBEN",   "NIC",    "ESKEL_NIC", "VORNET_NIC", "TAPE",
                                "SEP",    "BPM",    "pellvane", "sashba", "lom",       "legacy",     "sactrl"};
    for (int i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            firmware += QStringLiteral("\t\t\t\tOR ");
        firmware += column + QStringLiteral(" like '%:") + tokens[i] + QStringLiteral("%'");
    }
    firmware += QStringLiteral("\t\t\t\t)\t\t\t)\t\t");
    const QString queryA =
        QStringLiteral("select %1 where %2 AND %3 AND (%4 OR %5)")
            .arg(QStringLiteral("DISTINCT [CComponent].component_file_name_h_STRING FROM CComponent,CSWKey"),
                 QStringLiteral("[CComponent].h_id_h_LONGLONG=[CSWKey].attachable_id_h_LONGLONG"),
                 QStringLiteral("([CComponent].component_file_name_h_STRING like '%.rpm' OR "
                                "[CComponent].component_file_name_h_STRING like '%.pcxe')"),
                 column + QStringLiteral(" like '%:sd:%'"), firmware);
    const QString queryB = QStringLiteral("select DISTINCT component_file_name_h_STRING FROM CComponent where "
                                          "component_file_name_h_STRING like '%.rpm' OR component_file_name_h_STRING "
                                          "like '%.pcxe'");
    auto run = [&](const QString &sql, QStringList &into) {
        CDBStatement *st = db.prepare(sql);
        if (!st) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to create query statement."));
            return false;
        }
        if (!st->execute()) {
            db.releaseStatement(st);
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to execute the statement: %1").arg(sql));
            return false;
        }
        do {
            bool ok = false;
            const QString v = st->getText(0, ok);
            if (ok && !v.isEmpty())
                into << v;
        } while (st->next());
        db.releaseStatement(st);
        return true;
    };
    QStringList known;
    bool failed = !run(queryA, list);
    if (run(queryB, known))
        failed = false;
    db.close();
    if (failed)
        return 1;
    const QStringList listing = kavri::files::Folder(bundleRoot)
                                    .entryList(QStringList{QStringLiteral("*.rpm"), QStringLiteral("*.pcxe")},
                                               QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (int i = 0; i < list.size();) {
        if (!listing.contains(list[i]))
            list.removeAt(i);
        else
            ++i;
    }
    for (const QString &name : listing)
        if (!known.contains(name))
            list << name;
    return 0;
}

bool CStageCommandExecutor::readInstallSet(HIntentList &installSet) {
    IStateSyncAccess *sync = m_facade->stateSynchroniser();
    CLumoInterface *lumo = sync ? sync->lumoInterface() : nullptr;
    if (!lumo) {
        installSet = m_facade->getHIntentList(kSettings, QStringLiteral("InstallSet"));
        return true;
    }
    // The administrator's install set as the settings page holds it now.
    CHIntent page;
    QString etag;
    if (lumo->adapter().readKavriSettingsNamespace(page, etag) != 0)
        return false;
    bool ok = false;
    installSet = page.getHIntentList(QStringLiteral("InstallSet"), ok);
    return true;
}

int CStageCommandExecutor::copyInstallSetComponents(const QString &bundleRoot, const QString &stagingDir,
                                                    HIntentList &stagedList, const QStringList &givenPatterns,
                                                    bool directDeploy, bool newEngine, bool &movedToActivated) {
    QStringList patterns;
    HIntentList installSet;
    if (directDeploy && readInstallSet(installSet)) {
        stagedList = installSet;
        if (!installSet.isEmpty()) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("There are %1 components in the install set.").arg(installSet.size()));
            for (const HSharedPtr &r : installSet) {
                bool ok = false;
                const QString name = r ? r->getString(QStringLiteral("InstallComponent"), ok) : QString();
                if (ok && !name.isEmpty() && !patterns.contains(name, Qt::CaseInsensitive))
                    patterns << name;
            }
        }
    } else if (!directDeploy) {
        patterns = givenPatterns.isEmpty() ? defaultInstallPatterns(newEngine) : givenPatterns;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("dir = :%1").arg(bundleRoot));
    const QStringList listing =
        kavri::files::Folder(bundleRoot)
            .entryList(patterns, QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    patterns << QStringLiteral("bp*.xml");
    if (listing.isEmpty()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("There are no components in the provided Trova. Thus moving the state to activated"));
        QString state = QStringLiteral("Activated");
        const int r = finishStage(state,
                                  QStringLiteral("Moving the firmware Install state to activated as the server is "
                                                 "up-to-date"),
                                  MessageId::Success, true, kNoDetail, QStringList(), QString());
        movedToActivated = true;
        return r;
    }
    if (!kavri::files::exists(stagingDir)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("swpackages directory not present in staging directory...creating it"));
        if (CGlobal::createDirectoryPath(stagingDir))
            KAVRI_LOG(CLogger::Info, QStringLiteral("swpackages directory successfully created"));
    }
    int result = MessageId::Success;
    quint64 required = 0;
    QString state = QStringLiteral("StageFailed");
    if (!hasSpaceForInstallSet(bundleRoot, listing, stagingDir, required)) {
        result = finishStage(state,
                             QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"),
                             MessageId::InsufficientDiskSpace, false, MessageId::InsufficientDiskSpaceDetail,
                             QStringList{CStagingFolder::shown(stagingDir), QString::number(required)}, QString());
    } else if (!copyTree(bundleRoot, stagingDir, patterns, false, false, kStageBudgetMs)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Copying failed"));
        if (stageTimer.elapsed() > kStageBudgetMs)
            result =
                finishStage(state, QStringLiteral("Components could not be copied in the alloted time for staging"),
                            MessageId::StagingTimeOutOccurred, false, kNoDetail, QStringList(), QString());
        else
            result = finishStage(state,
                                 QStringLiteral("Components could not be copied to staging directory/swpackages; "
                                                "Staging Failed"),
                                 MessageId::FileCopyError, false, kNoDetail, QStringList(), QString());
    } else {
        if (directDeploy && newEngine) {
            if (copyCompsigFiles(bundleRoot, stagingDir, listing))
                KAVRI_LOG(CLogger::Info, QStringLiteral("copied the compsig files"));
            else
                KAVRI_LOG(CLogger::Error, QStringLiteral("compsig files copying failed"));
        }
        const QStringList confs =
            sortedNoCase(kavri::files::Folder(bundleRoot)
                             .entryList(QStringList{QStringLiteral("*_conf")}, QDir::Dirs | QDir::NoDotAndDotDot));
        for (const QString &conf : confs) {
            if (copyTree(joined(bundleRoot, conf), joined(stagingDir, conf), QStringList(), true, false, 0))
                KAVRI_LOG(CLogger::Info, QStringLiteral("Copied config directory %1").arg(conf));
            else
                KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to copy config directory %1").arg(conf));
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Elapsed time = %1").arg(stageTimer.elapsed()));
    return result;
}

bool CStageCommandExecutor::copyCompsigFiles(const QString &sourceDir, const QString &targetDir,
                                             const QStringList &fileNames) {
    QStringList patterns;
    for (QString name : fileNames)
        patterns << name.replace(QLatin1String(".rpm"), QLatin1String("*.compsig"));
    const QStringList names =
        kavri::files::Folder(sourceDir).entryList(patterns, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    if (names.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("No components have compsig files"));
        return true;
    }
    return copyTree(sourceDir, targetDir, names, false, false, 0);
}
