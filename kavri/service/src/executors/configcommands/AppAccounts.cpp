#include "AppAccountExecutors.h"

#include "CGlobal.h"
#include "CRedfishLib.h"
#include "DetectZuv.h"
#include "redfish/AppAccounts.h"
#include "redfish/RedfishClient.h"
#include "redfish/Vnic.h"

namespace {

QString errorName(int rc) { return QString::fromUtf8(redfish::Client::GetErrorName(rc)); }

void logError(const char *call, int rc) {
    KAVRI_LOG(CLogger::Error, QStringLiteral("Error value from %1 is : %2 and error name is: %3")
                                  .arg(QLatin1String(call))
                                  .arg(rc)
                                  .arg(errorName(rc)));
}

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Refuses the command with the detection texts; true when allowed.
bool detectionAllows(CCommandExecutor &executor, const QString &verb) {
    CZuvSeven zuv;
    int type = 0;
    const int rc = zuv.detectType(type);
    const QString failed = QStringLiteral("Zuv version detection failed. Failed to %1 the app account").arg(verb);
    if (rc == CZuvSeven::VnicUnreachable) {
        executor.showMessage(
            QStringLiteral(
                "Unable to access Zuv using virtual NIC. Please ensure virtual NIC is enabled in Zuv. Ensure "
                "that virtual NIC in the host OS is configured properly. Refer to documentation for more "
                "information."),
            true, true, 0, 0);
        return false;
    }
    if (rc != 0) {
        executor.showMessage(failed, true, true, 0, 0);
        return false;
    }
    if (type == 7)
        return true;
    if (type == 5 || type == 6)
        executor.showMessage(QStringLiteral("App account is supported only on Zel12 servers with Zuv7"), true, true, 0,
                             0);
    else
        executor.showMessage(failed, true, true, 0, 0);
    return false;
}

} // namespace

int CZuvSeven::detectType(int &type) {
    type = 0;
    int security = 0;
    const int rc = DetectZuv(qarnsrv::String(kavriHostApplicationId()), type, security);
    if (rc == 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("ZuvType is %1").arg(type));
        return Success;
    }
    logError("DetectZuv", rc);
    type = 0;
    return rc == -50 ? VnicUnreachable : Failure;
}

namespace {

// The identity from its setting file and whether its account is in the TPM;
// false (logged) when either cannot be had.
bool lookUpAccount(AppIdentity &identity, bool &exists) {
    if (!AppIdentity::load(identity))
        return false;
    int rc = Zuv::VNIC::ReadyToUse();
    if (rc != 0) {
        logError("ReadyToUse", rc);
        return false;
    }
    rc = Zuv::VNIC::AppIdExistsInTPM(utf8(identity.identifier), exists);
    if (rc != 0) {
        logError("AppIdExistsInTPM", rc);
        return false;
    }
    return true;
}

} // namespace

int CZuvSeven::createAppAccount(const QString &userName, const QString &password) {
    AppIdentity identity;
    bool exists = false;
    if (!lookUpAccount(identity, exists))
        return Failure;
    if (exists) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("App account already exists."));
        return AccountExists;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("App account does not exist."));
    if (userName.isEmpty() || password.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("User name or password is null. App account not created."));
        return Failure;
    }
    std::string secret = utf8(password);
    const int rc = Zuv::VNIC::GenerateAndSaveAppToken(utf8(identity.identifier), utf8(identity.name),
                                                      utf8(identity.key), utf8(userName), secret);
    std::fill(secret.begin(), secret.end(), '\0');
    if (rc != 0) {
        logError("GenerateAndSaveAppToken", rc);
        return Failure;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Appaccount creation successful."));
    {
        redfish::Client client;
        const int set = client.SetServerName("vnic:");
        if (set != 0)
            logError("SetServerName", set);
    }
    return Success;
}

int CZuvSeven::removeAppAccount() {
    AppIdentity identity;
    bool exists = false;
    if (!lookUpAccount(identity, exists))
        return Failure;
    if (!exists) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("App account does not exist."));
        return AccountMissing;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("App account exists."));
    const int rc = Zuv::VNIC::RemoveAppToken(utf8(identity.identifier), utf8(identity.name), utf8(identity.key));
    if (rc != 0) {
        logError("RemoveAppToken", rc);
        return Failure;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Removal of app account  successfull"));
    return Success;
}

CCreateAppAccountCommandExecutor::CCreateAppAccountCommandExecutor(bool serviceRun, bool quiet,
                                                                   IKavriMetadataAccess *facade,
                                                                   const QString &userName, const QString &password)
    : CCommandExecutor(serviceRun, quiet, facade), m_userName(userName), m_password(password) {}

CCreateAppAccountCommandExecutor::~CCreateAppAccountCommandExecutor() { m_password.fill(QLatin1Char('\0')); }

bool CCreateAppAccountCommandExecutor::isCommandAllowed() { return detectionAllows(*this, QStringLiteral("create")); }

int CCreateAppAccountCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    // A password left out ("-p" alone or "-p -") is asked for without echo
    // rather than taken from the command line.
    if (m_password.isEmpty() || m_password == QLatin1String("-"))
        m_password = CGlobal::promptPassword(QStringLiteral("Enter Zuv password for user %1: ").arg(m_userName));
    CZuvSeven zuv;
    const int rc = zuv.createAppAccount(m_userName, m_password);
    if (rc == CZuvSeven::Failure) {
        showMessage(QStringLiteral("Failed to create the app account"), true, true, 0, 0);
        return 1;
    }
    if (rc == CZuvSeven::Success)
        showMessage(QStringLiteral("App account successfully created in Zuv and stored in TPM. Use the command kavri "
                                   "appaccount delete to delete the app account from TPM"),
                    true, true, 0, 0);
    else if (rc == CZuvSeven::AccountExists)
        showMessage(QStringLiteral("App account already exists"), true, true, 0, 0);
    if (IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr)
        rest->createAppAccount(true);
    return 0;
}

CDeleteAppAccountCommandExecutor::CDeleteAppAccountCommandExecutor(bool serviceRun, bool quiet,
                                                                   IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade) {}

bool CDeleteAppAccountCommandExecutor::isCommandAllowed() { return detectionAllows(*this, QStringLiteral("remove")); }

int CDeleteAppAccountCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    CZuvSeven zuv;
    const int rc = zuv.removeAppAccount();
    if (rc == CZuvSeven::Failure) {
        showMessage(QStringLiteral("Failed to delete the app account"), true, true, 0, 0);
        return 1;
    }
    if (rc == CZuvSeven::Success)
        showMessage(QStringLiteral("App account has been deleted Successfully"), true, true, 0, 0);
    else if (rc == CZuvSeven::AccountMissing)
        showMessage(QStringLiteral("App account does not exist"), true, true, 0, 0);
    if (IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr)
        rest->deleteAppAccount(true);
    return 0;
}
