#pragma once
// CHIntent: a record made of a class name and named, typed members. Records
// nest, turn into JSON and XML text, live in metadata files and map onto the
// tables of the SQLite store.
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace Json {
class Value;
}
class QXmlStreamReader;
class QXmlStreamWriter;
class CDBConnection;
class CDBStatement;
class CHIntent;

using HSharedPtr = QSharedPointer<CHIntent>;
using HIntentList = QList<HSharedPtr>;
using IntList = QList<qlonglong>;
using DoubleList = QList<double>;
using BoolList = QList<bool>;
using DBConnectionPtr = QSharedPointer<CDBConnection>;

Q_DECLARE_METATYPE(HSharedPtr)

// Child id -> "<child class>_h_<member name>" of the link rows of a record.
using ChildLinkMap = QMultiHash<int, QString>;

// An SQL text whose values are bound as parameters ("?" in order).
struct CSqlText {
    QString text;
    QVariantList params;

    CSqlText() = default;
    CSqlText(const QString &t) : text(t) {}
    CSqlText(const char *t) : text(QString::fromUtf8(t)) {}
    CSqlText(const QString &t, const QVariantList &p) : text(t), params(p) {}
    bool isEmpty() const { return text.isEmpty(); }
    // The text with every parameter written in as an SQL literal (for
    // diagnostics and comparisons; never sent to the database).
    QString render() const;
};

class CHIntent {
public:
    // Absent values of the getters.
    static constexpr qlonglong kAbsentLongLong = -3276890;
    static constexpr double kAbsentDouble = -65335.0;
    static constexpr qlonglong kAbsentIntListItem = -32768;

    CHIntent();
    explicit CHIntent(const QString &className);
    CHIntent(const CHIntent &other);
    CHIntent &operator=(const CHIntent &other) { return assign(other); }

    virtual CHIntent &assign(const CHIntent &other);
    virtual ~CHIntent();
    virtual CHIntent *clone() const;
    virtual CHIntent *newInstance() const;
    virtual int insert(int attachableId = -1, const QString &attachableType = QString());
    virtual int update(bool write = true);
    virtual bool remove();
    // Hooks; nothing calls them.
    virtual void beforeSave() {}
    virtual void afterSave() {}
    virtual void afterLoad() {}
    virtual bool validate() { return true; }
    virtual bool canRemove() { return true; }

    void copyFrom(const CHIntent &other);
    void clear();

    QString getClassName() const { return m_className; }
    void setClassName(const QString &name) { m_className = name; }
    CHIntent *getParent() const { return m_parent; }
    void setParent(CHIntent *parent) { m_parent = parent; }
    bool isPersistent() const { return m_persistent; }

    // Member table.
    bool hasMember(const QString &name) const;
    QVariant *findMember(const QString &name) const;
    int getMemberType(const QString &name) const;
    QStringList getMemberNames() const;
    bool removeMember(const QString &name);
    void addStandardMembers();
    void enablePersistence();
    void removeStandardMembers();
    bool addUniqueMember(const QString &name);
    QStringList getUniqueMembers() const { return m_uniqueMembers; }
    bool changeMemberType(const QString &name, int typeCode);
    static bool isStandardMember(const QString &name);

    // Scalars.
    qlonglong getLongLong(const QString &name, bool &ok) const;
    double getDouble(const QString &name, bool &ok) const;
    bool getBool(const QString &name, bool &ok) const;
    QString getString(const QString &name, bool &ok) const;
    QStringList getStringList(const QString &name, bool &ok) const;
    bool setLongLong(const QString &name, qlonglong value);
    bool setInt(const QString &name, int value) { return setLongLong(name, static_cast<qlonglong>(value)); }
    bool setDouble(const QString &name, double value);
    bool setBool(const QString &name, bool value);
    bool setString(const QString &name, const QString &value);
    bool setStringFromChars(const QString &name, const char *value);
    bool setStringFromStdString(const QString &name, const std::string &value);
    bool setStringList(const QString &name, const QStringList &value);

    // Nested records.
    HSharedPtr getHIntent(const QString &name, bool &ok) const;
    bool setHIntent(const QString &name, const HSharedPtr &record, bool reset);
    bool setHIntentObject(const QString &name, const CHIntent *record, bool reset);
    HSharedPtr getHIntentByPath(const QStringList &path) const;
    void resetStandardMembersRecursive();
    bool convertToList(const QString &name);

    // Lists.
    QString getStringListItem(const QString &name, int index, bool &ok) const;
    bool appendToStringList(const QString &name, const QString &value);
    IntList getIntList(const QString &name, bool &ok) const;
    bool setIntList(const QString &name, const IntList &value);
    qlonglong getIntListItem(const QString &name, int index, bool &ok) const;
    bool appendToIntList(const QString &name, qlonglong value);
    DoubleList getDoubleList(const QString &name, bool &ok) const;
    bool setDoubleList(const QString &name, const DoubleList &value);
    double getDoubleListItem(const QString &name, int index, bool &ok) const;
    bool appendToDoubleList(const QString &name, double value);
    BoolList getBoolList(const QString &name, bool &ok) const;
    bool setBoolList(const QString &name, const BoolList &value);
    bool getBoolListItem(const QString &name, int index, bool &ok) const;
    bool appendToBoolList(const QString &name, bool value);
    HIntentList getHIntentList(const QString &name, bool &ok) const;
    bool setHIntentList(const QString &name, const HIntentList &value, bool reset);
    HSharedPtr getHIntentListItem(const QString &name, int index, bool &ok) const;
    bool appendToHIntentList(const QString &name, const HSharedPtr &record, bool reset);
    bool appendToHIntentList(const QString &name, const CHIntent *record, bool reset);
    int getListSize(const QString &name) const;
    bool removeListItem(const QString &name, int index);

    // Value types.
    static int typeFromWord(const QString &word);
    static QString typeWord(int typeCode);
    static int typeHSharedPtr();
    static int typeHIntentList();
    static int typeIntList();
    static int typeDoubleList();
    static int typeBoolList();

    // Class registry. Names must be identifiers; others are refused.
    static bool registerClass(const QString &className, const HSharedPtr &prototype);
    static bool isClassRegistered(const QString &className);
    static HSharedPtr getPrototype(const QString &className);
    static CHIntent *createInstance(const QString &className, bool allowGeneric);
    static QStringList registeredClasses();
    static void dumpRegisteredClasses();
    static bool isIdentifier(const QString &name);

    // JSON forms and metadata files.
    QString toJson() const { return writeJson(); }
    QString writeJson() const;
    static HSharedPtr parseJson(const QString &text);
    static HSharedPtr fromJsonValue(const Json::Value &value);
    static HSharedPtr convertJsonObject(const Json::Value &value, const QString &className);
    static QString escapeJsonString(const QString &text);
    static QString metadataPath(const QString &className);
    // With `whole`, a file whose value does not parse to its end (cut short
    // or damaged inside it) gives no record either.
    static HSharedPtr loadMetadataFile(const QString &className, bool &ok, bool whole = false);
    // The record a metadata file holding `bytes` gives; null when none.
    static HSharedPtr recordFromMetadataBytes(const QByteArray &bytes, bool whole = false);
    static void writeMetadataFile(const HSharedPtr &record, const QString &className, bool &ok);
    static bool removeMetadataFile(const QString &className);
    // Why the file of `className` stands in the store but is not to be read
    // (no regular file, a file of another user or one others may change):
    // "The tool's file F is refused as ...". Empty when it may be read or is
    // missing; `error` then the system's reason it cannot be opened (ENOENT
    // when missing), 0 when it can.
    static QString metadataFileRefusal(const QString &className, int &error);
    // The store's folder and each file of the store standing in it, held to
    // the rules of the tool's folders and files before the store is used: the
    // refusal of the first that breaks them, else empty. A store file others
    // may read is made private to the tool.
    static QString storeRefusal();
    static QString numberText(double value);

    // Transactions and single statements on a connection.
    bool beginOrCommit(const DBConnectionPtr &connection, bool begin) const;
    bool rollback(const DBConnectionPtr &connection) const;
    bool executeSql(const DBConnectionPtr &connection, const CSqlText &sql, bool rollbackOnFailure) const;

    // Table schema.
    static void createAllTables();
    bool createTable();
    int updateTable(const DBConnectionPtr &connection);
    QString columnName(const QString &memberName, const QVariant *value = nullptr) const;
    QString sqlColumnType(const QString &memberName, const QVariant *value = nullptr) const;
    static QStringList listTables();
    static bool dropTables(const QStringList &tables);
    static bool queryReturnsRow(const CSqlText &sql, bool &ok);

    // Writing and reloading.
    bool checkRegistration() const;
    int insertRows(const DBConnectionPtr &connection, int attachableId, const QString &attachableType);
    bool linkChild(const DBConnectionPtr &connection, const HSharedPtr &child, const QString &holderClass, int holderId,
                   const QString &memberName);
    int updateRows(const DBConnectionPtr &connection, bool write, bool ownTransaction);
    bool deleteRows(const DBConnectionPtr &connection, bool ownTransaction);
    ChildLinkMap childLinks(const DBConnectionPtr &connection, const QString &memberName, const QString &className,
                            int holderId) const;
    bool deleteLinkedChild(const DBConnectionPtr &connection, int childId, const QString &childClass,
                           const QString &childMember, int holderId, const QString &holderClass) const;
    bool bindValue(const QString &memberName, int index, CDBStatement *statement, const QVariant &value) const;
    static bool decodeColumn(CHIntent &record, const QString &member, int type, CDBStatement *statement, int column);

    // Reading and deleting by selection.
    static QString buildOrderByClause(const HSharedPtr &prototype, const QString &member, bool ascending);
    static CSqlText buildFindByMemberSql(const HSharedPtr &prototype, const QString &member, const QString &value,
                                         int offset, int limit, const QString &orderMember, bool ascending,
                                         bool withAttachable);
    static CSqlText buildFindByMembersSql(const HSharedPtr &prototype, const QStringList &members,
                                          const QStringList &values, int offset, int limit, const QString &orderMember,
                                          bool ascending, bool withAttachable);
    static CSqlText buildFindByConditionSql(const HSharedPtr &prototype, const QString &condition, int offset,
                                            int limit, const QString &orderMember, bool ascending);
    static HSharedPtr loadObjectBySql(const HSharedPtr &record, const CSqlText &sql, bool &ok);
    static HSharedPtr loadStoredObject(const QString &className, bool &ok, const QString &member, const QString &value);
    static HSharedPtr loadStoredObjectByMembers(const QString &className, bool &ok, const QStringList &members,
                                                const QStringList &values);
    static HSharedPtr loadStoredObjectWhere(const QString &className, bool &ok, const QString &condition);
    static HIntentList loadObjectsBySql(const CSqlText &sql, const QString &className, bool &ok);
    static HIntentList loadStoredObjects(const QString &className, bool &ok, const QString &member,
                                         const QString &value, int offset = 0, int limit = -1,
                                         const QString &orderMember = QString(), bool ascending = true);
    static HIntentList loadStoredObjectsByMembers(const QString &className, bool &ok, const QStringList &members,
                                                  const QStringList &values, int offset = 0, int limit = -1,
                                                  const QString &orderMember = QString(), bool ascending = true);
    static HIntentList loadStoredObjectsWhere(const QString &className, bool &ok, const QString &condition,
                                              int offset = 0, int limit = -1, const QString &orderMember = QString(),
                                              bool ascending = true);
    static HIntentList loadAllStoredObjects(const QString &className, bool &ok, int offset = 0, int limit = -1,
                                            const QString &orderMember = QString(), bool ascending = true);
    static HSharedPtr loadFirst(const QString &className, bool &ok);
    static int count(const QString &className);
    static bool exists(const QString &className, bool &ok, const QString &member, const QString &value);
    static bool existsByMembers(const QString &className, bool &ok, const QStringList &members,
                                const QStringList &values);
    bool deleteSelectedRows(const DBConnectionPtr &connection, const CSqlText &sql);
    static bool removeSelected(const HSharedPtr &record, const CSqlText &sql);
    static bool removeWhere(const QString &className, const QString &member, const QString &value);
    static bool removeMatching(const QString &className, const QStringList &members, const QStringList &values);
    static bool removeAll(const QString &className);

    // Condition names across classes and the general query.
    static QString qualifiedColumnName(const QString &name);
    static bool qualifiedMemberNames(const QString &className, QStringList &names);
    // `items` and `groupBy` are rewritten in place (class-wide items expanded,
    // the group-by member qualified).
    static HIntentList query(QStringList &items, bool &ok, const QString &condition, QString &groupBy,
                             bool distinct = false, int offset = 0, int limit = -1);
    static HIntentList query(QStringList &items, bool &ok, const QString &condition = QString());

    // XML forms.
    static QString toXml(const HSharedPtr &record, bool simpleForm);
    void writeXmlElement(QXmlStreamWriter &writer, const QString &tag) const;
    void writeXmlAttributes(QXmlStreamWriter &writer) const;
    void writeTypedXml(QXmlStreamWriter &writer) const;
    static HSharedPtr parseXmlFile(const QString &path);
    static HSharedPtr parseXml(const QString &text);
    static HSharedPtr parseTypedXml(const QString &text);
    static HSharedPtr parseXmlIntoClasses(const QString &text);
    static HSharedPtr readXmlDocument(QXmlStreamReader &reader, bool simpleForm);
    static HSharedPtr readXmlElement(QXmlStreamReader &reader, QString tag, const HSharedPtr &parent, bool &error,
                                     int depth = 0);
    static HSharedPtr readTypedXml(QXmlStreamReader &reader, QString tag, bool &error, int depth = 0);
    static void readTypedXmlList(QXmlStreamReader &reader, const QString &typeWord, const QString &endTag,
                                 const QString &memberName, const HSharedPtr &record, bool &error, int depth = 0);
    static HSharedPtr readXmlIntoClasses(QXmlStreamReader &reader, QString tag, const HSharedPtr &parent, bool &error,
                                         int depth = 0);
    bool copyMembersTo(const HSharedPtr &target, const QStringList &excluded) const;
    static bool copyMembers(const HSharedPtr &source, const HSharedPtr &target, const QStringList &excluded);

    // Deepest nesting the text readers accept.
    static constexpr int kMaxNesting = 200;

protected:
    // Stores `value` under `name` (replacing any cell of that name).
    void putMember(const QString &name, const QVariant &value);
    int id32(bool &ok) const;

private:
    bool setScalar(const QString &name, const QVariant &value, int type);
    template <typename L>
    L getList(const QString &name, int type, bool &ok) const;
    template <typename L>
    bool setList(const QString &name, int type, const L &value);
    HSharedPtr cloneChild(const CHIntent *record, bool reset);
    // Take a freshly made record as nested member without copying it (as the
    // setters with the reset option false would store its copy).
    bool adoptHIntent(const QString &name, CHIntent *record);
    bool adoptIntoHIntentList(const QString &name, CHIntent *record);
    QString writeJsonMember(const QString &name, const QVariant &value) const;
    bool membersAreIdentifiers() const;
    // Deletes the stored records the entries name. With `stopAtFailure` the
    // first failure ends the walk; otherwise every entry is tried.
    bool deleteLinkEntries(const DBConnectionPtr &connection, const ChildLinkMap &links, int id,
                           bool stopAtFailure) const;

    QHash<QString, QVariant *> m_members;
    CHIntent *m_parent = nullptr;
    QString m_className;
    bool m_persistent = false;
    QStringList m_uniqueMembers;
};

class CHIntentInheritor : public CHIntent {
public:
    CHIntentInheritor() = default;
    explicit CHIntentInheritor(const QString &className) : CHIntent(className) {}
    CHIntentInheritor(const CHIntent &other) : CHIntent(other) {}
    ~CHIntentInheritor() override = default;
    CHIntent *clone() const override = 0;
    CHIntent *newInstance() const override = 0;

    int getInt(const QString &name, bool &ok) const { return static_cast<int>(getLongLong(name, ok)); }
    qlonglong getLongLongValue(const QString &name, bool &ok) const { return getLongLong(name, ok); }
    template <typename T>
    QSharedPointer<T> getHIntentAs(const QString &name, bool &ok) const {
        return getHIntent(name, ok).template staticCast<T>();
    }
    template <typename T>
    QSharedPointer<T> getHIntentListItemAs(const QString &name, int index, bool &ok) const {
        return getHIntentListItem(name, index, ok).template staticCast<T>();
    }
};
