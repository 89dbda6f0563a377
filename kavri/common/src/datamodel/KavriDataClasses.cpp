#include "KavriDataClasses.h"

#include "CGlobal.h"
#include "KavriBaseConstants.h"

#include <QDir>

namespace {

QString defaultStagingDirectory() {
    QString temp;
    CGlobal::getSystemTempPath(temp);
    if (!temp.endsWith(QLatin1Char('/')))
        temp += QLatin1Char('/');
    return temp + kavri::base::kStagingDirectoryName;
}

template <typename T>
void setNested(CHIntent &owner, const QString &name) {
    owner.setHIntent(name, HSharedPtr(new T()), true);
}

} // namespace

CKavriData::CKavriData() {
    setClassName(QStringLiteral("CKavriData"));
    setString(QStringLiteral("ServiceState"), QStringLiteral("Disabled"));
    setString(QStringLiteral("ServiceVersion"), kKavriCurrentVersion);
    setString(QStringLiteral("Mode"),
              CGlobal::supportedHardware ? QStringLiteral("autostage") : QStringLiteral("ondemand"));
    setInt(QStringLiteral("PollingIntervalInMinutes"), 5);
    setString(QStringLiteral("OperationRequestor"), QStringLiteral("OS Administrator"));
    setString(QStringLiteral("StagingDirectory"), defaultStagingDirectory());
    setBool(QStringLiteral("IsSelfUpdate"), false);
    setInt(QStringLiteral("QARNVRELLPID"), 0);
    setString(QStringLiteral("LastBootUptime"), QStringLiteral("None"));
    setString(QStringLiteral("LastOperationTime"), QStringLiteral("None"));
    setString(QStringLiteral("LastUpdatedZuvTimeStamp"), QStringLiteral("None"));
    setBool(QStringLiteral("IsMaintenanceModeSet"), true);
    setBool(QStringLiteral("IsFirewallLoaded"), true);
    setBool(QStringLiteral("IsFirewallEnabled"), false);
    setString(QStringLiteral("Verify"), QStringLiteral("autoVerify"));
    setString(QStringLiteral("SelfUpdateStatus"), QStringLiteral("None"));
    setString(QStringLiteral("KavriCompName"), QString(""));
    setString(QStringLiteral("ID"), QStringLiteral("QarnKavri"));
    setString(QStringLiteral("etag"), QString(""));
    setBool(QStringLiteral("isWriteSynced"), true);
    setStringList(QStringLiteral("Capabilities"), QStringList{QStringLiteral("BundleRuntimeUpdate")});
    setBool(QStringLiteral("IsStagingPathValid"), true);
    enablePersistence();
}

CKavriSettingsData::CKavriSettingsData() {
    setClassName(QStringLiteral("CKavriSettingsData"));
    setString(QStringLiteral("AdditionalBaseline"), QStringLiteral("None"));
    setBool(QStringLiteral("IgnoreWarnings"), false);
    setNested<CKavriInstallationOptions>(*this, QStringLiteral("InstallationOptions"));
    setString(QStringLiteral("MessageID"), QStringLiteral("None"));
    setString(QStringLiteral("InstallOrStageOccurredViaMode"), QStringLiteral("None"));
    setNested<CKavriOptionalComponents>(*this, QStringLiteral("OptionalComponents"));
    setNested<CKavriRebootOptions>(*this, QStringLiteral("RebootOptions"));
    setBool(QStringLiteral("RebootAllowed"), false);
    setString(QStringLiteral("RequestStatus"), QStringLiteral("Idle"));
    setBool(QStringLiteral("SaveLogs"), true);
    setBool(QStringLiteral("TpmByPassFlag"), true);
    setNested<CKavriSchedule>(*this, QStringLiteral("Schedule"));
    setString(QStringLiteral("OperationMode"), QStringLiteral("Online"));
    setString(QStringLiteral("UriBaseline"), QStringLiteral("None"));
    setInt(QStringLiteral("StageRetryCount"), 2);
    setInt(QStringLiteral("StageRetryDelay"), 600);
    setString(QStringLiteral("UriBaselineVersion"), QString(""));
    setHIntentList(QStringLiteral("InstallSet"), HIntentList(), true);
    setHIntentList(QStringLiteral("AdditionalMessageIDs"), HIntentList(), true);
    setBool(QStringLiteral("DirectDeploy"), false);
    setBool(QStringLiteral("EnableZuvQueuedUpdates"), true);
    setInt(QStringLiteral("WaitTimeInSeconds"), 0);
    setString(QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore"));
    setString(QStringLiteral("etag"), QString(""));
    setBool(QStringLiteral("isWriteSynced"), true);
    enablePersistence();
}

CKavriOptionalComponents::CKavriOptionalComponents() {
    setClassName(QStringLiteral("CKavriOptionalComponents"));
    setBool(QStringLiteral("NUBO"), false);
    setBool(QStringLiteral("SNMP"), false);
    setBool(QStringLiteral("WBEM"), false);
    enablePersistence();
}

CKavriSchedule::CKavriSchedule() {
    setClassName(QStringLiteral("CKavriSchedule"));
    setString(QStringLiteral("DateTime"), QString(""));
    setInt(QStringLiteral("Recurrence"), 0);
    setString(QStringLiteral("ScheduleType"), QString(""));
    setString(QStringLiteral("ScheduleStatus"), QString(""));
    setString(QStringLiteral("ScheduleOptions"), QString(""));
    enablePersistence();
}

CKavriRebootOptions::CKavriRebootOptions() {
    setClassName(QStringLiteral("CKavriRebootOptions"));
    setString(QStringLiteral("Action"), QStringLiteral("IfNeeded"));
    setInt(QStringLiteral("DelaySeconds"), 60);
    setString(QStringLiteral("RebootMessage"), QStringLiteral("Rebooting this server"));
    enablePersistence();
}

CKavriInstallationOptions::CKavriInstallationOptions() {
    setClassName(QStringLiteral("CKavriInstallationOptions"));
    setBool(QStringLiteral("Downgrade"), false);
    setBool(QStringLiteral("FirmwareOnly"), false);
    setBool(QStringLiteral("Rewrite"), false);
    setBool(QStringLiteral("SoftwareOnly"), false);
    enablePersistence();
}

CKavriZuvDetails::CKavriZuvDetails() {
    setClassName(QStringLiteral("CKavriZuvDetails"));
    setString(QStringLiteral("zuvname"), QStringLiteral("localzuv"));
    setString(QStringLiteral("passphrase"), QString(""));
    setString(QStringLiteral("username"), QString(""));
    setString(QStringLiteral("password"), QString(""));
    setString(QStringLiteral("certificatepath"), QString(""));
    setString(QStringLiteral("privatekeypath"), QString(""));
    setString(QStringLiteral("privatekeypassword"), QString(""));
    setInt(QStringLiteral("providertype"), 0);
    setString(QStringLiteral("kavriversionDB"), kKavriCurrentVersion);
    setBool(QStringLiteral("isread"), false);
    enablePersistence();
}
