#pragma once
// A controller REST adapter double: pages with ETags, results injected per
// operation, raw resources, a BLOB namespace and a journal of every call.
// Safe to call from a second thread.
#include "ILumoAdapter.h"

#include <QMap>
#include <QStringList>

#include <mutex>

namespace synctest {

class FakeLumoAdapter : public ILumoAdapter {
public:
    // Page names: "tool", "settings", "inventory", "tasksettings",
    // "appliance", "taskqueue".
    void setPage(const QString &page, const CHIntent &content, const QString &etag = QString());
    HSharedPtr page(const QString &page) const;
    QString etagOf(const QString &page) const;
    void removePage(const QString &page);
    // The next results of an operation, in order; afterwards the normal answer.
    void inject(const QString &operation, std::initializer_list<int> results);
    void setResource(const QString &uri, const CHIntent &content);
    HSharedPtr resource(const QString &uri) const;
    void setDateTimes(const QStringList &answers) { dateTimes_ = answers; }
    // Journal lines: the operation name, for property writes followed by a
    // blank and the member name, for BLOB commands the command text.
    QStringList journal() const;
    int count(const QString &line) const;
    void clearJournal();
    QMap<QString, QByteArray> blobs() const;
    void setBlob(const QString &key, const QByteArray &data);

    bool redfish = true;
    bool ferrow = false;
    bool orvanta = false;
    bool validateReads = true;
    // When set, every write hands out this ETag.
    QString forcedEtag;
    QString toolDirectory = QStringLiteral("/opt/kavri/bin");
    QString settingsDefaults = QStringLiteral("../data/KavriSettings.json");
    // Values the default writers put into an empty page.
    QMap<QString, HSharedPtr> defaults;
    // What registerProviderAndInitNamespaces received last.
    HSharedPtr registeredTool, registeredSettings;
    int registrations = 0;

    bool isRedfishGeneration() override;
    QString toolDir() override { return toolDirectory; }
    QString settingsDefaultsFile() override { return settingsDefaults; }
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
    int setControllerCredentials(const QString &, const QString &) override {
        return log("setControllerCredentials"), 0;
    }
    int saveControllerCredentials(const QString &, const QString &) override {
        return log("saveControllerCredentials"), 0;
    }
    int loginWithStoredCredentials() override { return log("loginWithStoredCredentials"), 0; }
    int removeStoredCredentials() override { return log("removeStoredCredentials"), 0; }

private:
    void log(const QString &line);
    // An injected result for the operation, or -1.
    int injected(const QString &operation);
    int read(const QString &operation, const QString &page, CHIntent &out, QString &etag, int validation);
    int put(const QString &operation, const QString &page, const CHIntent &content, QString &etag);
    int patch(const QString &operation, const QString &page, const CHIntent &model, const QString &member,
              QString &etag);
    QString nextEtag();

    mutable std::recursive_mutex mutex_;
    QMap<QString, HSharedPtr> pages_;
    QMap<QString, QString> etags_;
    QMap<QString, HSharedPtr> resources_;
    QMap<QString, QList<int>> results_;
    QMap<QString, QByteArray> blobs_;
    QStringList dateTimes_;
    QStringList journal_;
    int etagCounter_ = 0;
};

} // namespace synctest
