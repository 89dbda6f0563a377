// The tool's and the appliance's namespace pages: whole-page writers,
// single-property writers and readers.
#include "CLumoAdapter.h"
#include "LumoLog.h"
#include "KavriTaskSettingsFileConstants.h"

#include <QMap>

namespace {
const char *kAppliancePage = "qarnserversettings";
const char *kTaskQueueUri = "/redfish/v1/updateService/updatetaskqueue/";

QMap<QString, CLumoAdapter::PageCheck> &pageChecks() {
    static QMap<QString, CLumoAdapter::PageCheck> checks;
    return checks;
}

bool pageCheck(const QString &page, const CHIntent &record) {
    const auto it = pageChecks().constFind(page);
    return it == pageChecks().constEnd() || !*it || (*it)(record);
}
} // namespace

void CLumoAdapter::setPageCheck(const QString &pageName, PageCheck check) {
    pageChecks()[pageName.toLower()] = std::move(check);
}

QString CLumoAdapter::namespacePageUri(const QString &pageName, const QString &subPage, bool forRead) const {
    const QString page = pageName.toLower();
    QString uri, segment;
    bool appliance = false;
    if (page == QLatin1String(kAppliancePage)) {
        uri = m_appliancenamespaceuri;
        appliance = true;
        if (!subPage.isEmpty())
            segment = subPage.compare("orvotasksettings", Qt::CaseInsensitive) == 0 ? QStringLiteral("tasksettings")
                                                                                    : subPage;
    } else if (forRead && page == QLatin1String("updatetaskqueue")) {
        return QString::fromLatin1(kTaskQueueUri);
    } else {
        uri = m_toolnamespaceuri;
        segment = page;
    }
    if (!segment.isEmpty()) {
        const bool slashed = appliance ? uri.endsWith("/qarnserversettings/", Qt::CaseInsensitive)
                                       : uri.endsWith("/qarnkavri/", Qt::CaseInsensitive);
        if (slashed)
            uri += segment + QLatin1Char('/');
        else
            uri += QLatin1Char('/') + segment;
    }
    return uri;
}

int CLumoAdapter::writeNamespacePage(const CHIntent &body, const QString &pageName, const QString &method,
                                     QString &etag, const QString &subPage) {
    const QString uri = namespacePageUri(pageName, subPage, false);
    if (uri.isEmpty())
        return 1;
    QByteArray response;
    const CHIntent copy(body);
    return performRestOperation(method, uri, response, etag, copy);
}

int CLumoAdapter::readNamespacePage(const QString &pageName, CHIntent &out, QString &etag, const QString &subPage) {
    const QString uri = namespacePageUri(pageName, subPage, true);
    if (uri.isEmpty())
        return 1;
    QSharedPointer<CHIntent> record;
    const int rc = getResourceRecord(uri, record, etag);
    if (rc == 0 && record)
        out.assign(*record);
    return rc;
}

int CLumoAdapter::putKavriNamespace(CHIntent &ns, QString &etag) {
    if (!pageCheck("", ns)) {
        LUMO_LOG(CLogger::Info, "Failed to put into qarnkavri name space");
        return 1;
    }
    return writeNamespacePage(ns, "", RestOp::Put, etag);
}

int CLumoAdapter::putKavriDefaults(CHIntent &ns, QString &etag) {
    bool found = false;
    CHIntent::loadMetadataFile("CKavriData", found);
    if (!found) {
        QString temp;
        if (CGlobal::getSystemTempPath(temp))
            ns.setString("StagingDirectory", temp + QStringLiteral("/stagingdirectory"));
        else
            ns.setString("StagingDirectory", QString());
    }
    ns.setString("ServiceVersion", QStringLiteral("6.2.0."));
    return putKavriNamespace(ns, etag);
}

int CLumoAdapter::putKavriSettingsNamespace(CHIntent &ns, QString &etag) {
    if (!pageCheck("settings", ns)) {
        LUMO_LOG(CLogger::Info, "Failed to put into kavri settings name space");
        return 1;
    }
    return writeNamespacePage(ns, "settings", RestOp::Put, etag);
}

int CLumoAdapter::putSystemInventoryNamespace(CHIntent &record, QString &etag) {
    return writeNamespacePage(record, "systeminventory", RestOp::Put, etag);
}

int CLumoAdapter::putDeployResultsNamespace(CHIntent &record, QString &etag) {
    return writeNamespacePage(record, "deployresults", RestOp::Put, etag);
}

int CLumoAdapter::putTaskSettingsNamespace(CHIntent &ns, QString &etag) {
    if (!pageCheck("tasksettings", ns)) {
        LUMO_LOG(CLogger::Info, "Failed to put into kavri tasksettings name space");
        return 1;
    }
    return writeNamespacePage(ns, "tasksettings", RestOp::Put, etag);
}

int CLumoAdapter::putInitialTaskSettings(CHIntent &record) {
    const QString path = packagedPath(kavri::tasksettingsfile::kTaskSettingsDefaults);
    if (getHIntentFromJSONFile(path, record) != 0) {
        LUMO_LOG(CLogger::Info, QString("Failed to read initial values from %1").arg(path));
        return 1;
    }
    QString etag;
    return putTaskSettingsNamespace(record, etag);
}

int CLumoAdapter::putOrvoTaskSettingsNamespace(CHIntent &record, QString &etag) {
    return writeNamespacePage(record, kAppliancePage, RestOp::Patch, etag, "orvotasksettings");
}

int CLumoAdapter::propertyWrite(const CHIntent &source, const QString &key, int type, QString &etag,
                                const QString &page, const QString &subPage) {
    CHIntent one;
    if (!copyMemberByType(source, one, key, type))
        return 1;
    return writeNamespacePage(one, page, RestOp::Patch, etag, subPage);
}

int CLumoAdapter::setKavriProperty(const CHIntent &source, const QString &key, int type, QString &etag) {
    return propertyWrite(source, key, type, etag, "", QString());
}

int CLumoAdapter::setKavriSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag) {
    return propertyWrite(source, key, type, etag, "settings", QString());
}

int CLumoAdapter::setTaskSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag) {
    return propertyWrite(source, key, type, etag, "tasksettings", QString());
}

int CLumoAdapter::setBaselineSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag) {
    return propertyWrite(source, key, type, etag, kAppliancePage, "firmwaredriverbaselinesettings");
}

int CLumoAdapter::readKavriNamespace(CHIntent &out, QString &etag) {
    CHIntent fresh;
    int rc = readNamespacePage("", fresh, etag);
    if (rc == 0) {
        if (!pageCheck("", fresh))
            return 1;
        out.assign(fresh);
        return 0;
    }
    if (rc == REST_NO_CONTENT) {
        LUMO_LOG(CLogger::Info, "Failed to get data from kavri name space, retrying.");
        CHIntent again;
        rc = readNamespacePage("", again, etag);
        if (rc == 0 && pageCheck("", again)) {
            out.assign(again);
            return 0;
        }
        LUMO_LOG(CLogger::Error, "Failed to get data from kavri name space.");
        return rc == REST_NO_CONTENT || rc == REST_NOT_FOUND ? rc : 1;
    }
    return rc == REST_NOT_FOUND ? rc : 1;
}

int CLumoAdapter::readKavriSettingsNamespace(CHIntent &out, QString &etag) {
    CHIntent fresh;
    const int rc = readNamespacePage("settings", fresh, etag);
    if (rc == 0 && pageCheck("settings", fresh)) {
        out.assign(fresh);
        return 0;
    }
    LUMO_LOG(CLogger::Info, "Failed to get data from kavri settings name space");
    return rc == REST_NO_CONTENT ? rc : 1;
}

int CLumoAdapter::readTaskSettingsNamespace(CHIntent &out, QString &etag) {
    CHIntent fresh;
    const int rc = readNamespacePage("tasksettings", fresh, etag);
    if (rc == 0 && pageCheck("tasksettings", fresh)) {
        out.assign(fresh);
        return 0;
    }
    LUMO_LOG(CLogger::Info, "Failed to get data from kavri tasksettings name space");
    return rc == REST_NO_CONTENT ? rc : 1;
}

int CLumoAdapter::readSystemInventoryNamespace(CHIntent &out, QString &etag) {
    LUMO_LOG(CLogger::Info, "Reading from SystemInventory Lumo");
    return readNamespacePage("systeminventory", out, etag);
}

int CLumoAdapter::readDeployResultsNamespace(CHIntent &out, QString &etag) {
    return readNamespacePage("deployresults", out, etag);
}

int CLumoAdapter::readBaselineSettingsNamespace(CHIntent &out, QString &etag) {
    return readNamespacePage(kAppliancePage, out, etag, "firmwaredriverbaselinesettings");
}

int CLumoAdapter::readOrvoTaskSettingsNamespace(CHIntent &out, QString &etag) {
    return readNamespacePage(kAppliancePage, out, etag, "orvotasksettings");
}

int CLumoAdapter::readTaskQueueNamespace(CHIntent &out, QString &etag) {
    if (!m_isredfishgeneration) {
        LUMO_LOG(CLogger::Info, "Skip reading Zuv Task Queue as system is not a Zel10 system");
        return 0;
    }
    CHIntent fresh;
    const int rc = readNamespacePage("updatetaskqueue", fresh, etag);
    if (rc == 0)
        out.assign(fresh);
    else
        LUMO_LOG(CLogger::Info, "Failed to get data from zuv task queue name space");
    return rc;
}

bool CLumoAdapter::probeKavriNamespace(QString &etag) {
    CHIntent scratch;
    return readNamespacePage("", scratch, etag) == 0;
}
