#include "CLumoAdapterAccess.h"

#include "CGlobal.h"
#include "CLumoAdapter.h"
#include "CLumoInterface.h"
#include "NamespaceModels.h"

CLumoAdapterAccess::CLumoAdapterAccess(CLumoAdapter &adapter) : m_adapter(adapter) {
    CLumoAdapter::setPageCheck(QString(), [](const CHIntent &page) { return CQarnToolsNS(page).validate(); });
    CLumoAdapter::setPageCheck(QStringLiteral("settings"),
                               [](const CHIntent &page) { return CQarnToolsSettingsNS(page).validate(); });
}

bool CLumoAdapterAccess::isRedfishGeneration() { return m_adapter.isRedfishGeneration(); }
QString CLumoAdapterAccess::toolDir() { return m_adapter.toolDir(); }
QString CLumoAdapterAccess::settingsDefaultsFile() { return m_adapter.settingsDefaultsFile(); }

int CLumoAdapterAccess::readKavriNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readKavriNamespace(out, etag);
}
int CLumoAdapterAccess::readKavriSettingsNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readKavriSettingsNamespace(out, etag);
}
int CLumoAdapterAccess::readSystemInventoryNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readSystemInventoryNamespace(out, etag);
}
int CLumoAdapterAccess::readTaskSettingsNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readTaskSettingsNamespace(out, etag);
}
int CLumoAdapterAccess::readBaselineSettingsNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readBaselineSettingsNamespace(out, etag);
}
int CLumoAdapterAccess::readTaskQueueNamespace(CHIntent &out, QString &etag) {
    return m_adapter.readTaskQueueNamespace(out, etag);
}

int CLumoAdapterAccess::putKavriNamespace(CHIntent &page, QString &etag) {
    return m_adapter.putKavriNamespace(page, etag);
}
int CLumoAdapterAccess::putKavriSettingsNamespace(CHIntent &page, QString &etag) {
    return m_adapter.putKavriSettingsNamespace(page, etag);
}
int CLumoAdapterAccess::putSystemInventoryNamespace(CHIntent &page, QString &etag) {
    return m_adapter.putSystemInventoryNamespace(page, etag);
}
int CLumoAdapterAccess::putOrvoTaskSettingsNamespace(CHIntent &page, QString &etag) {
    return m_adapter.putOrvoTaskSettingsNamespace(page, etag);
}
int CLumoAdapterAccess::putTaskSettingsNamespace(CHIntent &page, QString &etag) {
    return m_adapter.putTaskSettingsNamespace(page, etag);
}
int CLumoAdapterAccess::putKavriDefaults(CHIntent &page, QString &etag) {
    return m_adapter.putKavriDefaults(page, etag);
}
int CLumoAdapterAccess::putKavriSettingsDefaults(CHIntent &page, QString &etag) {
    return m_adapter.putKavriSettingsDefaults(page, etag);
}
int CLumoAdapterAccess::putSystemInventoryDefaults(CHIntent &page, QString &etag) {
    return m_adapter.putSystemInventoryDefaults(page, etag);
}

int CLumoAdapterAccess::setKavriProperty(const CHIntent &model, const QString &member, int kind, QString &etag) {
    return m_adapter.setKavriProperty(model, member, kind, etag);
}
int CLumoAdapterAccess::setKavriSettingsProperty(const CHIntent &model, const QString &member, int kind,
                                                 QString &etag) {
    return m_adapter.setKavriSettingsProperty(model, member, kind, etag);
}
int CLumoAdapterAccess::setBaselineSettingsProperty(const CHIntent &model, const QString &member, int kind,
                                                    QString &etag) {
    return m_adapter.setBaselineSettingsProperty(model, member, kind, etag);
}
int CLumoAdapterAccess::setTaskSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) {
    return m_adapter.setTaskSettingsProperty(model, member, kind, etag);
}

int CLumoAdapterAccess::getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag) {
    return m_adapter.getResource(uri, out, etag);
}
int CLumoAdapterAccess::putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag) {
    return m_adapter.putResource(body, uri, etag);
}
QString CLumoAdapterAccess::getControllerDateTime(QString &etag) { return m_adapter.getControllerDateTime(etag); }
int CLumoAdapterAccess::performRestOperation(const QString &operation, const QString &uri, QByteArray &response,
                                             QString &etag, const CHIntent &body) {
    return m_adapter.performRestOperation(operation, uri, response, etag, body);
}

void CLumoAdapterAccess::checkSecurityModeCredentials() { m_adapter.checkSecurityModeCredentials(); }
bool CLumoAdapterAccess::isManagedByFerrow() { return m_adapter.isManagedByFerrow(); }
bool CLumoAdapterAccess::isManagedByOrvanta() { return m_adapter.isManagedByOrvanta(); }
int CLumoAdapterAccess::getFirmwareVersion(int &generation, float &version, bool direct) {
    return m_adapter.getFirmwareVersion(generation, version, direct);
}
int CLumoAdapterAccess::checkFirmwareAtLeast() { return m_adapter.checkFirmwareAtLeast(); }

int CLumoAdapterAccess::registerProviderAndInitNamespaces(CQarnToolsNS &tool, CQarnToolsSettingsNS &settings,
                                                          CHIntent &inventory, bool force) {
    return m_adapter.registerProviderAndInitNamespaces(tool, settings, inventory, force);
}
int CLumoAdapterAccess::setControllerCredentials(const QString &userName, const QString &password) {
    m_adapter.setControllerCredentials(userName, password);
    return 0;
}
int CLumoAdapterAccess::saveControllerCredentials(const QString &userName, const QString &password) {
    return m_adapter.saveControllerCredentials(userName, password);
}
int CLumoAdapterAccess::loginWithStoredCredentials() { return m_adapter.loginWithStoredCredentials(); }
int CLumoAdapterAccess::removeStoredCredentials() { return m_adapter.removeStoredCredentials(); }

void CLumoAdapterAccess::registerOfflineLogUploader() {
    CGlobal::setOfflineLogUploader(
        [](const QString &, bool supportedHardware, bool miniIso, const QString &folder, const QString &state) {
            CLumoAdapter adapter(supportedHardware);
            CLumoAdapterAccess access(adapter);
            CLumoInterface lumo(access, true, miniIso);
            lumo.gatherOfflineLogs(folder, state);
        });
}
