// Provider registration with the first pages, registries and schemas, the
// rollback of a half-done registration and its recovery; certificate-login
// flags and the credential guidance.
#include "CLumoAdapter.h"
#include "CRedfishLib.h"
#include "Crypto.h"
#include "KavriRestConstants.h"
#include "LumoLog.h"
#include "StopRequest.h"

#include "Entries.h"
#include "Files.h"

#include <QDir>
#include <cstdlib>

namespace {

const char *kCommunicationFailure =
    "Communication to Zuv failed. If Zuv is configured in any of the higher security modes, then use kavri -set "
    "zuvusername=<username> zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use kavri "
    "-addcertificate <path_to_certificate_file> to set the certificate details";
const char *kAppAccount =
    "Zuv has been configured in one of the high security modes. Kavri application uses virtual NIC (VNIC) to "
    "communicate with Zuv. Virtual NIC requires app account or Zuv credentials to communicate to Zuv. Use kavri "
    "appaccount create -u <username> -p <password> to create app account. Use kavri -set zuvusername=<username> "
    "zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use kavri -addcertificate "
    "<path_to_certificate_file> to set the certificate details";
const char *kFirmwareOld = "Current Zuv version is less than v%1. Upgrade Zuv firmware to v%1 or higher";
const char *kDataCenterLock =
    "Universal Data Center lock is on. Kavri cannot function when Universal Data Center lock is on";
const char *kDriverMissing = "Zuv Vosk Driver is not installed; Kavri cannot function with out Zuv Vosk Driver";
const char *kVersionUnreadable = "Unable to read Zuv version details. Ensure that Zuv version is v%1 or higher";
const char *kServiceNotRunning =
    "Kavri service is not running. Execute '/etc/init.d/kavri restart' and retry the command.";
const char *kHigherSecurity =
    "Zuv is in a higher security mode. Kavri needs credentials to communicate with Zuv. Use kavri -set "
    "zuvusername=<username> zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use kavri "
    "-addcertificate <path_to_certificate_file> to set the certificate details";

bool endsWithNoCase(const QString &text, const char *suffix) { return text.endsWith(suffix, Qt::CaseInsensitive); }
} // namespace

int CLumoAdapter::getCertificateLoginFlags(bool &certificateLoginEnabled, bool &strictCacModeEnabled) {
    QByteArray response;
    QString etag;
    const CHIntent empty;
    const int rc = performRestOperation(
        RestOp::Get, "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/", response, etag, empty);
    if (rc != 0)
        return rc;
    const int brace = response.indexOf('{');
    if (brace < 0)
        return 1;
    const HSharedPtr record = CHIntent::parseJson(qstringFromBytes(response.mid(brace)));
    if (!record)
        return 1;
    bool found = false;
    certificateLoginEnabled = record->getBool("CertificateLoginEnabled", found);
    strictCacModeEnabled = record->getBool("StrictCACModeEnabled", found);
    LUMO_LOG(CLogger::Info, QString("isCertificateLoginEnabled is - %1 and isStrictCACModeEnabled is - %2")
                                .arg(certificateLoginEnabled ? 1 : 0)
                                .arg(strictCacModeEnabled ? 1 : 0));
    return 0;
}

void CLumoAdapter::checkSecurityModeCredentials() {
    // A stop refuses the checks below (controller requests, and after a
    // second stop host commands too): what they answer then says nothing of
    // the controller or the host.
    if (!kavri::platform::requestsAllowed() || kavri::platform::endRequested()) {
        LUMO_LOG(CLogger::Info, "A stop was requested; the controller's failure is not looked into");
        return;
    }
    auto print = [this](const QString &message) {
        if (!m_guidanceprinted)
            CGlobal::printMessage(message, true);
        m_guidanceprinted = true;
    };
    // No call reaches the controller while the REST lock cannot be held:
    // the guidance names what stands in its place.
    if (!m_restlockproblem.isEmpty()) {
        print(m_restlockproblem);
        return;
    }
    // Nor is a controller trusted through a CA file that was refused.
    const std::string caRefusal = qarnsrv::crypto::ControllerCaRefusal();
    if (!caRefusal.empty()) {
        print(QString::fromStdString(caRefusal) + QLatin1Char('.'));
        return;
    }
    if (m_redfishlibcreated && !detectControllerType(true)) {
        print(kCommunicationFailure);
        return;
    }
    if (isControllerType7()) {
        print(kAppAccount);
        return;
    }
    const int firmware = checkFirmwareAtLeast();
    QString message;
    if (firmware == 25)
        message = QString(kFirmwareOld).arg("2.30");
    else if (firmware == 26)
        message = kDataCenterLock;
    if (message.isEmpty()) {
        if (!CGlobal::isZuvVibInstalled() && !isControllerType7()) {
            message = kDriverMissing;
        } else if (!m_isredfishgeneration) {
            message = QString(kVersionUnreadable).arg("2.30");
        } else if (CGlobal::runningServicePid() == 0) {
            // A pid file left by a service that ended names no service.
            message = kServiceNotRunning;
        } else {
            message = kCommunicationFailure;
            QString state;
            if (getSecurityState(state) == 0 && state.compare("Production", Qt::CaseInsensitive) != 0) {
                message = kHigherSecurity;
                if (!m_guidanceprinted)
                    LUMO_LOG_ALL(CLogger::Info, message);
            }
        }
    }
    print(message);
}

int CLumoAdapter::registerProvider(QString &etag) {
    kavri::platform::changeInto(kavri::files::native(lumolog::hostQ(QStringLiteral("/opt/kavri/bin/"))));
    CHIntent record;
    const QString path = packagedPath(m_providerfile);
    if (getHIntentFromJSONFile(path, record) != 0) {
        // An empty provider body would register nothing useful.
        LUMO_LOG(CLogger::Error, QString("Failed to read from file %1").arg(m_providerfile));
        return 1;
    }
    QByteArray response;
    return performRestOperation(RestOp::Post, m_providersuri, response, etag, record);
}

int CLumoAdapter::registryUpload(const QString &file, const QString &uri) {
    char *buffer = nullptr;
    int length = 0;
    const int rc = CGlobal::readBinaryFile(packagedPath(file), buffer, length);
    if (rc != 0) {
        std::free(buffer);
        return rc;
    }
    const int prc = putRawBody(RestOp::Put, uri, buffer, length);
    std::free(buffer);
    if (prc != 0)
        LUMO_LOG(CLogger::Info, QString("Failed to register schema for %1").arg(uri));
    return prc;
}

int CLumoAdapter::registerMessageRegistries() {
    int rc = registryUpload(m_registryenfile, m_registryenuri);
    if (rc != 0)
        return rc;
    return registryUpload(m_registryjpfile, m_registryjpuri);
}

int CLumoAdapter::registerSchemas() {
    for (int page = 0; page < 4; ++page) {
        int rc = registryUpload(m_schemafile[page], m_schemajpuri[page]);
        if (rc != 0)
            return rc;
        rc = registryUpload(m_schemafile[page], m_schemaenuri[page]);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// A recovery file an earlier build left under its old name is moved to
// `path` first: written there whole, then the old one removed. Beside a
// recovery file of the current name it waits for the next check.
void CLumoAdapter::adoptLegacyRecoveryFile(const QString &path) {
    const QString legacy = packagedPath(kavri::rest::kLegacyRegisterSequenceFile);
    if (!kavri::files::exists(legacy) || kavri::files::exists(path))
        return;
    QString text;
    if (!CGlobal::readFile(text, legacy) || !CGlobal::writeFile(text, path)) {
        LUMO_LOG(CLogger::Error, QString("Failed to move the recovery file %1 to %2").arg(legacy, path));
        return;
    }
    LUMO_LOG(CLogger::Info, QString("Recovery file %1 moved to %2").arg(legacy, path));
    if (!CGlobal::removeFile(legacy))
        LUMO_LOG(CLogger::Error, QString("Failed to delete file %1").arg(legacy));
}

void CLumoAdapter::recoverRegistration() {
    const QString path = packagedPath(kavri::rest::kRegisterSequenceFile);
    adoptLegacyRecoveryFile(path);
    if (!kavri::files::exists(path))
        return;
    LUMO_LOG(
        CLogger::Info,
        QString("Kavri recovery file %1 exists attempting to recover message catalogue and schema files").arg(path));
    CHIntent record;
    if (getHIntentFromJSONFile(path, record) != 0) {
        LUMO_LOG(CLogger::Info, QString("Failed to read from file %1").arg(kavri::rest::kRegisterSequenceFile));
        return;
    }
    bool found = false;
    if (record.getLongLong("RegisterSequence", found) != 1) {
        if (registerMessageRegistries() != 0) {
            LUMO_LOG(CLogger::Error, "Kavri Message Catalog registration failed");
            return;
        }
    }
    if (registerSchemas() != 0)
        LUMO_LOG(CLogger::Warn, QString("Failed to PUT values to %1 schemas").arg(m_schemaenuri[0]));
    LUMO_LOG(CLogger::Info, "Kavri Message Catalog or schema registration is success during recovery attempt");
    if (!CGlobal::removeFile(path))
        LUMO_LOG(CLogger::Error, QString("Failed to delete file %1").arg(path));
}

int CLumoAdapter::rollbackRegistration(int step, int pageCode, QString &etag) {
    LUMO_LOG_ALL(CLogger::Info, "Failed to create one of the Kavri pages, trying to deregister Kavri provider");
    const int d = deleteProvider(etag);
    if (d == 0) {
        // The provider is gone again: the registration failed, and the next
        // pass starts over.
        LUMO_LOG_ALL(CLogger::Info, "Kavri provider deregistered successfully");
        recoverRegistration();
        return pageCode != 0 ? pageCode : 1;
    }
    LUMO_LOG(CLogger::Error, "Failed to deregister the external provider Kavri");
    const QString path = packagedPath(kavri::rest::kRegisterSequenceFile);
    CHIntent record;
    record.setInt("RegisterSequence", step);
    if (CGlobal::writeFile(record.toJson(), path))
        LUMO_LOG(CLogger::Error, QString("Recovery file %1 is created").arg(path));
    else
        LUMO_LOG(CLogger::Error, QString("Recovery file %1 creation failed").arg(path));
    LUMO_LOG_ALL(
        CLogger::Info,
        "Internal error occurred while Kavri provider registration, but not able to deregister Kavri provider");
    recoverRegistration();
    return d;
}

int CLumoAdapter::registerProviderAndInitNamespaces(CHIntent &toolPage, CHIntent &settingsPage,
                                                    CHIntent &systemInventory, bool force) {
    if (!force && m_providerregistered) {
        recoverRegistration();
        return 0;
    }
    QString etag;
    LUMO_LOG_ALL(CLogger::Info, "Kavri is not registered in ZUV. Registering as a provider");
    const int r = registerProvider(etag);
    if (m_redfishlibcreated && !detectControllerType(false)) {
        LUMO_LOG(CLogger::Info, "zuv type could not be detected. Provider registration skipped.");
        return 1;
    }
    if (r != 0) {
        checkSecurityModeCredentials();
        LUMO_LOG_ALL(CLogger::Info, "Failed to register Kavri as external provider");
        recoverRegistration();
        return r;
    }
    LUMO_LOG_ALL(CLogger::Info, "ZUV registration successful");
    int rc = putKavriDefaults(toolPage, etag);
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to PUT values to Kavri.json page");
        return rollbackRegistration(5, rc, etag);
    }
    rc = putKavriSettingsDefaults(settingsPage, etag);
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to PUT values to Kavri Settings page");
        return rollbackRegistration(4, rc, etag);
    }
    if (putSystemInventoryDefaults(systemInventory, etag) != 0)
        LUMO_LOG(CLogger::Info, "Unable to PUT default value in qarnkavri/systeminventory namespace");
    CHIntent taskSettings;
    rc = putInitialTaskSettings(taskSettings);
    if (rc != 0)
        return rollbackRegistration(2, rc, etag);
    if (registerMessageRegistries() != 0)
        LUMO_LOG(CLogger::Warn, QString("Failed to PUT values to %1 registries").arg(m_registryenuri));
    if (registerSchemas() != 0)
        LUMO_LOG(CLogger::Warn, QString("Failed to PUT values to %1 schemas").arg(m_schemaenuri[0]));
    LUMO_LOG(CLogger::Info, QString("Namespace path=%1\n").arg(m_toolnamespaceuri));
    m_providerregistered = true;
    recoverRegistration();
    return 0;
}

int CLumoAdapter::findProviderResources(QString &providerUri, QString &toolNamespaceUri, QString &providerType,
                                        QString &applianceNamespaceUri) {
    QString etag;
    QSharedPointer<CHIntent> collection;
    int rc = getResourceRecord(m_providersuri, collection, etag);
    if (rc != 0)
        return rc;
    bool found = false;
    HIntentList members;
    if (m_isredfishgeneration) {
        members = collection->getHIntentList("Members", found);
    } else {
        const HSharedPtr links = collection->getHIntent("links", found);
        if (found && links)
            members = links->getHIntentList("Member", found);
    }
    const char *toolEnd = m_isredfishgeneration ? "/qarnkavri/" : "/qarnkavri";
    const char *applianceEnd = m_isredfishgeneration ? "/qarnserversettings/" : "/qarnserversettings";
    const char *idKey = m_isredfishgeneration ? "@odata.id" : "href";
    bool toolFound = false, applianceFound = false;
    for (const HSharedPtr &member : members) {
        if (!member)
            continue;
        const QString uri = member->getString(idKey, found);
        QSharedPointer<CHIntent> provider;
        rc = getResourceRecord(uri, provider, etag);
        if (rc != 0)
            return rc;
        for (const HSharedPtr &resource : provider->getHIntentList("Resources", found)) {
            if (!resource)
                continue;
            const QString href = resource->getString("href", found);
            if (endsWithNoCase(href, toolEnd)) {
                bool hasType = false;
                const QString type = resource->getString("Type", hasType);
                if (hasType) {
                    providerType = type;
                    toolNamespaceUri = href;
                    providerUri = uri;
                    toolFound = true;
                }
                break;
            }
            if (endsWithNoCase(href, applianceEnd)) {
                applianceNamespaceUri = href;
                applianceFound = true;
                break;
            }
        }
        if (toolFound && applianceFound)
            break;
    }
    return rc;
}

int CLumoAdapter::deleteProvider(QString &etag) {
    QString providerUri, toolUri, type, applianceUri;
    findProviderResources(providerUri, toolUri, type, applianceUri);
    if (providerUri.isEmpty())
        return 0;
    QByteArray response;
    const CHIntent empty;
    return performRestOperation(RestOp::Delete, providerUri, response, etag, empty);
}
