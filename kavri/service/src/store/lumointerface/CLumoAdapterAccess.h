#pragma once
// The service's REST adapter behind ILumoAdapter: every call goes unchanged
// to the CLumoAdapter given at construction (not owned). Constructing one
// also installs the tool and settings page checks in the adapter.
#include "ILumoAdapter.h"

class CLumoAdapter;

class CLumoAdapterAccess final : public ILumoAdapter {
public:
    explicit CLumoAdapterAccess(CLumoAdapter &adapter);
    CLumoAdapter &adapter() { return m_adapter; }
    // Registers the upload of the engine's logs that the common layer runs
    // after an error: a short-lived adapter and namespace layer of its own.
    static void registerOfflineLogUploader();

    bool isRedfishGeneration() override;
    QString toolDir() override;
    QString settingsDefaultsFile() override;
    int readKavriNamespace(CHIntent &out, QString &etag) override;
    int readKavriSettingsNamespace(CHIntent &out, QString &etag) override;
    int readSystemInventoryNamespace(CHIntent &out, QString &etag) override;
    int readTaskSettingsNamespace(CHIntent &out, QString &etag) override;
    int readBaselineSettingsNamespace(CHIntent &out, QString &etag) override;
    int readTaskQueueNamespace(CHIntent &out, QString &etag) override;
    int putKavriNamespace(CHIntent &page, QString &etag) override;
    int putKavriSettingsNamespace(CHIntent &page, QString &etag) override;
    int putSystemInventoryNamespace(CHIntent &page, QString &etag) override;
    int putOrvoTaskSettingsNamespace(CHIntent &page, QString &etag) override;
    int putTaskSettingsNamespace(CHIntent &page, QString &etag) override;
    int putKavriDefaults(CHIntent &page, QString &etag) override;
    int putKavriSettingsDefaults(CHIntent &page, QString &etag) override;
    int putSystemInventoryDefaults(CHIntent &page, QString &etag) override;
    int setKavriProperty(const CHIntent &model, const QString &member, int kind, QString &etag) override;
    int setKavriSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) override;
    int setBaselineSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) override;
    int setTaskSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) override;
    int getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag) override;
    int putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag) override;
    QString getControllerDateTime(QString &etag) override;
    int performRestOperation(const QString &operation, const QString &uri, QByteArray &response, QString &etag,
                             const CHIntent &body) override;
    void checkSecurityModeCredentials() override;
    bool isManagedByFerrow() override;
    bool isManagedByOrvanta() override;
    int getFirmwareVersion(int &generation, float &version, bool direct) override;
    int checkFirmwareAtLeast() override;
    int registerProviderAndInitNamespaces(CQarnToolsNS &tool, CQarnToolsSettingsNS &settings, CHIntent &inventory,
                                          bool force) override;
    int setControllerCredentials(const QString &userName, const QString &password) override;
    int saveControllerCredentials(const QString &userName, const QString &password) override;
    int loginWithStoredCredentials() override;
    int removeStoredCredentials() override;

private:
    CLumoAdapter &m_adapter;
};
