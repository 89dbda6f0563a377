#pragma once
// The controller REST adapter's operations as the namespace layer and the
// metadata facade call them. The service's CLumoAdapter is reached through
// CLumoAdapterAccess, which forwards each call unchanged; tests put a double
// of their own behind it.
//
// Page operations answer REST_OK, REST_NO_CONTENT (the controller answered
// No Content), REST_NOT_FOUND (the page is unknown to the controller) or
// another non-zero failure; every one leaves the page's ETag in its etag
// argument.
#include "HIntent.h"
#include "KavriRestResults.h"
#include "RestCollectionConstants.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class CQarnToolsNS;
class CQarnToolsSettingsNS;

// Value kinds of the property writers.
namespace PropertyKind {
constexpr int Bool = 0;
constexpr int Integer = 1;
constexpr int Double = 2;
constexpr int String = 3;
constexpr int Object = 5;
constexpr int ObjectList = 6;
} // namespace PropertyKind

class ILumoAdapter {
public:
    virtual ~ILumoAdapter() = default;

    virtual bool isRedfishGeneration() = 0;
    // The program's directory and the packaged settings-defaults file
    // ("../data/..." relative to it) that fits the controller generation.
    virtual QString toolDir() = 0;
    virtual QString settingsDefaultsFile() = 0;

    // Pages read into the model.
    virtual int readKavriNamespace(CHIntent &out, QString &etag) = 0;
    virtual int readKavriSettingsNamespace(CHIntent &out, QString &etag) = 0;
    virtual int readSystemInventoryNamespace(CHIntent &out, QString &etag) = 0;
    virtual int readTaskSettingsNamespace(CHIntent &out, QString &etag) = 0;
    virtual int readBaselineSettingsNamespace(CHIntent &out, QString &etag) = 0;
    virtual int readTaskQueueNamespace(CHIntent &out, QString &etag) = 0;

    // Whole pages written from the model; the default writers fill the model
    // with the packaged defaults first.
    virtual int putKavriNamespace(CHIntent &page, QString &etag) = 0;
    virtual int putKavriSettingsNamespace(CHIntent &page, QString &etag) = 0;
    virtual int putSystemInventoryNamespace(CHIntent &page, QString &etag) = 0;
    virtual int putOrvoTaskSettingsNamespace(CHIntent &page, QString &etag) = 0;
    virtual int putTaskSettingsNamespace(CHIntent &page, QString &etag) = 0;
    virtual int putKavriDefaults(CHIntent &page, QString &etag) = 0;
    virtual int putKavriSettingsDefaults(CHIntent &page, QString &etag) = 0;
    virtual int putSystemInventoryDefaults(CHIntent &page, QString &etag) = 0;

    // One member of the model (of the given PropertyKind) patched into a page.
    virtual int setKavriProperty(const CHIntent &model, const QString &member, int kind, QString &etag) = 0;
    virtual int setKavriSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) = 0;
    virtual int setBaselineSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) = 0;
    virtual int setTaskSettingsProperty(const CHIntent &model, const QString &member, int kind, QString &etag) = 0;

    // Raw resources.
    virtual int getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag) = 0;
    virtual int putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag) = 0;
    virtual QString getControllerDateTime(QString &etag) = 0;
    // One REST or BLOB-store operation; BLOB commands go as the uri argument
    // with the BLOB operation word.
    virtual int performRestOperation(const QString &operation, const QString &uri, QByteArray &response, QString &etag,
                                     const CHIntent &body) = 0;

    // Controller facts.
    virtual void checkSecurityModeCredentials() = 0;
    virtual bool isManagedByFerrow() = 0;
    virtual bool isManagedByOrvanta() = 0;
    virtual int getFirmwareVersion(int &generation, float &version, bool direct) = 0;
    virtual int checkFirmwareAtLeast() = 0;

    // Registration and credentials.
    virtual int registerProviderAndInitNamespaces(CQarnToolsNS &tool, CQarnToolsSettingsNS &settings,
                                                  CHIntent &inventory, bool force) = 0;
    virtual int setControllerCredentials(const QString &userName, const QString &password) = 0;
    virtual int saveControllerCredentials(const QString &userName, const QString &password) = 0;
    virtual int loginWithStoredCredentials() = 0;
    virtual int removeStoredCredentials() = 0;
};

// Operation word of the controller's BLOB store.
inline const QString kBlobOperation = QStringLiteral("qarngooey");
// Count member of the task-queue collection.
inline const QString kTaskQueueCountMember = QString::fromLatin1(restconst::kMembersCount);
