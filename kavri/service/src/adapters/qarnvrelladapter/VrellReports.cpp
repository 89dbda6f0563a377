#include "CQarnVrellAdapter.h"

#include "CGlobal.h"
#include "InventoryClasses.h"
#include "Paths.h"

#include <QDir>
#include <QHash>

namespace {

QString text(const HSharedPtr &record, const char *name) {
    bool ok = false;
    return record ? record->getString(QLatin1String(name), ok) : QString();
}

HIntentList listOf(const HSharedPtr &record, const char *name) {
    if (!record)
        return HIntentList();
    record->convertToList(QLatin1String(name));
    bool ok = false;
    return record->getHIntentList(QLatin1String(name), ok);
}

bool flag(const HSharedPtr &record, const char *name) {
    bool ok = false;
    return record && record->getBool(QLatin1String(name), ok);
}

} // namespace

const QStringList &CQarnVrellAdapter::driverPackages() {
    static const QStringList list{
        QStringLiteral("Zorn-sata-ahci-driver_1.0.0-1OEM.zip"), QStringLiteral("Zorn-sata-ahci-driver_1.1.0-1OEM.zip"),
        QStringLiteral("Zorn-sata-ahci-driver_1.2.0-1OEM.zip"), QStringLiteral("Zorn-sata-ahci-driver_2.0.0-1OEM.zip"),
        QStringLiteral("Zorn-sata-raid-driver_1.0.0-1OEM.zip"), QStringLiteral("Zorn-sata-raid-driver_1.1.0-1OEM.zip"),
        QStringLiteral("Zorn-sata-raid-driver_1.2.0-1OEM.zip"), QStringLiteral("Zorn-sata-raid-driver_2.0.0-1OEM.zip"),
        QStringLiteral("Zorn-sata-nvme-bridge_1.0.0-1OEM.zip"), QStringLiteral("Zorn-sata-nvme-bridge_1.1.0-1OEM.zip"),
        QStringLiteral("Zorn-sata-boot-driver_1.0.0-1OEM.zip"), QStringLiteral("Zorn-sata-boot-driver_1.1.0-1OEM.zip"),
    };
    return list;
}

const QString &CQarnVrellAdapter::signatureFailureReason() {
    static const QString reason =
        QStringLiteral("Signature validation failed on this component. Please download the component again from "
                       "the Zorn support web site and retry the update.");
    return reason;
}

bool CQarnVrellAdapter::readCombinedReport(HIntentList &needsInstall, bool &selfUpdatePresent,
                                           QString &selfUpdateFileName, bool &nothingToInstall, bool verifyRun) {
    const QString filter =
        newEngine ? QStringLiteral("VRELL_Combined_Report*.xml") : QStringLiteral("QARNVRELL_Combined_Report*.xml");
    QString directory = kavri::files::Folder(stagingDirectory).absolutePath();
    QStringList names =
        kavri::files::Folder(directory).entryList(QStringList() << filter, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (offline && !names.isEmpty() && !kavri::files::isFile(directory + QLatin1Char('/') + names.first())) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The combined report xml file was not found in default path checking "
                                                "in /tmp/QARNVRELL/localhost path as well"));
        directory = kavri::files::Folder(QString::fromStdString(kavri::platform::hostPath("/tmp/QARNVRELL/localhost/")))
                        .absolutePath();
        names = kavri::files::Folder(directory).entryList(QStringList() << filter, QDir::Files,
                                                          QDir::Name | QDir::IgnoreCase);
    }
    if (names.size() > 1) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("There are multiple reports found, Staging will fail."));
        return true;
    }
    if (names.isEmpty()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("The combined report xml file does not exists in %1\n").arg(stagingDirectory));
        return true;
    }
    const QString path = directory + QLatin1Char('/') + names.first();
    if (!kavri::files::isFile(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The combined report xml file does not exist"));
        return true;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Reading the report xml file %1").arg(path));
    const HSharedPtr report = CHIntent::parseXmlFile(path);
    if (!report) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Error in reading the mapping file %1").arg(path));
        return true;
    }

    const QStringList systemPath{QStringLiteral("updatetobeappliedreport"), QStringLiteral("system")};
    const HSharedPtr needs = report->getHIntentByPath(systemPath + QStringList{QStringLiteral("needs_install")});
    if (!needs) {
        nothingToInstall = true;
        KAVRI_LOG(CLogger::Info, QStringLiteral("needs to install components is empty in the combined report"));
        return false;
    }
    nothingToInstall = false;
    needsInstallComponents = listOf(needs, "component");
    blockSelfDowngrade(needsInstallComponents);
    if (needsInstallComponents.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("There are no needs install components in the combined report"));
    } else {
        needsInstall = needsInstallComponents;
        if (verifyRun) {
            checkDriverPackages(nothingToInstall);
        } else {
            QHash<QString, QString> types;
            bool ok = false;
            const HSharedPtr inventory = report->getHIntent(QStringLiteral("inventoryreport"), ok);
            if (!inventory) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("There are no components in inventory report"));
            } else {
                for (const HSharedPtr &c : listOf(inventory, "component")) {
                    bool hasName = false, hasType = false;
                    const QString name = c->getString(QStringLiteral("filename"), hasName);
                    const QString type = c->getString(QStringLiteral("typeofcomponent"), hasType);
                    if (hasName && hasType)
                        types.insert(name, type);
                }
            }
            for (const HSharedPtr &c : needsInstallComponents) {
                bool hasName = false;
                const QString name = c->getString(QStringLiteral("filename"), hasName);
                if (hasName && types.contains(name))
                    c->setString(QStringLiteral("typeofcomponent"), types.value(name));
                if (!selfUpdatePresent && text(c, "name").contains(QLatin1String("Kavri"), Qt::CaseInsensitive)) {
                    selfUpdatePresent = true;
                    selfUpdateFileName = name;
                }
            }
        }
    }

    const HSharedPtr system = report->getHIntentByPath(systemPath);
    failedDependenciesFound = flag(system, "has_failed_dependencies");
    hasOmittedComponents = flag(system, "has_omitted_components");
    if (failedDependenciesFound) {
        const HSharedPtr failed =
            report->getHIntentByPath(QStringList{QStringLiteral("faileddependencyreport"), QStringLiteral("system")});
        if (!failed) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Failed to read failed dependency components from report xml file %1").arg(path));
        } else {
            const HIntentList components = listOf(failed, "component");
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Reading %1 number of failed dependency components").arg(components.size()));
            for (const HSharedPtr &c : components) {
                HSharedPtr entry(new CHIntent(QStringLiteral("CFailedDependencyComponents")));
                entry->setString(QStringLiteral("ComponentFileName"), text(c, "filename"));
                entry->setString(QStringLiteral("ComponentName"), text(c, "name"));
                entry->setString(QStringLiteral("VersionInBaseline"), text(c, "version"));
                bool ok = false;
                const HSharedPtr reasons = c->getHIntent(QStringLiteral("failed_dependencies_list"), ok);
                const QString reason = text(reasons, "failed_dependency");
                entry->setString(QStringLiteral("ReasonForFailedDependency"), reason);
                failedDependencyComponents << entry;
                if (reason.compare(signatureFailureReason(), Qt::CaseInsensitive) == 0)
                    signatureFailedComponents << entry;
            }
        }
    }
    return false;
}

void CQarnVrellAdapter::blockSelfDowngrade(HIntentList &components) {
    for (int i = 0; i < components.size(); ++i) {
        const HSharedPtr c = components.at(i);
        if (!text(c, "name").contains(QLatin1String("Kavri"), Qt::CaseInsensitive))
            continue;
        const QString version = text(c, "version");
        const QString fileName = text(c, "filename");
        if (CGlobal::isNewerThanToolVersion(version))
            return;
        if (CGlobal::isToolVersion(version) &&
            CGlobal::checkSelfComponentVersion(sourcePath + QLatin1Char('/') + fileName))
            return;
        components.removeAt(i);
        KAVRI_LOG_AUDIT(
            CLogger::Info,
            QStringLiteral("Skipping KAVRI component[%1] to block rewrite to lower build number").arg(fileName), 7);
        return;
    }
}

bool CQarnVrellAdapter::checkDriverPackages(bool &nothingToInstall) {
    if (needsInstallComponents.size() == 1) {
        if (driverPackages().contains(text(needsInstallComponents.first(), "filename"))) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("SATA drivers are present "));
            nothingToInstall = true;
        }
        return true;
    }
    for (const HSharedPtr &c : needsInstallComponents) {
        const QString name = text(c, "filename");
        if (driverPackages().contains(name))
            continue;
        pendingInstallNames << name;
        KAVRI_LOG(CLogger::Info, QStringLiteral("names of needs_install field components %1").arg(name));
    }
    return true;
}
