// Page models, the read step, typed access and whole-page operations.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"

#include <QDir>
#include <QMetaType>

#include <stdexcept>

namespace {

using kavri::rest::kToolPage;
const QString kSettings = QStringLiteral("Settings");
const QString kInventory = QStringLiteral("SystemInventory");
const QString kAppliance = QStringLiteral("QarnServerSettings");
const QString kOrvoTasks = QStringLiteral("orvotasksettings");
const QString kTasks = QStringLiteral("tasksettings");
const QString kTaskQueue = QStringLiteral("updatetaskqueue");

// Replaces the members of `model` with copies of those of `page`, keeping the
// model's class name.
void replaceMembers(CHIntent &model, const CHIntent &page) {
    const QString name = model.getClassName();
    model.assign(page);
    model.setClassName(name);
}

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

} // namespace

CLumoInterface::CLumoInterface(ILumoAdapter &adapter, bool offline, bool miniIso)
    : m_offline(offline), m_miniIso(miniIso), m_taskQueue(QStringLiteral("CZUVTaskQueueNS")), m_adapter(&adapter) {
    m_applicationDir = adapter.toolDir();
    m_settingsDefaultsFile = adapter.settingsDefaultsFile();
}

CLumoInterface::CLumoInterface(std::unique_ptr<ILumoAdapter> adapter, bool offline, bool miniIso)
    : CLumoInterface(*adapter, offline, miniIso) {
    m_ownedAdapter = std::move(adapter);
}

CLumoInterface::~CLumoInterface() {
    if (!m_chunkDir.isEmpty())
        CGlobal::removeWholeTree(m_chunkDir);
}

CHIntent *CLumoInterface::modelFor(const QString &key) {
    if (key == kAppliance)
        return &m_appliance;
    if (key == kSettings)
        return &m_settings;
    if (key == kInventory)
        return &m_inventory;
    if (key == kToolPage)
        return &m_tool;
    if (key == kOrvoTasks)
        return &m_orvoTaskSettings;
    if (key == kTasks)
        return &m_taskSettings;
    if (key == kTaskQueue)
        return &m_taskQueue;
    return nullptr;
}

// ---- read control -------------------------------------------------------------

int CLumoInterface::readPage(CHIntent &model, const QString &key, QString &etag) {
    int result = 0;
    if (key == kToolPage) {
        result = m_adapter->readKavriNamespace(model, etag);
        if (result == REST_NO_CONTENT)
            result = m_adapter->putKavriDefaults(model, etag);
        if (result == 0)
            m_toolRead = true;
    } else if (key == kSettings) {
        result = m_adapter->readKavriSettingsNamespace(model, etag);
        if (result == REST_NO_CONTENT)
            result = m_adapter->putKavriSettingsDefaults(model, etag);
        if (result == 0)
            m_settingsRead = true;
    } else if (key == kInventory) {
        result = m_adapter->readSystemInventoryNamespace(model, etag);
        if (result == REST_NO_CONTENT)
            result = m_adapter->putSystemInventoryDefaults(model, etag);
        if (result == 0)
            m_inventoryRead = true;
    } else {
        copyOrvoTaskSettingsToTool();
        result = m_adapter->readTaskSettingsNamespace(model, etag);
        if (result == 0)
            m_taskSettingsRead = true;
    }
    if (result != REST_OK && result != REST_NOT_FOUND)
        m_adapter->checkSecurityModeCredentials();
    return result;
}

int CLumoInterface::readNamespaceIfNeeded(const QString &key, QString &etag, bool force) {
    if (!force) {
        if ((key == kToolPage && m_toolRead) || (key == kSettings && m_settingsRead) ||
            (key == kInventory && m_inventoryRead) || (key == kAppliance && m_applianceRead) ||
            (key == kOrvoTasks && m_applianceTaskSettings) || (key == kTasks && m_taskSettingsRead))
            return 0;
    }
    if (key == kToolPage || key == kSettings || key == kInventory || key == kTasks)
        return readPage(*modelFor(key), key, etag);
    if (key == kAppliance) {
        const QString ferrow = QStringLiteral(" External Manager is FERROW , Orvo sync stopped");
        if (m_miniIso) {
            KAVRI_LOG(CLogger::Info, QStringLiteral(" In miniiso, Orvo sync stopped"));
            if (m_adapter->isManagedByFerrow())
                KAVRI_LOG(CLogger::Info, ferrow);
            m_applianceRead = m_applianceValid = false;
            return 0;
        }
        if (m_adapter->isManagedByFerrow()) {
            KAVRI_LOG(CLogger::Info, ferrow);
            m_applianceRead = m_applianceValid = false;
            return 0;
        }
        const int result = m_adapter->readBaselineSettingsNamespace(m_appliance, etag);
        m_applianceRead = true;
        m_applianceValid = result == 0;
        return result;
    }
    if (key == kOrvoTasks) {
        if (m_miniIso || m_adapter->isManagedByFerrow())
            m_applianceTaskSettings = false;
        else if (m_adapter->isManagedByOrvanta())
            m_applianceTaskSettings = true;
        return 0;
    }
    if (key == kTaskQueue) {
        if (!m_adapter->isRedfishGeneration())
            return 0;
        return m_adapter->readTaskQueueNamespace(m_taskQueue, etag);
    }
    return 0;
}

void CLumoInterface::resetNamespaceReadFlags(const QString &key) {
    if (key == kToolPage)
        m_toolRead = false;
    else if (key == kSettings)
        m_settingsRead = false;
    else if (key == kInventory)
        m_inventoryRead = false;
    else if (key == kAppliance)
        m_applianceRead = m_applianceValid = false;
}

// ---- typed readers ----------------------------------------------------------------

void CLumoInterface::requireScalar(const CHIntent &model, const QString &, const QString &member, int type) const {
    if (member.isEmpty())
        fail(QStringLiteral("Field %1 is missing while reading from Zuv").arg(member));
    if (!model.hasMember(member) || model.getMemberType(member) != type)
        fail(QStringLiteral("Type mismatch when reading field %1 from Zuv").arg(member));
}

int CLumoInterface::getIntegerFromNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return 0;
    const CHIntent *model = modelFor(key);
    const CHIntent copy = model ? *model : CHIntent();
    requireScalar(copy, key, member, QMetaType::LongLong);
    bool ok = false;
    const qlonglong value = copy.getLongLong(member, ok);
    if (!ok)
        fail(QStringLiteral("Unable to read %1 from %2 name space").arg(member, key));
    return static_cast<int>(value);
}

QString CLumoInterface::getStringFromNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return QString();
    const CHIntent *model = modelFor(key);
    const CHIntent copy = model ? *model : CHIntent();
    requireScalar(copy, key, member, QMetaType::QString);
    bool ok = false;
    const QString value = copy.getString(member, ok);
    if (!ok)
        fail(QStringLiteral("Unable to read %1 from %2 name space").arg(member, key));
    return value;
}

bool CLumoInterface::getBoolFromNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return false;
    const CHIntent *model = modelFor(key);
    const CHIntent copy = model ? *model : CHIntent();
    requireScalar(copy, key, member, QMetaType::Bool);
    bool ok = false;
    const bool value = copy.getBool(member, ok);
    if (!ok)
        fail(QStringLiteral("Unable to read %1 from %2 name space").arg(member, key));
    return value;
}

HSharedPtr CLumoInterface::getHIntentFromNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return HSharedPtr();
    const CHIntent *model = modelFor(key);
    if (!model)
        return HSharedPtr();
    bool ok = false;
    const HSharedPtr child = model->getHIntent(member, ok);
    return child ? HSharedPtr(child->clone()) : HSharedPtr();
}

HIntentList CLumoInterface::getHIntentListFromNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return HIntentList();
    const CHIntent *model = modelFor(key);
    if (!model)
        return HIntentList();
    bool ok = false;
    HIntentList copies;
    for (const HSharedPtr &item : model->getHIntentList(member, ok))
        copies << (item ? HSharedPtr(item->clone()) : HSharedPtr());
    return copies;
}

bool CLumoInterface::hasMemberInNamespace(const QString &key, const QString &member, QString &etag) {
    if (readNamespaceIfNeeded(key, etag, false) != 0)
        return false;
    const CHIntent *model = modelFor(key);
    return model && model->hasMember(member);
}

// ---- typed writers ------------------------------------------------------------------

// Sends the member just stored in the target model to the controller. A
// value the controller did not take is taken out of the model again, so that
// the model keeps what the controller holds and a repeated write is not
// skipped as unchanged.
int CLumoInterface::writeTarget(const QString &key, const QString &member, int kind, QString &etag,
                                const CHIntent &before) {
    const int result = sendMember(key, member, kind, etag);
    if (result != 0)
        replaceMembers(*modelFor(key), before);
    return result;
}

int CLumoInterface::sendMember(const QString &key, const QString &member, int kind, QString &etag) {
    if (key == kToolPage)
        return m_adapter->setKavriProperty(m_tool, member, kind, etag);
    if (key == kSettings)
        return m_adapter->setKavriSettingsProperty(m_settings, member, kind, etag);
    if (key == kAppliance)
        return m_adapter->setBaselineSettingsProperty(m_appliance, member, kind, etag);
    if (key == kTasks)
        return m_adapter->setTaskSettingsProperty(m_taskSettings, member, kind, etag);
    if (key == kInventory)
        return m_adapter->putSystemInventoryNamespace(m_inventory, etag);
    return m_adapter->putOrvoTaskSettingsNamespace(m_orvoTaskSettings, etag);
}

namespace {
bool isWritable(const QString &key) {
    return key == kToolPage || key == kSettings || key == kAppliance || key == kTasks || key == kInventory ||
           key == kOrvoTasks;
}
} // namespace

// Reads the namespace, then changes its model and writes the member back, unless the namespace is
// read-only or unchanged finds the value there already.
template <class Unchanged, class Change>
int CLumoInterface::updateMember(const QString &key, const QString &member, int kind, QString &etag,
                                 Unchanged unchanged, Change change) {
    const int read = readNamespaceIfNeeded(key, etag, false);
    if (read != 0)
        return read;
    if (!isWritable(key))
        return 0;
    CHIntent *model = modelFor(key);
    if (unchanged(*model))
        return 0;
    const CHIntent before(*model);
    if (!change(*model)) {
        // The page keeps its value; the caller learns that nothing was written.
        replaceMembers(*model, before);
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Writing %1 of the %2 page refused: the page holds a value of another kind under that "
                                 "name")
                      .arg(member, key));
        return 1;
    }
    return writeTarget(key, member, kind, etag, before);
}

namespace {
bool neverSame(const CHIntent &) { return false; }
} // namespace

int CLumoInterface::setStringInNamespace(const QString &key, const QString &member, const QString &value,
                                         QString &etag) {
    return updateMember(
        key, member, PropertyKind::String, etag,
        [&](const CHIntent &model) {
            bool ok = false;
            return model.getString(member, ok) == value && (ok || value.isEmpty());
        },
        [&](CHIntent &model) { return model.setString(member, value); });
}

int CLumoInterface::setIntegerInNamespace(const QString &key, const QString &member, int value, QString &etag) {
    return updateMember(
        key, member, PropertyKind::Integer, etag,
        [&](const CHIntent &model) {
            bool ok = false;
            const qlonglong current = model.getLongLong(member, ok);
            return (ok ? current : 0) == value;
        },
        [&](CHIntent &model) { return model.setInt(member, value); });
}

int CLumoInterface::setBoolInNamespace(const QString &key, const QString &member, bool value, QString &etag) {
    return updateMember(
        key, member, PropertyKind::Bool, etag,
        [&](const CHIntent &model) {
            bool ok = false;
            return model.getBool(member, ok) == value;
        },
        [&](CHIntent &model) { return model.setBool(member, value); });
}

int CLumoInterface::setHIntentInNamespace(const QString &key, const QString &member, const HSharedPtr &value,
                                          QString &etag) {
    return updateMember(key, member, PropertyKind::Object, etag, neverSame, [&](CHIntent &model) {
        model.removeMember(member);
        return !value || model.setHIntent(member, value, false);
    });
}

int CLumoInterface::setHIntentListInNamespace(const QString &key, const QString &member, const HIntentList &value,
                                              QString &etag) {
    return updateMember(key, member, PropertyKind::ObjectList, etag, neverSame, [&](CHIntent &model) {
        model.removeMember(member);
        return model.setHIntentList(member, value, false);
    });
}

// ---- whole pages --------------------------------------------------------------------------

int CLumoInterface::getKavriPage(CHIntent &out, QString &etag, bool force) {
    const int result = readNamespaceIfNeeded(kToolPage, etag, force);
    replaceMembers(out, m_tool);
    return result;
}

int CLumoInterface::getKavriSettingsPage(CHIntent &out, QString &etag, bool force) {
    const int result = readNamespaceIfNeeded(kSettings, etag, force);
    replaceMembers(out, m_settings);
    return result;
}

int CLumoInterface::getApplianceSettingsPage(CHIntent &out, QString &etag, bool force) {
    const int result = readNamespaceIfNeeded(kAppliance, etag, force);
    replaceMembers(out, m_appliance);
    return result;
}

int CLumoInterface::getSystemInventoryPage(CHIntent &out, QString &etag, bool force) {
    readNamespaceIfNeeded(kInventory, etag, force);
    if (!m_inventoryRead)
        return 1;
    replaceMembers(out, m_inventory);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Reading from the System Inventory Lumo"));
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
    return 0;
}

int CLumoInterface::getOrvoTaskSettingsPage(CHIntent &out, QString &etag) {
    const int result = readNamespaceIfNeeded(kOrvoTasks, etag, false);
    replaceMembers(out, m_orvoTaskSettings);
    return result;
}

int CLumoInterface::getTaskSettingsPage(CHIntent &out, QString &etag) {
    const int result = readNamespaceIfNeeded(kTasks, etag, false);
    replaceMembers(out, m_taskSettings);
    return result;
}

int CLumoInterface::setKavriPage(const CHIntent &page, QString &etag) {
    replaceMembers(m_tool, page);
    return m_adapter->putKavriNamespace(m_tool, etag);
}

int CLumoInterface::setKavriSettingsPage(const CHIntent &page, QString &etag) {
    replaceMembers(m_settings, page);
    return m_adapter->putKavriSettingsNamespace(m_settings, etag);
}

int CLumoInterface::setSystemInventoryPage(const CHIntent &page, QString &etag) {
    replaceMembers(m_inventory, page);
    return m_adapter->putSystemInventoryNamespace(m_inventory, etag);
}

int CLumoInterface::setOrvoTaskSettingsPage(const CHIntent &page, QString &etag) {
    replaceMembers(m_orvoTaskSettings, page);
    return m_adapter->putOrvoTaskSettingsNamespace(m_orvoTaskSettings, etag);
}

int CLumoInterface::setTaskSettingsPage(const CHIntent &page, QString &etag) {
    replaceMembers(m_taskSettings, page);
    return m_adapter->putTaskSettingsNamespace(m_taskSettings, etag);
}

// ---- other page operations ------------------------------------------------------------------

int CLumoInterface::copyOrvoTaskSettingsToTool() {
    COrvoTaskSettingsNS record;
    QString etag;
    const int result = getOrvoTaskSettingsPage(record, etag);
    if (!record.validate()) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Invalid data found in qarnserversetting/tasksettings"));
        return result;
    }
    bool ok = false;
    const HIntentList tasks = record.getHIntentList(QStringLiteral("TaskSettings"), ok);
    if (!record.hasMember(QStringLiteral("TaskSettings")) || !ok) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read TaskSettings from qarnserversetting/tasksettings"));
        return result;
    }
    CTaskSettingsNS tool;
    tool.setHIntentList(QStringLiteral("TaskSettings"), tasks, false);
    return setTaskSettingsPage(tool, etag);
}

int CLumoInterface::getOperationMode(QString &mode) {
    QString etag;
    const int result = readNamespaceIfNeeded(kSettings, etag, false);
    bool ok = false;
    mode = m_settings.getString(QStringLiteral("OperationMode"), ok);
    if (!m_settings.hasMember(QStringLiteral("OperationMode"))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("operationMode is empty"));
        mode = QString();
    }
    return result;
}

int CLumoInterface::getProviderType(QString &type, QString &etag) {
    const int result = readNamespaceIfNeeded(kToolPage, etag, false);
    const QString member = m_adapter->isRedfishGeneration() ? QStringLiteral("@odata.type") : QStringLiteral("Type");
    bool ok = false;
    type = m_tool.hasMember(member) ? m_tool.getString(member, ok) : QString();
    return result;
}

int CLumoInterface::getFirmwareVersion(int &generation, float &version, bool direct) {
    return m_adapter->getFirmwareVersion(generation, version, direct);
}

bool CLumoInterface::isManagedByFerrow() { return m_adapter->isManagedByFerrow(); }

bool CLumoInterface::isManagedByOrvanta() { return m_adapter->isManagedByOrvanta(); }
