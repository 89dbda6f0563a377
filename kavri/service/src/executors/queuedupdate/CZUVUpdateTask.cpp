#include "CZUVUpdateTask.h"

#include "CGlobal.h"
#include "CLumoAdapter.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QStringList>

namespace {

QString text(const CHIntent &r, const char *name) {
    bool ok = false;
    return r.getString(QLatin1String(name), ok);
}

void copyText(const CHIntent &from, const char *property, CHIntent &to, const char *member,
              const QString &prefix = QString()) {
    const QString value = text(from, property);
    if (!value.isEmpty())
        to.setString(QLatin1String(member), prefix + value);
}

// A list member that may also come as a single text.
QStringList textList(const CHIntent &from, const char *property, bool &present) {
    bool ok = false;
    QStringList list = from.getStringList(QLatin1String(property), ok);
    if (!ok) {
        const QString single = from.getString(QLatin1String(property), ok);
        list = ok && !single.isEmpty() ? QStringList{single} : QStringList();
    }
    present = !list.isEmpty();
    return list;
}

bool integerOf(const CHIntent &from, const char *property, qlonglong &value) {
    const QVariant *v = from.findMember(QLatin1String(property));
    if (!v)
        return false;
    const int type = v->userType();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
        type != QMetaType::Double)
        return false;
    bool ok = false;
    value = v->toLongLong(&ok);
    return ok;
}

int codeOf(const QString &value, const QStringList &names) {
    for (int i = 0; i < names.size(); ++i)
        if (value.compare(names[i], Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

const QStringList kStates{QStringLiteral("Pending"), QStringLiteral("InProgress"), QStringLiteral("Complete"),
                          QStringLiteral("Expired"), QStringLiteral("Exception")};

} // namespace

CZUVUpdateTask::CZUVUpdateTask(CLumoAdapter *adapter) : m_adapter(adapter) {}

CZUVUpdateTask::~CZUVUpdateTask() {
    if (m_ownsAdapter)
        delete m_adapter;
}

QString CZUVUpdateTask::loggable(const HSharedPtr &record) {
    if (!record)
        return QString();
    const QString configuration = QStringLiteral("configuration");
    const QString component = QStringLiteral("component");
    CHIntent copy(*record);
    if (copy.hasMember(configuration))
        copy.setString(configuration, QStringLiteral("<********>"));
    bool ok = false;
    const HSharedPtr inner = copy.getHIntent(component, ok);
    if (inner && inner->hasMember(configuration)) {
        HSharedPtr masked(new CHIntent(*inner));
        masked->setString(configuration, QStringLiteral("<********>"));
        copy.setHIntent(component, masked, true);
    }
    return copy.toJson();
}

int CZUVUpdateTask::taskStateFromText(const QString &value) { return codeOf(value, kStates); }

QString CZUVUpdateTask::taskStateName(int code) {
    return code >= 1 && code <= kStates.size() ? kStates[code - 1] : QStringLiteral("Unknown");
}

int CZUVUpdateTask::activatesFromText(const QString &value) {
    return codeOf(value, {QStringLiteral("Immediately"), QStringLiteral("AfterReboot"),
                          QStringLiteral("AfterDeviceReset"), QStringLiteral("AfterHardPowerCycle")});
}

int CZUVUpdateTask::criticalityFromText(const QString &value) {
    return codeOf(value, {QStringLiteral("Optional"), QStringLiteral("Recommended"), QStringLiteral("Critical")});
}

void CZUVUpdateTask::fillTask(const CHIntent &s, CHIntent &t) {
    copyText(s, "@odata.id", t, "id", QStringLiteral("T"));
    copyText(s, "Name", t, "name");
    copyText(s, "Filename", t, "Filename");
    qlonglong minutes = 0;
    t.setLongLong(QStringLiteral("executiontimeoutminutes"),
                  integerOf(s, "ExecutionTimeoutMinutes", minutes) && minutes > 0 ? minutes : 0);
    const QString state = text(s, "State");
    if (!state.isEmpty())
        t.setLongLong(QStringLiteral("state"), taskStateFromText(state));
    bool present = false;
    const QStringList by = textList(s, "UpdatableBy", present);
    if (present)
        t.setStringList(QStringLiteral("updatableby"), by);
    copyText(s, "Command", t, "command");
    copyText(s, "@odata.id", t, "uri");
    copyText(s, "Created", t, "date");
    copyText(s, "Modified", t, "modified");
    copyText(s, "StartAfter", t, "scheduledatetime");
    copyText(s, "ResultLog", t, "resultlog");
    bool ok = false;
    const HSharedPtr result = s.getHIntent(QStringLiteral("Result"), ok);
    if (ok && result)
        t.setHIntent(QStringLiteral("result"), HSharedPtr(new CHIntent(*result)), true);
    copyText(s, "CurrentTime", t, "CurrentTime");
    copyText(s, "StartAfter", t, "StartAfter");
    copyText(s, "Expire", t, "Expire");
    qlonglong wait = 0;
    if (integerOf(s, "WaitTimeSeconds", wait))
        t.setString(QStringLiteral("waittimeseconds"), QString::number(wait));
}

void CZUVUpdateTask::fillComponent(const CHIntent &s, CHIntent &c) {
    copyText(s, "@odata.id", c, "id", QStringLiteral("C"));
    copyText(s, "Name", c, "name");
    copyText(s, "Filename", c, "filename");
    copyText(s, "Version", c, "version");
    if (s.hasMember(QStringLiteral("Locked")) && s.getMemberType(QStringLiteral("Locked")) == QMetaType::Bool) {
        bool ok = false;
        c.setBool(QStringLiteral("locked"), s.getBool(QStringLiteral("Locked"), ok));
    }
    copyText(s, "ComponentType", c, "componenttype");
    copyText(s, "ComponentUri", c, "componenturi");
    const QString activates = text(s, "Activates");
    if (!activates.isEmpty())
        c.setLongLong(QStringLiteral("activates"), activatesFromText(activates));
    bool present = false;
    QStringList by = textList(s, "UpdatableBy", present);
    if (present) {
        for (QString &who : by) {
            if (who.compare(QLatin1String("Bmc"), Qt::CaseInsensitive) == 0)
                who = QStringLiteral("ZUV");
            else if (who.compare(QLatin1String("RuntimeAgent"), Qt::CaseInsensitive) == 0)
                who = QStringLiteral("VRELL/KAVRI");
        }
        c.setStringList(QStringLiteral("updatableby"), by);
    }
    const QString criticality = text(s, "Criticality");
    if (!criticality.isEmpty())
        c.setLongLong(QStringLiteral("criticality"), criticalityFromText(criticality));
    qlonglong size = 0;
    if (integerOf(s, "SizeBytes", size))
        c.setLongLong(QStringLiteral("sizebytes"), size);
    copyText(s, "DeviceClass", c, "deviceguid");
    const QStringList targets = textList(s, "Targets", present);
    if (present)
        c.setStringList(QStringLiteral("targetguids"), targets);
    c.setString(QStringLiteral("executionparameters"), text(s, "ExecutionParameters"));
    copyText(s, "Configuration", c, "configuration");
}

int CZUVUpdateTask::readTask(const QString &uri, HSharedPtr &task) {
    task = HSharedPtr(new CHIntent());
    if (!m_adapter)
        return 1;
    QSharedPointer<CHIntent> source;
    QString etag;
    int rc = m_adapter->getResource(uri, source, etag);
    if (rc != 0 || !source)
        return rc != 0 ? rc : 1;
    KAVRI_LOG(CLogger::Debug, QStringLiteral("Content of : %1").arg(uri));
    KAVRI_LOG(CLogger::Debug, QStringLiteral("%1").arg(source->toJson()));
    fillTask(*source, *task);
    const QString componentUri = text(*source, "Component");
    if (componentUri.isEmpty())
        return 0;
    // One wait over the retries: it says what it waits for once it lasts.
    const std::string subject = "the component " + componentUri.toStdString() + " to be available";
    kavri::platform::StopAwareWait retries([subject] { return subject; });
    for (int n = 1; n <= 5; ++n) {
        HSharedPtr component(new CHIntent());
        rc = readComponent(componentUri, component);
        if (rc == 0) {
            task->setHIntent(QStringLiteral("component"), component, true);
            break;
        }
        if (n == 5)
            break;
        if (!retries.pause(kavri::platform::scaled(std::chrono::milliseconds(5000))))
            break;
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component URI [%1] is unavailable, retry count %2, total waited "
                                                 "time=%3\n")
                                      .arg(componentUri)
                                      .arg(n)
                                      .arg(n * 5));
    }
    return rc;
}

int CZUVUpdateTask::readComponent(const QString &uri, const HSharedPtr &component) {
    if (!m_adapter || !component)
        return 1;
    QSharedPointer<CHIntent> source;
    QString etag;
    const int rc = m_adapter->getResource(uri, source, etag);
    if (rc != 0 || !source)
        return rc != 0 ? rc : 1;
    fillComponent(*source, *component);
    return 0;
}

int CZUVUpdateTask::updateTask(const QString &uri, const HSharedPtr &body) {
    if (!m_adapter)
        return 1;
    QString etag;
    return m_adapter->patchResource(body, uri, etag);
}

int CZUVUpdateTask::downloadComponent(const QString &componentUri, const QString &localPath) {
    if (componentUri.isEmpty() || localPath.isEmpty() || !m_adapter)
        return 1;
    return m_adapter->downloadComponent(componentUri, localPath);
}
