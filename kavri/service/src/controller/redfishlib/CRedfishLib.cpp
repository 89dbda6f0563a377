#include "CRedfishLib.h"

#include "AppIdentity.h"
#include "CGlobal.h"
#include "CLogger.h"
#include "DetectZuv.h"
#include "Smbios.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "Velk.h"
#include "Vosk.h"
#include "redfish/AppAccounts.h"
#include "redfish/AppTokenStore.h"
#include "redfish/Vnic.h"

#include <QRegularExpression>

namespace {
const char *kSource = "service/src/redfishlib";
const char *kProviderHeader = "X-CHRP-LUMO-PROVIDER-ID";

void logLine(int level, int line, const QString &message, int flags = 0) {
    CGlobal::writeLog(level, kSource, line, message, level == CLogger::Info ? flags : 7);
}

QString errorText(int code) { return QString::fromUtf8(redfish::Client::GetErrorName(code)); }
} // namespace

const char *kavriHostApplicationId() { return Zuv::VNIC::HostApplicationId().c_str(); }
const char *kavriApplicationName() { return "Integrated Kavri"; }

CRedfishLib::CRedfishLib(const QString &userName, const QString &password, bool isRedfishGeneration,
                         const QString &certificatePath, const QString &privateKeyPath,
                         const QString &privateKeyPassword)
    : redfish::Client(nullptr), m_userName(userName), m_password(password), m_certificatePath(certificatePath),
      m_privateKeyPath(privateKeyPath), m_privateKeyPassword(privateKeyPassword),
      m_isRedfishGeneration(isRedfishGeneration) {
    m_headers.Set(kProviderHeader, isRedfishGeneration ? "KAVRI-PROVIDER" : "QARNKAVRI-PROVIDER", true);
    int rc = detectControllerType();
    if (rc == -1) {
        logLine(CLogger::Info, __LINE__, "Detection of Zuv failed. Will retry again after 10 seconds.");
        // A stop ends the pause and leaves the controller undetected.
        kavri::platform::StopAwareWait pause([] { return std::string("the next detection of the controller"); });
        if (pause.pause(kavri::platform::scaled(std::chrono::milliseconds(10000))))
            rc = detectControllerType();
    }
    if (rc == 0 && m_controllerType == 7) {
        checkAppAccount(true);
        const int set = SetServerName("vnic:");
        if (set != 0)
            logLine(
                CLogger::Error, __LINE__,
                QString("Error value from SetServerName is : %1 and error name is: %2").arg(set).arg(errorText(set)));
    }
    const int lrc = login();
    if (lrc != 0)
        logLine(CLogger::Error, __LINE__,
                QString("Error value from login is : %1 and error name is: %2").arg(lrc).arg(errorText(lrc)));
}

CRedfishLib::~CRedfishLib() {
    Logout();
    // The transport may borrow the channel: it goes first.
    Reset();
    releaseChannel();
}

void CRedfishLib::newChannel() {
    // Hold the channel module for as long as this wrapper has a channel, so
    // that a transport's own terminate cannot close the handle under it.
    if (!m_holdsChannelModule) {
        VoskInitialize(nullptr);
        m_holdsChannelModule = true;
    }
    m_channel = new Vosk::Channel(VOSK_KIND_DEFAULT);
}

void CRedfishLib::releaseChannel() {
    if (m_channel) {
        m_channel->Close();
        delete m_channel;
        m_channel = nullptr;
    }
    if (m_holdsChannelModule) {
        VoskTerminate();
        m_holdsChannelModule = false;
    }
}

void CRedfishLib::closeChannel() {
    if (!m_channel)
        return;
    logLine(CLogger::Info, __LINE__, "Closing the channel of the Zuv session until its next use");
    Logout();
    Reset();
    releaseChannel();
    m_channelClosed = true;
}

void CRedfishLib::reopenChannel() {
    if (!m_channelClosed)
        return;
    m_channelClosed = false;
    const int rc = login();
    if (rc != 0)
        logLine(CLogger::Error, __LINE__,
                QString("Error value from login is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
}

int CRedfishLib::detectControllerType() {
    int type = 0, securityState = 0;
    const int rc = DetectZuv(qarnsrv::String(kavriHostApplicationId()), type, securityState);
    if (rc != 0) {
        m_controllerDetected = false;
        m_controllerType = 0;
        logLine(CLogger::Error, __LINE__,
                QString("Error value from DetectZuv is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
        return rc;
    }
    m_controllerType = (unsigned)type;
    logLine(CLogger::Info, __LINE__, QString("ZuvType is %1").arg(type));
    m_controllerDetected = true;
    return 0;
}

bool CRedfishLib::recheckControllerType(bool recheck) {
    if (!recheck || m_controllerDetected)
        return m_controllerDetected;
    logLine(CLogger::Info, __LINE__, "Rechecking detectyion of zuv type..");
    detectControllerType();
    return m_controllerDetected;
}

int CRedfishLib::login() {
    if (!m_controllerDetected) {
        logLine(CLogger::Info, __LINE__, " Invalid zuv type detected. Login not performed");
        return -1;
    }
    logLine(CLogger::Info, __LINE__, " Performing login..");
    if (m_controllerType == 7)
        return loginwithAppid();
    if (m_controllerType == 5 || m_controllerType == 6)
        return loginOverChannel();
    return -1;
}

int CRedfishLib::loginwithAppid() {
    AppIdentity identity;
    if (m_appAccountExists && AppIdentity::load(identity)) {
        std::string salt = identity.key.toStdString();
        const int rc = Login(identity.identifier.toStdString(), std::string(kavriApplicationName()), salt);
        std::fill(salt.begin(), salt.end(), '\0');
        if (rc == 0) {
            logLine(CLogger::Info, __LINE__, "login with Appid returned success");
            m_OwnsSession = false;
            return 0;
        }
        logLine(CLogger::Error, __LINE__,
                QString("Error value from login with Appid is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
    }
    logLine(CLogger::Info, __LINE__,
            "AppId does not exist or login with appid failed. Performing login with credentials.");
    if (!m_userName.isEmpty() && !m_password.isEmpty()) {
        const QByteArray user = m_userName.toUtf8();
        QByteArray pass = m_password.toUtf8();
        const int rc = Login(user.constData(), pass.constData());
        pass.fill('\0');
        if (rc != 0)
            logLine(CLogger::Error, __LINE__,
                    QString("Error value from loginwithAppid(with credentials) is : %1 and error message %2")
                        .arg(rc)
                        .arg(errorText(rc)));
        else
            logLine(CLogger::Info, __LINE__, "Login with credentials successful.");
        m_OwnsSession = false;
        return rc;
    }
    logLine(CLogger::Info, __LINE__, "Invalid credentials. Login not performed. ");
    return -1;
}

int CRedfishLib::loginOverChannel() {
    VoskInitialize(nullptr);
    if (m_channel) {
        logLine(CLogger::Info, __LINE__, "Channel is not NULL");
        m_channel->Close();
        delete m_channel;
        m_channel = nullptr;
    } else {
        logLine(CLogger::Info, __LINE__, "Channel is  NULL");
    }
    newChannel();
    logLine(CLogger::Info, __LINE__,
            QString::asprintf("Channel handle value after channel creation is %p", (void *)m_channel->hChannel));
    QString state;
    getSecurityState(state);
    const bool production = state == QLatin1String("Production");

    int rc = -1;
    auto credentialsStep = [&]() {
        if (m_password.isEmpty())
            return;
        if (!production) {
            logLine(CLogger::Info, __LINE__, QString("Channel close return code is %1").arg(m_channel->Close()));
            logLine(CLogger::Info, __LINE__, QString("Channel create return code is %1").arg(m_channel->Create(0)));
            VoskEnableSecurity();
            logLine(CLogger::Info, __LINE__, "Passing available Zuv credentials to login");
            UseLocalServer(m_channel);
            const QByteArray user = m_userName.toUtf8();
            QByteArray pass = m_password.toUtf8();
            rc = Login(user.constData(), pass.constData());
            pass.fill('\0');
        } else {
            logLine(CLogger::Info, __LINE__, "Zuv is in production mode, passing default credentials");
            VoskDisableSecurity();
            UseLocalServer(m_channel);
            rc = Login("", "");
        }
    };

    if (m_certificatePath.isEmpty() && m_userName.isEmpty()) {
        if (production) {
            VoskDisableSecurity();
            logLine(CLogger::Info, __LINE__, "Performing login in production mode");
            UseLocalServer(m_channel);
            rc = Login("", "");
        } else {
            VoskEnableSecurity();
            rc = UseLocalServer(m_channel);
        }
    } else if (m_certificatePath.isEmpty()) {
        credentialsStep();
    } else {
        logLine(CLogger::Info, __LINE__, "Passing available Zuv certificate to login");
        QByteArray cert = m_certificatePath.toUtf8();
        QByteArray key = m_privateKeyPath.toUtf8();
        QByteArray keyPassword = m_privateKeyPassword.toLocal8Bit();
        CREDENTIALS credentials{};
        credentials.CredentialType = CRED_CERTIFICATE;
        credentials.pszCertFile = cert.data();
        credentials.pszKeyFile = key.data();
        credentials.pszKeyPassword = m_privateKeyPassword.isEmpty() ? nullptr : keyPassword.data();
        if (production)
            VoskDisableSecurity();
        else
            VoskEnableSecurity();
        UseLocalServer(m_channel);
        rc = Login(&credentials);
        keyPassword.fill('\0');
        if (rc != 0 && !m_userName.isEmpty())
            credentialsStep();
    }
    if (!m_isRedfishGeneration)
        m_SuppressODataVersion = true;
    logLine(CLogger::Info, __LINE__, QString("In CRedfishLib(), retCode of login is %1").arg(rc));
    VoskTerminate();
    return rc;
}

bool CRedfishLib::checkAppAccount(bool recheck) {
    if (!recheck)
        return m_appAccountExists;
    bool answer = false;
    const int ready = Zuv::VNIC::ReadyToUse();
    if (ready != 0) {
        logLine(CLogger::Error, __LINE__,
                QString("Error value from ReadyToUse is : %1 and error name is: %2").arg(ready).arg(errorText(ready)));
        m_vnicReady = false;
    } else {
        m_vnicReady = true;
        bool exists = false;
        const int rc = Zuv::VNIC::AppIdExistsInTPM(kavriHostApplicationId(), exists);
        if (rc != 0) {
            logLine(
                CLogger::Error, __LINE__,
                QString("Error value from AppIdExistsInTPM is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
        } else {
            answer = exists;
            if (exists)
                logLine(CLogger::Info, __LINE__, "Appaccount exists.");
        }
    }
    m_appAccountExists = answer;
    return answer;
}

bool CRedfishLib::recheckAppAccount() {
    if (m_vnicReady)
        return true;
    logLine(CLogger::Info, __LINE__, "Rechecking App account existence..");
    const bool answer = checkAppAccount(true);
    if (answer) {
        const int rc = SetServerName("vnic:");
        if (rc != 0)
            logLine(CLogger::Error, __LINE__,
                    QString("Error value from SetServerName is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
        else
            logLine(CLogger::Info, __LINE__, "SetServerName returned success");
    }
    return answer;
}

void CRedfishLib::setAppAccountCreated(bool created) {
    m_appAccountExists = created;
    if (created) {
        const int rc = SetServerName("vnic:");
        if (rc != 0)
            logLine(CLogger::Error, __LINE__,
                    QString("Error value from SetServerName is : %1 and error name is: %2").arg(rc).arg(errorText(rc)));
    } else {
        logLine(CLogger::Info, __LINE__, "App account does not exist");
    }
}

void CRedfishLib::setAppAccountRemoved(bool removed) {
    m_appAccountExists = !removed;
    logLine(CLogger::Info, __LINE__, removed ? "App account removed" : "App account not removed");
}

void CRedfishLib::setCredentials(const QString &userName, const QString &password) {
    if (userName.isEmpty() || password.isEmpty())
        return;
    m_userName = userName;
    m_password = password;
}

void CRedfishLib::setZuvCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                    const QString &privateKeyPassword) {
    logLine(CLogger::Info, __LINE__, "In setZuvCertificate of redfishlib");
    m_certificatePath = certificatePath;
    m_privateKeyPath = privateKeyPath;
    if (!privateKeyPassword.isEmpty())
        m_privateKeyPassword = privateKeyPassword;
}

bool CRedfishLib::getSecurityState(QString &text) {
    const int state = Zuv::GetSecurityState(m_channel);
    switch (state) {
    case 3:
        text = "Production";
        logLine(CLogger::Info, __LINE__, "Zuv is in Production mode");
        break;
    case 4:
        text = "High Security";
        logLine(CLogger::Info, __LINE__, "Zuv is in High Security mode");
        break;
    case 5:
        text = "FIPS";
        logLine(CLogger::Info, __LINE__, "Zuv is in FIPS mode");
        break;
    case 6:
        text = "CNSA";
        logLine(CLogger::Info, __LINE__, "Zuv is in CNSA mode");
        break;
    default:
        logLine(CLogger::Info, __LINE__, "Security State in Zuv is unknown");
        break;
    }
    return text.isEmpty();
}

bool CRedfishLib::parseFirmwareVersion(const QString &text, int &generation, float &version) {
    if (text.isEmpty())
        return true;
    static const QRegularExpression pattern(QStringLiteral("Zuv ([4567]) version ([0-9]+\\.[0-9][0-9])"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        logLine(CLogger::Warn, __LINE__, "Unable to get firmwareversion");
        return true;
    }
    generation = m.captured(1).toInt();
    version = m.captured(2).toFloat();
    return false;
}

bool CRedfishLib::getFirmwareVersion(int &generation, float &version) {
    const qarnsrv::String text = Zuv::GetFirmwareVersionString(m_channel);
    return parseFirmwareVersion(QString::fromUtf8(text.c_str() ? text.c_str() : ""), generation, version);
}

bool CRedfishLib::getFirmwareVersionWithoutChannel(int &generation, float &version) {
    const qarnsrv::String text = Zuv::GetFirmwareVersionString(nullptr);
    return parseFirmwareVersion(QString::fromUtf8(text.c_str() ? text.c_str() : ""), generation, version);
}

bool CRedfishLib::isTpmBypassNeeded() { return !IsTPMModulePresent(); }
