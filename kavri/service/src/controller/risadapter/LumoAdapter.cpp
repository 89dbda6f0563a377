// Adapter construction, URI sets, login data and the wrapper's life cycle.
#include "CCryptoInterface.h"
#include "CGlobal.h"
#include "CLogger.h"
#include "CLumoAdapter.h"
#include "CRedfishLib.h"
#include "LumoLog.h"

#include <QDir>

#include <cstdlib>
#include <cstring>

QString g_lastControllerMessageId;

QString qstringFromBytes(const QByteArray &bytes) {
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

namespace {
QByteArray scrambled(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    char *s = CGlobal::scrambleText(utf8.constData());
    if (!s)
        return QByteArray();
    QByteArray out(s);
    std::memset(s, 0, std::strlen(s));
    std::free(s);
    return out;
}

QString unscrambled(const QByteArray &text) {
    if (text.isEmpty())
        return QString();
    char *clear = CGlobal::unscrambleText(text.constData());
    if (!clear)
        return QString();
    const QString out = QString::fromUtf8(clear);
    std::memset(clear, 0, std::strlen(clear));
    std::free(clear);
    return out;
}
} // namespace

CLumoAdapter::CLumoAdapter(bool isRedfishGeneration)
    : m_tooldir(QStringLiteral("/opt/kavri/bin")), m_isredfishgeneration(isRedfishGeneration),
      m_aeskeyfile(QStringLiteral("/opt/kavri/vital/kavri_aes")) {
    createRestLockFile();
    if (isRedfishGeneration) {
        m_sessionsuri = "/redfish/v1/Sessions/";
        m_providersuri = "/redfish/v1/Providers/";
        m_managersuri = "/redfish/v1/Managers/";
        m_manageruri = "/redfish/v1/Managers/1/";
        m_systemuri = "/redfish/v1/Systems/1/";
        m_registryenuri = "/redfish/v1/registrystore/registries/en/kavrireg.v6_2_0.kavrireg/";
        m_registryjpuri = "/redfish/v1/registrystore/registries/jp/kavrireg.v6_2_0.kavrireg/";
        const char *schemas[4] = {"Kavri", "KavriSettings", "KavriTaskSettings", "KavriSystemInventory"};
        for (int i = 0; i < 4; ++i) {
            m_schemaenuri[i] = QString("/redfish/v1/schemastore/en/%1.v6_2_0.json/").arg(schemas[i]);
            m_schemajpuri[i] = QString("/redfish/v1/schemastore/jp/%1.v6_2_0.json/").arg(schemas[i]);
        }
        m_virtualmedia2uri = "/redfish/v1/Managers/1/VirtualMedia/2/";
        m_virtualmedia1uri = "/redfish/v1/Managers/1/VirtualMedia/1/";
        m_datetimeuri = "/redfish/v1/Managers/1/DateTime/";
        m_toolnamespaceuri = "/redfish/v1/systems/1/qarnkavri/";
        m_appliancenamespaceuri = "/redfish/v1/systems/1/qarnserversettings/";
        m_providerfile = "../data/KavriProvider_Zel10.json";
        m_registryenfile = "../data/KavriRegistryEN_Redfish_zipped.json_gz";
        m_registryjpfile = "../data/KavriRegistryJP_Redfish_zipped.json_gz";
        m_schemafile[0] = "../data/KavriSchema_Redfish_zipped.json_gz";
        m_schemafile[1] = "../data/KavriSettingsSchema_Redfish_zipped.json_gz";
        m_schemafile[2] = "../data/KavriTasksettings_Redfish_zipped.json_gz";
        m_schemafile[3] = "../data/KavriSystemInventorySchema_Redfish_zipped.json_gz";
        m_settingsdefaultsfile = "../data/KavriSettings_Zel10.json";
        m_oemkey = "Dunmar";
    } else {
        m_sessionsuri = "/rest/v1/Sessions";
        m_providersuri = "/rest/v1/Providers";
        m_managersuri = "/rest/v1/Managers";
        m_manageruri = "/rest/v1/Managers/1";
        m_systemuri = "/rest/v1/Systems/1";
        m_registryenuri = "/rest/v1/registrystore/registries/en/kavrireg.6.2.0";
        m_registryjpuri = "/rest/v1/registrystore/registries/jp/kavrireg.6.2.0";
        m_schemaenuri[0] = "/rest/v1/schemastore/en/kavri.6.2.0";
        m_schemaenuri[1] = "/rest/v1/schemastore/en/kavrisettings.6.2.0";
        m_schemaenuri[2] = "/redfish/v1/schemastore/en/KavriTaskSettings.6.2.0";
        m_schemaenuri[3] = "/rest/v1/schemastore/en/kavrisysteminventory.6.2.0";
        m_schemajpuri[0] = "/rest/v1/schemastore/jp/kavri.6.2.0";
        m_schemajpuri[1] = "/rest/v1/schemastore/jp/kavrisettings.6.2.0";
        m_schemajpuri[2] = "/redfish/v1/schemastore/jp/KavriTaskSettings.6.2.0";
        m_schemajpuri[3] = "/rest/v1/schemastore/jp/kavrisysteminventory.6.2.0";
        m_virtualmedia2uri = "/rest/v1/Managers/1/VirtualMedia/2";
        m_virtualmedia1uri = "/rest/v1/Managers/1/VirtualMedia/1";
        m_datetimeuri = "/rest/v1/Managers/1/DateTime";
        m_toolnamespaceuri = "/rest/v1/systems/1/qarnkavri";
        m_appliancenamespaceuri = "/rest/v1/systems/1/qarnserversettings";
        m_providerfile = "../data/KavriProvider.json";
        m_registryenfile = "../data/KavriRegistryEN_Legacy_zipped.json.gz";
        m_registryjpfile = "../data/KavriRegistryJP_Legacy_zipped.json.gz";
        m_schemafile[0] = "../data/KavriSchema_Legacy_zipped.json.gz";
        m_schemafile[1] = "../data/KavriSettingsSchema_Legacy_zipped.json.gz";
        m_schemafile[2] = "../data/KavriTasksettings_Legacy_zipped.json.gz";
        m_schemafile[3] = "../data/KavriSystemInventorySchema_Legacy_zipped.json.gz";
        m_settingsdefaultsfile = "../data/KavriSettings.json";
        m_oemkey = "Qarn";
    }
}

CLumoAdapter::~CLumoAdapter() {
    delete m_cryptointerface;
    m_cryptointerface = nullptr;
    closeRestLockFile();
    delete m_redfishlib;
    m_redfishlib = nullptr;
    m_redfishlibcreated = false;
}

QString CLumoAdapter::packagedPath(const QString &relative) const {
    return QDir::cleanPath(QString::fromStdString(lumolog::host(m_tooldir)) + QLatin1Char('/') + relative);
}

void CLumoAdapter::createRedfishLib() {
    QString user, password;
    copyControllerLoginFields(user, password);
    m_redfishlib = new CRedfishLib(user, password, m_isredfishgeneration, m_certificatepath, m_privatekeypath,
                                   m_privatekeypassword);
    m_redfishlibcreated = true;
    password.fill(QChar('\0'));
}

void CLumoAdapter::setControllerCredentials(const QString &userName, const QString &password) {
    m_username = scrambled(userName);
    m_password = scrambled(password);
    if (m_redfishlib)
        m_redfishlib->setCredentials(userName, password);
    else
        createRedfishLib();
}

void CLumoAdapter::setControllerCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                            const QString &privateKeyPassword) {
    m_certificatepath = certificatePath;
    m_privatekeypath = privateKeyPath;
    m_privatekeypassword = privateKeyPassword;
    if (m_redfishlib)
        m_redfishlib->setZuvCertificate(certificatePath, privateKeyPath, privateKeyPassword);
    else
        createRedfishLib();
}

void CLumoAdapter::copyControllerLoginFields(QString &userName, QString &password) const {
    userName = unscrambled(m_username);
    password = unscrambled(m_password);
}

bool CLumoAdapter::isControllerType7() { return m_redfishlib && m_redfishlib->isControllerType7(); }

bool CLumoAdapter::detectControllerType(bool recheck) {
    return m_redfishlib && m_redfishlib->recheckControllerType(recheck);
}

bool CLumoAdapter::checkAppAccount(bool recheck) { return m_redfishlib && m_redfishlib->checkAppAccount(recheck); }

bool CLumoAdapter::resetSession(const QString &userName, const QString &password) {
    delete m_redfishlib;
    m_redfishlib = new CRedfishLib(userName, password, m_isredfishgeneration, m_certificatepath, m_privatekeypath,
                                   m_privatekeypassword);
    m_redfishlibcreated = true;
    return true;
}

void CLumoAdapter::initRedfishLib() {
    if (!m_redfishlib)
        createRedfishLib();
    m_redfishlib->recheckAppAccount();
}

void CLumoAdapter::closeControllerChannel() {
    if (!m_redfishlib || !m_redfishlib->channel())
        return;
    // Its logout is a call of its own.
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return;
    }
    m_redfishlib->closeChannel();
    unlockRest();
}

void CLumoAdapter::createAppAccount(bool created) {
    if (!m_redfishlib)
        createRedfishLib();
    m_redfishlib->setAppAccountCreated(created);
}

void CLumoAdapter::deleteAppAccount(bool removed) {
    if (!m_redfishlib)
        createRedfishLib();
    m_redfishlib->setAppAccountRemoved(removed);
}

void CLumoAdapter::dropLoginData() {
    m_username.clear();
    m_password.clear();
    delete m_cryptointerface;
    m_cryptointerface = nullptr;
    delete m_redfishlib;
    m_redfishlib = nullptr;
    m_redfishlibcreated = false;
}

int CLumoAdapter::getHIntentFromJSONFile(const QString &path, CHIntent &out) {
    LUMO_LOG(CLogger::Info, "inside getHIntentFromJSONFile");
    QString text;
    if (!CGlobal::readFile(text, path))
        return 1;
    const HSharedPtr parsed = CHIntent::parseJson(text);
    if (!parsed)
        return 1;
    out.assign(*parsed);
    return 0;
}
