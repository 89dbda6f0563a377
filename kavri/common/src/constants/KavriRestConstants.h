#pragma once
// REST set: command words, page selectors, namespace paths, Redfish URIs,
// JSON keys and the REST tool's paths and arguments.
#include <QString>

namespace kavri::rest {
inline const QString kRawGet = QStringLiteral("rawget");
inline const QString kRawPost = QStringLiteral("rawpost");
inline const QString kRawPut = QStringLiteral("rawput");
inline const QString kRawPatch = QStringLiteral("rawpatch");
inline const QString kRawDelete = QStringLiteral("rawdelete");
inline const QString kDownloadComponent = QStringLiteral("downloadcomp");
inline const QString kBlobStore = QStringLiteral("qarngooey");

// Page selectors.
inline const QString kToolPage = QStringLiteral("QARNKAVRI");
inline const QString kSettingsPage = QStringLiteral("Settings");
inline const QString kSystemInventoryPage = QStringLiteral("SystemInventory");
inline const QString kDeployResultsPage = QStringLiteral("DeployResults");
inline const QString kTaskSettingsPage = QStringLiteral("tasksettings");
inline const QString kAppliancePage = QStringLiteral("QarnServerSettings");
inline const QString kBaselineSettingsPage = QStringLiteral("firmwaredriverbaselinesettings");
inline const QString kApplianceTaskSettingsPage = QStringLiteral("orvotasksettings");
inline const QString kUpdateTaskQueuePage = QStringLiteral("updatetaskqueue");

// Namespace paths: endings that recognise a namespace, prefixes of subpages.
inline const QString kToolNamespaceEnding = QStringLiteral("/qarnkavri");
inline const QString kApplianceNamespaceEnding = QStringLiteral("/qarnserversettings");
inline const QString kToolSubpagePrefix = QStringLiteral("/qarnkavri/");
inline const QString kApplianceSubpagePrefix = QStringLiteral("/qarnserversettings/");

// Redfish URIs.
inline const QString kServiceRootUri = QStringLiteral("/redfish/v1/");
inline const QString kSecurityServiceUri = QStringLiteral("/redfish/v1/Managers/1/SecurityService/");
inline const QString kCertificateAuthenticationUri =
    QStringLiteral("/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/");
inline const QString kUpdateTaskQueueExpandedUri =
    QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.");
inline const QString kComponentRepositoryExpandedUri =
    QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/?$expand=.");
inline const QString kUpdateTaskQueuePageUri = QStringLiteral("/redfish/v1/updateService/updatetaskqueue/");

// JSON keys.
inline const QString kSecurityState = QStringLiteral("SecurityState");
inline const QString kCertificateLoginEnabled = QStringLiteral("CertificateLoginEnabled");
inline const QString kStrictCacModeEnabled = QStringLiteral("StrictCACModeEnabled");
inline const QString kOem = QStringLiteral("Oem");
inline const QString kOemVendor = QStringLiteral("Dunmar");
inline const QString kManager = QStringLiteral("Manager");
inline const QString kExternalManager = QStringLiteral("ExternalManager");
inline const QString kVirtualMedia = QStringLiteral("VirtualMedia");
inline const QString kMediaTypes = QStringLiteral("MediaTypes");
inline const QString kInserted = QStringLiteral("Inserted");
inline const QString kLinks = QStringLiteral("links");
inline const QString kMember = QStringLiteral("Member");
inline const QString kMembers = QStringLiteral("Members");
inline const QString kResources = QStringLiteral("Resources");
inline const QString kHref = QStringLiteral("href");
inline const QString kOdataId = QStringLiteral("@odata.id");
inline const QString kType = QStringLiteral("Type");
inline const QString kOdataType = QStringLiteral("@odata.type");
inline const QString kOdataContext = QStringLiteral("@odata.context");
inline const QString kMessageExtendedInfo = QStringLiteral("@Message.ExtendedInfo");
inline const QString kMessageId = QStringLiteral("MessageId");
inline const QString kRegisterSequence = QStringLiteral("RegisterSequence");

// Other values.
inline const QString kCloudManagerName = QStringLiteral("Ferrow");
inline const QString kRestToolFolder = QStringLiteral("/opt/kavri/rest/usr/sbin/");
inline const QString kRestTool = QStringLiteral("/opt/kavri/rest/usr/sbin/zuvrest");
inline const QString kOutDirArgument = QStringLiteral("--outdir");
inline const QString kBinFileArgument = QStringLiteral("--binfile");
inline const QString kJsonPayloadBase = QStringLiteral("JsonPayload");
inline const QString kMessageRegistry = QStringLiteral("../data/KAVRIRegistryEN_Redfish.json");
inline const QString kRegisterSequenceFile = QStringLiteral("../data/KAVRIRegisterSequence.json");
// The name an earlier build gave the registration-sequence file; one it left
// is taken under the name above.
inline const QString kLegacyRegisterSequenceFile = QStringLiteral("../data/KavriRegisterSequence.json");
} // namespace kavri::rest
