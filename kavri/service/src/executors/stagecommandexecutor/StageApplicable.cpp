/*
 * Makes the staging folder match the list of applicable components, either by copying the listed
 * packages from the source folder or by deleting the packages not listed. The tool's own package
 * gets special care: it stays only when its version passes as higher, and otherwise leaves both
 * the folder and the list. That list and the self-update flag and name are changed in place, so
 * callers have to look at them again after each call. A package must already be in the staging
 * folder when its version is judged, because the check may need the file itself.
 */
#include "CStageCommandExecutor.h"
#include "StageCommon.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace stage;

namespace {

// A null record gives an empty name, which the callers treat as having no file.
QString fileNameOf(const HSharedPtr &r) {
    bool ok = false;
    return r ? r->getString(QStringLiteral("filename"), ok) : QString();
}

// The base name of a package: its name without ".pcxe" or ".rpm".
QString packageBase(const QString &fileName) {
    if (fileName.endsWith(QLatin1String(".pcxe"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 5);
    if (fileName.endsWith(QLatin1String(".rpm"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4);
    return fileName;
}

// An entry that belongs to a staged package: the package itself, its
// configuration folder and every ".compsig" entry whose name starts with the
// package's base name. That takes in, too, the signature of another package
// whose name merely starts the same way; that package's own file and
// configuration folder are not taken.
bool belongsTo(const QString &entry, const QString &fileName) {
    const QString base = packageBase(fileName);
    if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
        return true;
    // Both spellings are needed: copyApplicableComponents names the folder "a_conf" for "a.rpm"
    // but "a.pcxe_conf" for "a.pcxe".
    if (entry.compare(base + QStringLiteral("_conf"), Qt::CaseInsensitive) == 0 ||
        entry.compare(fileName + QStringLiteral("_conf"), Qt::CaseInsensitive) == 0)
        return true;
    if (!entry.endsWith(QLatin1String(".compsig"), Qt::CaseInsensitive))
        return false;
    // For "cp01.pcxe" the base is "cp01", so "cp01_part1.compsig" is kept.
    return entry.startsWith(base, Qt::CaseInsensitive);
}

} // namespace

int CStageCommandExecutor::copyApplicableComponents(HIntentList &stagedList, const QString &stagingDir,
                                                    const QString &sourceDir, QString &selfName, bool &isSelfUpdate,
                                                    bool &nameValid) {
    // Returns before anything is copied, with the list as it was.
    if (!hasSpaceForComponents(sourceDir, stagedList, stagingDir))
        return 1;
    int result = 0;
    QStringList stagedNames;
    // The loop walks a copy because handleSelfUpdateComponent may remove an entry from stagedList
    // in the middle of it.
    const HIntentList walk = stagedList;
    for (const HSharedPtr &record : walk) {
        const QString fileName = fileNameOf(record);
        bool ok = false;
        const QString name = record ? record->getString(QStringLiteral("name"), ok) : QString();
        KAVRI_LOG(CLogger::Info, QStringLiteral("\tCopying %1 from %2 to %3 ").arg(fileName, sourceDir, stagingDir));
        // An empty name, or one with a slash that could lead out of the folder, is handled as a
        // failed copy.
        if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
            !CGlobal::copyFile(joined(sourceDir, fileName), joined(stagingDir, fileName), false)) {
            if (!name.isEmpty()) {
                showError(QStringLiteral("Staging failed %1 : %2").arg(fileName, name));
            } else {
                showError(QStringLiteral("Staging failed %1\n").arg(fileName));
            }
            // Clearing the names keeps the component status below from being set. Files copied so
            // far stay in the folder, and the pause and the bp*.xml copy still take place after
            // the break.
            stagedNames.clear();
            result = MessageId::FileCopyError;
            break;
        }
        if (fileName.toLower() == selfName.toLower()) {
            if (!isSelfUpdate)
                continue;
            // An answer of 0 means the package was taken out again, so it gets no signature or
            // configuration files. Any other answer means it is the higher version and goes on
            // like an ordinary package.
            if (handleSelfUpdateComponent(isSelfUpdate, selfName, stagedList, stagingDir, nameValid) == 0)
                continue;
        }
        showInfo(name.isEmpty() ? QStringLiteral("Staging %1").arg(fileName)
                                : QStringLiteral("Staging %1 : %2").arg(fileName, name));
        stagedNames << fileName;
        // A missing signature file gives only a warning here and does not change the result.
        if (copyCompsigFiles(sourceDir, stagingDir, QStringList{fileName}))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Compsig file is copied successfully"));
        else
            KAVRI_LOG(CLogger::Warn, QStringLiteral("Copy of compsig file failed"));
        QString confName = fileName;
        // Only ".rpm" is cut: "a.rpm" gives "a_conf", while "a.pcxe" gives "a.pcxe_conf".
        // belongsTo has to accept both forms.
        if (confName.endsWith(QLatin1String(".rpm"), Qt::CaseInsensitive))
            confName.chop(4);
        confName += QStringLiteral("_conf");
        if (QFileInfo(joined(sourceDir, confName)).isDir()) {
            if (CGlobal::copyDirectoryContents(joined(sourceDir, confName), joined(stagingDir, confName), QStringList(),
                                               true, false, false, QStringList(), 0))
                KAVRI_LOG(CLogger::Info, QStringLiteral("Copied config directory %1\n").arg(confName));
            else
                KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to copy config directory %1\n").arg(confName));
        }
    }
    if (!stagedNames.isEmpty())
        setGranularStatus(MessageId::StageComponent, stagedNames.join(QLatin1Char(',')), false);
    {
        // The staged components' status stands on the controller a while; a
        // stop ends the pause.
        kavri::platform::StopAwareWait pause(
            [] { return std::string("the controller to show the staged components"); });
        pause.pause(kavri::platform::scaled(std::chrono::milliseconds(10000)));
    }
    QStringList xmls =
        QDir(sourceDir).entryList(QStringList{QStringLiteral("bp*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Only the first match by name, ignoring case, is copied. Having none is no error, but a
    // failed copy turns the whole result into FileCopyError.
    if (!xmls.isEmpty()) {
        const QString xml = xmls.first();
        if (CGlobal::copyFile(joined(sourceDir, xml), joined(stagingDir, xml), true)) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Successfully copied %1 file from swpackages to staging directory").arg(xml));
        } else {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Could not copy the %1 file from swpackages to staging directory").arg(xml));
            result = MessageId::FileCopyError;
        }
    }
    return result;
}

int CStageCommandExecutor::removeInapplicableComponents(const QString &stagingDir, const HIntentList &stagedList) {
    QStringList staged;
    for (const HSharedPtr &r : stagedList) {
        const QString f = fileNameOf(r);
        if (!f.isEmpty())
            staged << f;
    }
    // Without this return an empty list would match no entry, and every package in the folder
    // would be deleted.
    if (staged.isEmpty())
        return 0;
    // Only these four patterns are considered, so entries such as the "db" folder or bp*.xml are
    // left alone.
    const QStringList candidates =
        QDir(stagingDir)
            .entryList(QStringList{QStringLiteral("*.rpm"), QStringLiteral("*.pcxe"), QStringLiteral("*.compsig"),
                                   QStringLiteral("*_conf")},
                       QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    int result = 0;
    for (const QString &name : candidates) {
        const bool kept =
            std::any_of(staged.begin(), staged.end(), [&](const QString &f) { return belongsTo(name, f); });
        if (kept)
            continue;
        const QString path = joined(stagingDir, name);
        // Only a real folder is deleted with its contents; a link goes to removeFile instead. A
        // failed deletion sets the result to 1, and the remaining entries are still handled.
        if (name.contains(QLatin1String("_conf"), Qt::CaseInsensitive) && QFileInfo(path).isDir() &&
            !QFileInfo(path).isSymLink()) {
            if (!CGlobal::removeDirectory(path)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to delete folder %1").arg(path));
                result = 1;
            }
        } else if (!CGlobal::removeFile(path)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to delete component %1").arg(path));
            result = 1;
        }
    }
    return result;
}

// Answers 1 when the tool's own package is the higher version and stays staged, with flag and list
// unchanged. Answers 0 when there is no such version; the flag is then cleared and the package, if
// known, is taken out.
int CStageCommandExecutor::handleSelfUpdateComponent(bool &isSelfUpdate, QString &selfName, HIntentList &stagedList,
                                                     const QString &stagingDir, bool &nameValid) {
    bool isSelf = false;
    if (!selfName.isEmpty()) {
        if (isHigherSelfComponent(stagingDir, selfName, isSelf))
            return 1;
    } else {
        // findSelfComponent fills selfName even for a version that is not higher, and that is how
        // the deletion below learns which file to remove.
        if (findSelfComponent(stagedList, stagingDir, selfName))
            return 1;
        nameValid = false;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Unable to find the higher version of kavri component in the staging directory\n"));
    }
    // The caller's flag and the stored setting are cleared together so that they agree.
    isSelfUpdate = false;
    m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    if (!selfName.isEmpty()) {
        // A name with a slash is not deleted, which keeps the removal inside the staging folder.
        // The list entry is dropped even when the file could not be deleted.
        if (selfName.contains(QLatin1Char('/')) || !CGlobal::removeFile(joined(stagingDir, selfName)))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to delete KAVRI component %1").arg(selfName));
        for (int i = 0; i < stagedList.size(); ++i) {
            if (fileNameOf(stagedList[i]).compare(selfName, Qt::CaseInsensitive) == 0) {
                stagedList.removeAt(i);
                break;
            }
        }
    }
    return 0;
}

bool CStageCommandExecutor::findSelfComponent(const HIntentList &components, const QString &dir, QString &selfName) {
    bool answer = false;
    for (const HSharedPtr &r : components) {
        const QString f = fileNameOf(r);
        if (f.isEmpty())
            continue;
        bool isSelf = false;
        answer = isHigherSelfComponent(dir, f, isSelf);
        // The search ends at the first package recognised as the tool's own, so the answer then
        // speaks for that package; its name is handed back whether or not it is higher.
        if (isSelf) {
            selfName = f;
            break;
        }
    }
    return answer;
}

// isSelf is only ever set to true here, so the caller has to start it as false.
bool CStageCommandExecutor::isHigherSelfComponent(const QString &dir, const QString &fileName, bool &isSelf) {
    const QString path = fileName.startsWith(QLatin1Char('/')) ? fileName : joined(dir, fileName);
    const QString name = fileName.trimmed();
    QString version;
    if (name.contains(QLatin1String("kavri"), Qt::CaseInsensitive)) {
        isSelf = true;
        // "kavri-2.1.0-3.linux.x86_64.rpm" gives "2.1.0-3.linux.x86_64.rpm" after the prefix and
        // "2.1.0-3" once cut at ".linux". Other names leave the version empty.
        version = name.section(QStringLiteral("kavri-"), 1, 1);
        const int cut = version.indexOf(QLatin1String(".linux"));
        if (cut >= 0)
            version = version.left(cut);
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("product version is %1").arg(version));
    bool higher = CGlobal::isNewerThanToolVersion(version);
    // A newer version in the name is enough. For the same version as the running tool, the file
    // itself decides, so it has to exist at `path`.
    if (!higher)
        higher = CGlobal::isToolVersion(version) && CGlobal::checkSelfComponentVersion(path);
    if (higher)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Available KAVRI component is %1").arg(name));
    return higher;
}
