// Files, defaults and typed access of the local store.
#include "JsonInterface.h"
#include "LocalStoreFiles.h"

#include "CGlobal.h"
#include "ClassRegistration.h"
#include "InventoryClasses.h"
#include "KavriDataClasses.h"

#include <json/json.h>

#include <memory>

using namespace localstore;

CJsonInterface::CJsonInterface(IControllerClock *clock) : m_clock(clock) {
    kavri::datamodel::ensureClassesRegistered();
}

CJsonInterface::CJsonInterface(bool, bool, IControllerClock *clock) : CJsonInterface(clock) {}

CJsonInterface::~CJsonInterface() = default;

// ---- files and defaults --------------------------------------------------

void CJsonInterface::writeDefaults(const QString &className) {
    if (loadFile(className)) {
        QString message;
        if (className == kToolClass)
            message = QStringLiteral("Kavri DB already initialised");
        else if (className == kSettingsClass)
            message = QStringLiteral("KavriSettings DB already initialised");
        else if (className == kInventoryClass)
            message = QStringLiteral("The System Inventory DB has already been initialized");
        else
            message = QStringLiteral("Orvo DB already initialised");
        KAVRI_LOG(CLogger::Info, message);
        return;
    }
    // A file that stands but is refused is kept as it is, never replaced by defaults.
    int error = 0;
    if (!CHIntent::metadataFileRefusal(className, error).isEmpty())
        return;
    HSharedPtr record;
    if (className == kToolClass) {
        record.reset(new CKavriData());
    } else if (className == kSettingsClass) {
        record.reset(new CKavriSettingsData());
        bool ok = false;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("baseline URI: %1").arg(record->getString(QStringLiteral("UriBaseline"), ok)));
    } else if (className == kInventoryClass) {
        record.reset(new CSystemInventory());
    } else {
        record.reset(new COrvoData());
    }
    writeFile(record, className);
}

void CJsonInterface::initToolsDefaults() { writeDefaults(kToolClass); }
void CJsonInterface::initSettingsDefaults() { writeDefaults(kSettingsClass); }
void CJsonInterface::initSystemInventoryDefaults() { writeDefaults(kInventoryClass); }
void CJsonInterface::initOrvoDefaults() { writeDefaults(kApplianceClass); }

// Each class sets only its own flag, so that ensuring one class never stops
// another class's defaults from being written later in the run.
int CJsonInterface::ensureClassInitialized(const QString &className) {
    if (!m_toolData && className == kToolClass) {
        m_toolData = true;
        initToolsDefaults();
    } else if (!m_settingsData && className == kSettingsClass) {
        m_settingsData = true;
        initSettingsDefaults();
    } else if (!m_taskSettings && className == QLatin1String("tasksettings")) {
        m_taskSettings = true;
    } else if (!m_inventory && className == kInventoryClass) {
        m_inventory = true;
        initSystemInventoryDefaults();
    } else if (!m_applianceData && className == kApplianceClass) {
        m_defaultsApplied = true;
        initOrvoDefaults();
    } else if (!m_applianceTaskSettings && className == QLatin1String("orvotasksettings")) {
        m_applianceTaskSettings = true;
    }
    return 0;
}

void CJsonInterface::removeClassFile(const QString &className) {
    if (!CHIntent::isIdentifier(className))
        return;
    if (className == kToolClass) {
        m_toolData = false;
    } else if (className == kSettingsClass) {
        m_settingsData = false;
    } else if (className == kInventoryClass) {
        m_inventory = false;
    } else if (className == kApplianceClass) {
        m_applianceData = false;
        m_defaultsApplied = false;
    }
    CHIntent::removeMetadataFile(className);
}

int CJsonInterface::removeSystemInventoryFile() {
    removeClassFile(kInventoryClass);
    return 1;
}

int CJsonInterface::replaceSystemInventory(const HSharedPtr &record) {
    const QString text = record ? record->toJson() : QString();
    ensureClassInitialized(kInventoryClass);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const QByteArray bytes = text.toUtf8();
    std::string errors;
    HSharedPtr parsed;
    if (!bytes.isEmpty() && reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors))
        parsed = CHIntent::fromJsonValue(root);
    if (parsed)
        writeFile(parsed, kInventoryClass);
    return 0;
}

// ---- typed access ----------------------------------------------------------

void CJsonInterface::logRefusedWrite(const QString &className, const QString &key) {
    KAVRI_LOG(CLogger::Error,
              QStringLiteral("Writing %1 of %2 refused: the stored record holds a value of another kind under that "
                             "name")
                  .arg(key, className));
}

void CJsonInterface::logFailedWrite(const QString &className, const QString &key) {
    KAVRI_LOG(
        CLogger::Error,
        QStringLiteral("Writing %1 of %2 failed: the file of the class could not be written").arg(key, className));
}

int CJsonInterface::setString(const QString &className, const QString &key, const QString &value, const QString &etag,
                              bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &r) { return r.setString(key, value); });
}

int CJsonInterface::setInt(const QString &className, const QString &key, int value, const QString &etag, bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &r) { return r.setInt(key, value); });
}

int CJsonInterface::setDouble(const QString &className, const QString &key, double value, const QString &etag,
                              bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &r) { return r.setDouble(key, value); });
}

int CJsonInterface::setBool(const QString &className, const QString &key, bool value, const QString &etag,
                            bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &r) { return r.setBool(key, value); });
}

int CJsonInterface::setHIntentList(const QString &className, const QString &key, const HIntentList &value,
                                   const QString &etag, bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &r) { return setRecordList(r, key, value); });
}

// An empty list comes back from a metadata file as an empty text list; a
// record list written over such a member replaces it instead of being
// refused as a change of kind.
bool CJsonInterface::setRecordList(CHIntent &record, const QString &name, const HIntentList &value, bool replaceTexts) {
    bool ok = false;
    if (record.getMemberType(name) == QMetaType::QStringList &&
        (replaceTexts || record.getStringList(name, ok).isEmpty()))
        record.removeMember(name);
    return record.setHIntentList(name, value, true);
}

const QList<CJsonInterface::Field> &CJsonInterface::nestedFields(const QString &member) {
    static const QList<Field> installation = {
        {"Downgrade", Kind::Bool}, {"FirmwareOnly", Kind::Bool}, {"Rewrite", Kind::Bool}, {"SoftwareOnly", Kind::Bool}};
    static const QList<Field> optional = {{"NUBO", Kind::Bool}, {"SNMP", Kind::Bool}, {"WBEM", Kind::Bool}};
    static const QList<Field> reboot = {
        {"Action", Kind::Text}, {"DelaySeconds", Kind::Int}, {"RebootMessage", Kind::Text}};
    static const QList<Field> schedule = {{"DateTime", Kind::Text},
                                          {"Recurrence", Kind::Int},
                                          {"ScheduleType", Kind::Text},
                                          {"ScheduleStatus", Kind::Text},
                                          {"ScheduleOptions", Kind::Text}};
    static const QList<Field> none;
    if (member == QLatin1String("InstallationOptions"))
        return installation;
    if (member == QLatin1String("OptionalComponents"))
        return optional;
    if (member == QLatin1String("RebootOptions"))
        return reboot;
    if (member == QLatin1String("Schedule"))
        return schedule;
    return none;
}

void CJsonInterface::copyField(const CHIntent &from, CHIntent &to, const Field &field) {
    const QString name = QString::fromLatin1(field.name);
    bool ok = false;
    switch (field.kind) {
    case Kind::Text:
        to.setString(name, from.getString(name, ok));
        break;
    case Kind::Bool:
        to.setBool(name, from.getBool(name, ok));
        break;
    case Kind::Int:
        to.setInt(name, static_cast<int>(from.getLongLong(name, ok)));
        break;
    case Kind::TextList:
        to.setStringList(name, from.getStringList(name, ok));
        break;
    case Kind::RecordList:
        setRecordList(to, name, from.getHIntentList(name, ok));
        break;
    case Kind::Record: {
        const HSharedPtr child = from.getHIntent(name, ok);
        if (child)
            to.setHIntent(name, child, true);
        break;
    }
    }
}

void CJsonInterface::copyMember(const CHIntent &from, CHIntent &to, const QString &name) {
    bool ok = false;
    const int type = from.getMemberType(name);
    to.removeMember(name);
    if (type == QMetaType::QString)
        to.setString(name, from.getString(name, ok));
    else if (type == QMetaType::Bool)
        to.setBool(name, from.getBool(name, ok));
    else if (type == QMetaType::LongLong)
        to.setLongLong(name, from.getLongLong(name, ok));
    else if (type == QMetaType::Double)
        to.setDouble(name, from.getDouble(name, ok));
    else if (type == QMetaType::QStringList)
        to.setStringList(name, from.getStringList(name, ok));
    else if (type == CHIntent::typeHSharedPtr())
        to.setHIntent(name, from.getHIntent(name, ok), true);
    else if (type == CHIntent::typeHIntentList())
        to.setHIntentList(name, from.getHIntentList(name, ok), true);
    else if (type == CHIntent::typeIntList())
        to.setIntList(name, from.getIntList(name, ok));
    else if (type == CHIntent::typeDoubleList())
        to.setDoubleList(name, from.getDoubleList(name, ok));
    else if (type == CHIntent::typeBoolList())
        to.setBoolList(name, from.getBoolList(name, ok));
}

void CJsonInterface::copyFields(const CHIntent &from, CHIntent &to, const QList<Field> &fields) {
    for (const Field &f : fields)
        copyField(from, to, f);
}

int CJsonInterface::setSettingsSubRecord(const QString &className, const QString &key, const HSharedPtr &record,
                                         const QString &etag, bool synced) {
    return writeMember(className, key, etag, synced, [&](CHIntent &stored) {
        if (className != kSettingsClass)
            return !record || stored.setHIntent(key, record, true);
        const QList<Field> &fields = nestedFields(key);
        if (fields.isEmpty() || !record)
            return true;
        bool ok = false;
        HSharedPtr target = stored.getHIntent(key, ok);
        if (!target) {
            static const QHash<QString, QString> nullMessages = {
                {QStringLiteral("InstallationOptions"), QStringLiteral("installOptionsPtr is null")},
                {QStringLiteral("OptionalComponents"), QStringLiteral("optionalPtr is null")},
                {QStringLiteral("RebootOptions"), QStringLiteral("rebootPtr is null")},
                {QStringLiteral("Schedule"), QStringLiteral("schedPtr is null")}};
            KAVRI_LOG(CLogger::Info, nullMessages.value(key));
            target.reset(new CHIntent(key));
        }
        copyFields(*record, *target, fields);
        return stored.setHIntent(key, target, true);
    });
}

bool CJsonInterface::hasClassFile(const QString &className) { return !loadFile(className).isNull(); }

bool CJsonInterface::hasKey(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    return record && record->hasMember(key);
}

int CJsonInterface::getInt(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? static_cast<int>(record->getLongLong(key, ok)) : 0;
}

QString CJsonInterface::getString(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? record->getString(key, ok) : QString();
}

double CJsonInterface::getNumber(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? record->getDouble(key, ok) : 0.0;
}

bool CJsonInterface::getBool(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? record->getBool(key, ok) : false;
}

HSharedPtr CJsonInterface::getSettingsSubRecord(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    if (!record)
        return HSharedPtr();
    bool ok = false;
    if (className != kSettingsClass)
        return record->getHIntent(key, ok);
    HSharedPtr result(new CHIntent(key));
    const QList<Field> &fields = nestedFields(key);
    if (fields.isEmpty())
        return result;
    const HSharedPtr stored = record->getHIntent(key, ok);
    if (stored && stored->hasMember(QString::fromLatin1(fields.first().name)))
        copyFields(*stored, *result, fields);
    return result;
}
