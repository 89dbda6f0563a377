#include "HIntent.h"

#include <QDebug>
#include <QMetaType>
#include <QTextCodec>

namespace {

const char *const kStandardMembers[] = {"h_id", "attachable_id", "attachable_type", "created_at", "update_at"};

QHash<QString, HSharedPtr> *g_registry = nullptr;

bool registryHas(const QString &name) { return g_registry && g_registry->contains(name); }

} // namespace

// Value type codes --------------------------------------------------------

int CHIntent::typeHSharedPtr() {
    static const int id = qRegisterMetaType<HSharedPtr>("HSharedPtr");
    return id;
}
int CHIntent::typeHIntentList() {
    static const int id = qRegisterMetaType<HIntentList>("HIntentList");
    return id;
}
int CHIntent::typeIntList() {
    static const int id = qRegisterMetaType<IntList>("IntList");
    return id;
}
int CHIntent::typeDoubleList() {
    static const int id = qRegisterMetaType<DoubleList>("DoubleList");
    return id;
}
int CHIntent::typeBoolList() {
    static const int id = qRegisterMetaType<BoolList>("BoolList");
    return id;
}

static const QStringList &typeWords() {
    static const QStringList words = {"LONGLONG",   "BOOL",    "DOUBLE",     "STRING",   "HINTENT",
                                      "STRINGLIST", "INTLIST", "DOUBLELIST", "BOOLLIST", "HINTENTLIST"};
    return words;
}

int CHIntent::typeFromWord(const QString &word) {
    // The canonical words, as columns carry them.
    if (word == QLatin1String("STRING"))
        return QMetaType::QString;
    if (word == QLatin1String("LONGLONG"))
        return QMetaType::LongLong;
    if (word == QLatin1String("BOOL"))
        return QMetaType::Bool;
    if (word == QLatin1String("DOUBLE"))
        return QMetaType::Double;
    const QString w = word.trimmed().toUpper();
    const int codes[] = {QMetaType::LongLong, QMetaType::Bool,        QMetaType::Double, QMetaType::QString,
                         typeHSharedPtr(),    QMetaType::QStringList, typeIntList(),     typeDoubleList(),
                         typeBoolList(),      typeHIntentList()};
    const int i = typeWords().indexOf(w);
    return i < 0 ? 0 : codes[i];
}

QString CHIntent::typeWord(int t) {
    switch (t) {
    case QMetaType::LongLong:
        return QStringLiteral("LONGLONG");
    case QMetaType::Double:
        return QStringLiteral("DOUBLE");
    case QMetaType::Bool:
        return QStringLiteral("BOOL");
    case QMetaType::QString:
        return QStringLiteral("STRING");
    case QMetaType::QStringList:
        return QStringLiteral("STRINGLIST");
    default:
        break;
    }
    if (t == typeHSharedPtr())
        return QStringLiteral("HINTENT");
    if (t == typeIntList())
        return QStringLiteral("INTLIST");
    if (t == typeDoubleList())
        return QStringLiteral("DOUBLELIST");
    if (t == typeBoolList())
        return QStringLiteral("BOOLLIST");
    if (t == typeHIntentList())
        return QStringLiteral("HINTENTLIST");
    return QString();
}

// Construction and copying -------------------------------------------------

CHIntent::CHIntent() : m_className(QStringLiteral("CHIntent")) {}

CHIntent::CHIntent(const QString &className) : m_className(className) {}

CHIntent::CHIntent(const CHIntent &other) { copyFrom(other); }

CHIntent::~CHIntent() { clear(); }

CHIntent &CHIntent::assign(const CHIntent &other) {
    if (&other == this)
        return *this;
    clear();
    copyFrom(other);
    return *this;
}

CHIntent *CHIntent::clone() const { return new CHIntent(*this); }

CHIntent *CHIntent::newInstance() const { return new CHIntent(); }

void CHIntent::copyFrom(const CHIntent &other) {
    if (&other == this)
        return;
    m_parent = other.m_parent;
    m_className = other.m_className;
    m_persistent = other.m_persistent;
    m_uniqueMembers = other.m_uniqueMembers;
    for (auto it = other.m_members.constBegin(); it != other.m_members.constEnd(); ++it) {
        const QVariant &v = *it.value();
        const int t = v.userType();
        if (t == typeHSharedPtr()) {
            HSharedPtr src = v.value<HSharedPtr>();
            HSharedPtr copy;
            if (src) {
                copy = HSharedPtr(src->clone());
                copy->m_parent = this;
            }
            putMember(it.key(), QVariant::fromValue(copy));
        } else if (t == typeHIntentList()) {
            HIntentList list;
            for (const HSharedPtr &e : v.value<HIntentList>()) {
                if (!e)
                    continue;
                HSharedPtr copy(e->clone());
                copy->m_parent = this;
                list.append(copy);
            }
            putMember(it.key(), QVariant::fromValue(list));
        } else {
            putMember(it.key(), v);
        }
    }
}

void CHIntent::clear() {
    for (QVariant *v : qAsConst(m_members))
        delete v;
    m_members.clear();
    m_className.clear();
    m_parent = nullptr;
}

void CHIntent::putMember(const QString &name, const QVariant &value) {
    auto it = m_members.find(name);
    if (it != m_members.end()) {
        *it.value() = value;
        return;
    }
    m_members.insert(name, new QVariant(value));
}

int CHIntent::id32(bool &ok) const { return static_cast<int>(getLongLong(QStringLiteral("h_id"), ok)); }

// Member table -------------------------------------------------------------

bool CHIntent::hasMember(const QString &name) const { return !name.isEmpty() && m_members.contains(name); }

QVariant *CHIntent::findMember(const QString &name) const {
    if (name.isEmpty())
        return nullptr;
    return m_members.value(name, nullptr);
}

int CHIntent::getMemberType(const QString &name) const {
    const QVariant *v = findMember(name);
    return v ? v->userType() : 0;
}

QStringList CHIntent::getMemberNames() const { return m_members.keys(); }

bool CHIntent::removeMember(const QString &name) {
    auto it = m_members.find(name);
    if (name.isEmpty() || it == m_members.end())
        return false;
    delete it.value();
    m_members.erase(it);
    return true;
}

bool CHIntent::isStandardMember(const QString &name) {
    for (const char *s : kStandardMembers)
        if (name == QLatin1String(s))
            return true;
    return false;
}

void CHIntent::addStandardMembers() {
    setLongLong(QStringLiteral("h_id"), -1);
    setLongLong(QStringLiteral("attachable_id"), -1);
    setString(QStringLiteral("attachable_type"), QString());
    setString(QStringLiteral("created_at"), QString());
    setString(QStringLiteral("update_at"), QString());
}

void CHIntent::enablePersistence() {
    addStandardMembers();
    m_persistent = true;
}

void CHIntent::removeStandardMembers() {
    for (const char *s : kStandardMembers)
        removeMember(QString::fromLatin1(s));
}

bool CHIntent::addUniqueMember(const QString &name) {
    const int t = getMemberType(name);
    if (t == 0 || m_uniqueMembers.contains(name))
        return false;
    if (t != QMetaType::LongLong && t != QMetaType::Double && t != QMetaType::Bool && t != QMetaType::QString)
        return false;
    m_uniqueMembers.append(name);
    return true;
}

bool CHIntent::changeMemberType(const QString &name, int code) {
    const QVariant *v = findMember(name);
    if (!v)
        return false;
    const int t = v->userType();
    if (t == code)
        return true;
    const bool fromNumeric = t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::Bool;
    const bool fromString = t == QMetaType::QString;
    bool allowed = false;
    if (fromNumeric)
        allowed = code == QMetaType::LongLong || code == QMetaType::Bool || code == QMetaType::Double ||
                  code == QMetaType::QString;
    else if (fromString)
        allowed = code == QMetaType::LongLong || code == QMetaType::Bool || code == QMetaType::Double;
    if (!allowed)
        return false;
    QVariant converted = *v;
    if (!converted.convert(code))
        converted = QVariant(static_cast<QVariant::Type>(code));
    removeMember(name);
    m_members.insert(name, new QVariant(converted));
    return true;
}

// Scalars ------------------------------------------------------------------

qlonglong CHIntent::getLongLong(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->canConvert(QMetaType::LongLong);
    return ok ? v->toLongLong() : kAbsentLongLong;
}

double CHIntent::getDouble(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->canConvert(QMetaType::Double);
    return ok ? v->toDouble() : kAbsentDouble;
}

bool CHIntent::getBool(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->canConvert(QMetaType::Bool);
    return ok ? v->toBool() : false;
}

QString CHIntent::getString(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->canConvert(QMetaType::QString);
    return ok ? v->toString() : QString();
}

QStringList CHIntent::getStringList(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->userType() == QMetaType::QStringList;
    return ok ? v->toStringList() : QStringList();
}

bool CHIntent::setScalar(const QString &name, const QVariant &value, int type) {
    if (name.isEmpty())
        return false;
    QVariant *v = findMember(name);
    if (!v) {
        m_members.insert(name, new QVariant(value));
        return true;
    }
    if (v->userType() != type)
        return false;
    *v = value;
    return true;
}

bool CHIntent::setLongLong(const QString &name, qlonglong value) {
    if (getMemberType(name) == QMetaType::Double)
        return setDouble(name, static_cast<double>(value));
    return setScalar(name, QVariant(value), QMetaType::LongLong);
}

bool CHIntent::setDouble(const QString &name, double value) {
    if (getMemberType(name) == QMetaType::LongLong)
        return setLongLong(name, static_cast<qlonglong>(value));
    return setScalar(name, QVariant(value), QMetaType::Double);
}

bool CHIntent::setBool(const QString &name, bool value) { return setScalar(name, QVariant(value), QMetaType::Bool); }

bool CHIntent::setString(const QString &name, const QString &value) {
    return setScalar(name, QVariant(value), QMetaType::QString);
}

bool CHIntent::setStringFromChars(const QString &name, const char *value) {
    return setString(name, value ? QString::fromUtf8(value) : QString());
}

bool CHIntent::setStringFromStdString(const QString &name, const std::string &value) {
    return setString(name, QString::fromStdString(value));
}

bool CHIntent::setStringList(const QString &name, const QStringList &value) {
    return setScalar(name, QVariant(value), QMetaType::QStringList);
}

// Lists --------------------------------------------------------------------

template <typename L>
L CHIntent::getList(const QString &name, int type, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->userType() == type;
    return ok ? v->value<L>() : L();
}

template <typename L>
bool CHIntent::setList(const QString &name, int type, const L &value) {
    return setScalar(name, QVariant::fromValue(value), type);
}

QString CHIntent::getStringListItem(const QString &name, int index, bool &ok) const {
    const QStringList l = getStringList(name, ok);
    ok = ok && index >= 0 && index < l.size();
    return ok ? l.at(index) : QString();
}

bool CHIntent::appendToStringList(const QString &name, const QString &value) {
    QVariant *v = findMember(name);
    if (!v || v->userType() != QMetaType::QStringList)
        return false;
    QStringList l = v->toStringList();
    l.append(value);
    *v = QVariant(l);
    return true;
}

IntList CHIntent::getIntList(const QString &name, bool &ok) const { return getList<IntList>(name, typeIntList(), ok); }
bool CHIntent::setIntList(const QString &name, const IntList &value) { return setList(name, typeIntList(), value); }
qlonglong CHIntent::getIntListItem(const QString &name, int index, bool &ok) const {
    const IntList l = getIntList(name, ok);
    ok = ok && index >= 0 && index < l.size();
    return ok ? l.at(index) : kAbsentIntListItem;
}
bool CHIntent::appendToIntList(const QString &name, qlonglong value) {
    bool ok = false;
    IntList l = getIntList(name, ok);
    if (!ok)
        return false;
    l.append(value);
    return setIntList(name, l);
}

DoubleList CHIntent::getDoubleList(const QString &name, bool &ok) const {
    return getList<DoubleList>(name, typeDoubleList(), ok);
}
bool CHIntent::setDoubleList(const QString &name, const DoubleList &value) {
    return setList(name, typeDoubleList(), value);
}
double CHIntent::getDoubleListItem(const QString &name, int index, bool &ok) const {
    const DoubleList l = getDoubleList(name, ok);
    ok = ok && index >= 0 && index < l.size();
    return ok ? l.at(index) : kAbsentDouble;
}
bool CHIntent::appendToDoubleList(const QString &name, double value) {
    bool ok = false;
    DoubleList l = getDoubleList(name, ok);
    if (!ok)
        return false;
    l.append(value);
    return setDoubleList(name, l);
}

BoolList CHIntent::getBoolList(const QString &name, bool &ok) const {
    return getList<BoolList>(name, typeBoolList(), ok);
}
bool CHIntent::setBoolList(const QString &name, const BoolList &value) { return setList(name, typeBoolList(), value); }
bool CHIntent::getBoolListItem(const QString &name, int index, bool &ok) const {
    const BoolList l = getBoolList(name, ok);
    ok = ok && index >= 0 && index < l.size();
    return ok ? l.at(index) : false;
}
bool CHIntent::appendToBoolList(const QString &name, bool value) {
    bool ok = false;
    BoolList l = getBoolList(name, ok);
    if (!ok)
        return false;
    l.append(value);
    return setBoolList(name, l);
}

HIntentList CHIntent::getHIntentList(const QString &name, bool &ok) const {
    return getList<HIntentList>(name, typeHIntentList(), ok);
}

HSharedPtr CHIntent::getHIntentListItem(const QString &name, int index, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->userType() == typeHIntentList();
    if (!ok)
        return HSharedPtr();
    const HIntentList *l = reinterpret_cast<const HIntentList *>(v->constData());
    ok = index >= 0 && index < l->size();
    return ok ? l->at(index) : HSharedPtr();
}

HSharedPtr CHIntent::cloneChild(const CHIntent *record, bool reset) {
    HSharedPtr copy(record->clone());
    if (reset && copy->m_persistent)
        copy->addStandardMembers();
    copy->m_parent = this;
    return copy;
}

bool CHIntent::adoptHIntent(const QString &name, CHIntent *record) {
    HSharedPtr owned(record);
    const int t = getMemberType(name);
    if (name.isEmpty() || !record || (t != 0 && t != typeHSharedPtr()))
        return false;
    record->m_parent = this;
    putMember(name, QVariant::fromValue(owned));
    return true;
}

bool CHIntent::adoptIntoHIntentList(const QString &name, CHIntent *record) {
    HSharedPtr owned(record);
    QVariant *v = findMember(name);
    if (!record || !v || v->userType() != typeHIntentList())
        return false;
    record->m_parent = this;
    HIntentList *list = reinterpret_cast<HIntentList *>(v->data());
    list->append(owned);
    return true;
}

bool CHIntent::setHIntentList(const QString &name, const HIntentList &value, bool reset) {
    if (name.isEmpty())
        return false;
    const int t = getMemberType(name);
    if (t != 0 && t != typeHIntentList())
        return false;
    HIntentList list;
    for (const HSharedPtr &e : value)
        if (e)
            list.append(cloneChild(e.data(), reset));
    putMember(name, QVariant::fromValue(list));
    return true;
}

bool CHIntent::appendToHIntentList(const QString &name, const CHIntent *record, bool reset) {
    if (!record)
        return false;
    QVariant *v = findMember(name);
    if (!v || v->userType() != typeHIntentList())
        return false;
    HIntentList list = v->value<HIntentList>();
    list.append(cloneChild(record, reset));
    *v = QVariant::fromValue(list);
    return true;
}

bool CHIntent::appendToHIntentList(const QString &name, const HSharedPtr &record, bool reset) {
    return appendToHIntentList(name, record.data(), reset);
}

int CHIntent::getListSize(const QString &name) const {
    const QVariant *v = findMember(name);
    if (!v)
        return -1;
    const int t = v->userType();
    if (t == QMetaType::QStringList)
        return v->toStringList().size();
    if (t == typeIntList())
        return v->value<IntList>().size();
    if (t == typeDoubleList())
        return v->value<DoubleList>().size();
    if (t == typeBoolList())
        return v->value<BoolList>().size();
    if (t == typeHIntentList())
        return v->value<HIntentList>().size();
    return -1;
}

bool CHIntent::removeListItem(const QString &name, int index) {
    QVariant *v = findMember(name);
    if (!v)
        return false;
    const int t = v->userType();
    auto drop = [&](auto list) {
        if (index < 0 || index >= list.size())
            return false;
        list.removeAt(index);
        *v = QVariant::fromValue(list);
        return true;
    };
    if (t == QMetaType::QStringList)
        return drop(v->toStringList());
    if (t == typeIntList())
        return drop(v->value<IntList>());
    if (t == typeDoubleList())
        return drop(v->value<DoubleList>());
    if (t == typeBoolList())
        return drop(v->value<BoolList>());
    if (t == typeHIntentList())
        return drop(v->value<HIntentList>());
    return false;
}

// Nested records -----------------------------------------------------------

HSharedPtr CHIntent::getHIntent(const QString &name, bool &ok) const {
    const QVariant *v = findMember(name);
    ok = v && v->userType() == typeHSharedPtr();
    return ok ? v->value<HSharedPtr>() : HSharedPtr();
}

bool CHIntent::setHIntentObject(const QString &name, const CHIntent *record, bool reset) {
    if (name.isEmpty() || !record)
        return false;
    const int t = getMemberType(name);
    if (t != 0 && t != typeHSharedPtr())
        return false;
    putMember(name, QVariant::fromValue(cloneChild(record, reset)));
    return true;
}

bool CHIntent::setHIntent(const QString &name, const HSharedPtr &record, bool reset) {
    return setHIntentObject(name, record.data(), reset);
}

HSharedPtr CHIntent::getHIntentByPath(const QStringList &path) const {
    if (path.isEmpty())
        return HSharedPtr();
    bool ok = false;
    HSharedPtr cur = getHIntent(path.first(), ok);
    for (int i = 1; cur && i < path.size(); ++i)
        cur = cur->getHIntent(path.at(i), ok);
    return cur;
}

void CHIntent::resetStandardMembersRecursive() {
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        const int t = it.value()->userType();
        if (t == typeHSharedPtr()) {
            HSharedPtr r = it.value()->value<HSharedPtr>();
            if (r)
                r->resetStandardMembersRecursive();
        } else if (t == typeHIntentList()) {
            for (const HSharedPtr &r : it.value()->value<HIntentList>())
                if (r)
                    r->resetStandardMembersRecursive();
        }
    }
    if (m_persistent)
        addStandardMembers();
}

bool CHIntent::convertToList(const QString &name) {
    const QVariant *v = findMember(name);
    if (!v)
        return false;
    const QVariant old = *v;
    const int t = old.userType();
    if (t == typeHSharedPtr()) {
        HSharedPtr r = old.value<HSharedPtr>();
        removeMember(name);
        HIntentList l;
        if (r)
            l.append(r);
        return setHIntentList(name, l, false);
    }
    QVariant list;
    if (t == QMetaType::Double)
        list = QVariant::fromValue(DoubleList{old.toDouble()});
    else if (t == QMetaType::QString)
        list = QVariant(QStringList{old.toString()});
    else if (t == QMetaType::LongLong)
        list = QVariant::fromValue(IntList{old.toLongLong()});
    else if (t == QMetaType::Bool)
        list = QVariant::fromValue(BoolList{old.toBool()});
    else
        return false;
    removeMember(name);
    m_members.insert(name, new QVariant(list));
    return true;
}

// Class registry -----------------------------------------------------------

bool CHIntent::isIdentifier(const QString &name) {
    // ^[A-Za-z_][A-Za-z0-9_]*$
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

bool CHIntent::registerClass(const QString &className, const HSharedPtr &prototype) {
    if (!g_registry) {
        g_registry = new QHash<QString, HSharedPtr>();
        typeHSharedPtr();
        typeHIntentList();
        typeIntList();
        typeDoubleList();
        typeBoolList();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }
    if (!prototype || !isIdentifier(className) || !isIdentifier(prototype->getClassName()))
        return false;
    for (const QString &m : prototype->getMemberNames())
        if (!isIdentifier(m))
            return false;
    if (g_registry->contains(className))
        return false;
    g_registry->insert(className, prototype);
    return true;
}

bool CHIntent::isClassRegistered(const QString &className) { return registryHas(className); }

HSharedPtr CHIntent::getPrototype(const QString &className) {
    return g_registry ? g_registry->value(className) : HSharedPtr();
}

CHIntent *CHIntent::createInstance(const QString &className, bool allowGeneric) {
    HSharedPtr p = getPrototype(className);
    if (p) {
        CHIntent *r = p->newInstance();
        r->setClassName(className);
        return r;
    }
    return allowGeneric ? new CHIntent(className) : nullptr;
}

QStringList CHIntent::registeredClasses() { return g_registry ? g_registry->keys() : QStringList(); }

void CHIntent::dumpRegisteredClasses() {
    if (!g_registry)
        return;
    for (auto it = g_registry->constBegin(); it != g_registry->constEnd(); ++it)
        qDebug().noquote() << it.key() << "=" << it.value()->getClassName();
}
