// Record transfer between stores: records read from a table whose schema is
// taken from the table itself, converted into a class's schema and inserted
// with their child records and link rows.
//
// Table, class and member names reach SQL text only when they are
// identifiers; every value is bound as a parameter.
#include "MigrationSequence.h"

#include "CGlobal.h"
#include "DBConnection.h"
#include "RecordClass.h"

#include <QDateTime>
#include <QLocale>

namespace {

const QString kSeparator = QStringLiteral("|$|");

// A record of no fixed class: the schema of a table and the rows read from it.
KAVRI_RECORD_CLASS(CSchemaRecord);

void tableMissing(const QString &table) {
    KAVRI_LOG(CLogger::Error, QStringLiteral("ERROR :: Table %1 does not exist.").arg(table));
}

QStringList splitColumn(const QString &text) {
    return text.isEmpty() ? QStringList() : text.split(kSeparator, Qt::KeepEmptyParts);
}

// Runs a prepared statement once; the rows, if any, are read by `row`.
template <typename F>
bool runRows(CDBStatement *statement, F row) {
    if (!statement->execute())
        return false;
    bool have = statement->columnCount() > 0;
    while (have) {
        row();
        have = statement->next();
    }
    return true;
}

// Prepares and runs one statement that returns no rows: 0 when it ran, 1
// when it did not prepare, 2 when it failed to run (the error is printed).
int runStatement(const DBConnectionPtr &connection, const QString &sql) {
    CDBStatement *s = connection->prepare(sql);
    if (!s)
        return 1;
    int rc = s->lastResult() == 0 ? 0 : 1;
    if (rc == 0 && !s->execute()) {
        s->printError(QString());
        rc = 2;
    }
    connection->releaseStatement(s);
    return rc;
}

} // namespace

CSchemaRecord::CSchemaRecord() { setClassName(QStringLiteral("CHIntent")); }

bool CMigrationSequence::beginOrCommit(const DBConnectionPtr &connection, bool begin) {
    return connection && runStatement(connection, begin ? QStringLiteral("BEGIN") : QStringLiteral("COMMIT")) == 0;
}

bool CMigrationSequence::rollback(const DBConnectionPtr &connection) {
    return connection && runStatement(connection, QStringLiteral("ROLLBACK")) == 0;
}

bool CMigrationSequence::executeSql(const DBConnectionPtr &connection, const QString &sql, bool rollbackOnFailure) {
    if (!connection || sql.isEmpty())
        return false;
    const int rc = runStatement(connection, sql);
    if (rc == 2 && rollbackOnFailure)
        rollback(connection);
    return rc == 0;
}

QString CMigrationSequence::memberColumnName(const CHIntent &record, const QString &member) const {
    const QString word = CHIntent::typeWord(record.getMemberType(member));
    return word.isEmpty() ? QString() : member + QStringLiteral("_h_") + word;
}

HSharedPtr CMigrationSequence::findSchema(const QString &className) const { return m_schemas.value(className); }

HSharedPtr CMigrationSequence::readTableSchema(const QString &table, const DBConnectionPtr &connection) {
    if (!connection || !CHIntent::isIdentifier(table)) {
        tableMissing(table);
        return HSharedPtr();
    }
    CDBStatement *s = connection->prepare(QStringLiteral("pragma table_info( %1 )").arg(table));
    if (!s || !s->execute() || s->columnCount() == 0) {
        if (s)
            connection->releaseStatement(s);
        tableMissing(table);
        return HSharedPtr();
    }
    HSharedPtr schema(new CSchemaRecord());
    int nameColumn = -1;
    for (int i = 0; i < s->columnCount(); ++i)
        if (s->columnName(i) == QLatin1String("name"))
            nameColumn = i;
    bool have = true;
    while (have) {
        bool ok = false;
        const QString column = s->getText(nameColumn, ok);
        const int cut = column.indexOf(QLatin1String("_h_"));
        const QString member = cut < 0 ? QString() : column.left(cut);
        const QString word = cut < 0 ? QString() : column.mid(cut + 3).toUpper();
        // A column whose member part is no identifier would carry its text
        // into the statements built from the schema: it is skipped.
        if (cut >= 0 && CHIntent::isIdentifier(member)) {
            const int type = CHIntent::typeFromWord(word);
            if (type == QMetaType::LongLong)
                schema->setLongLong(member, 0);
            else if (type == QMetaType::Double)
                schema->setDouble(member, 0.0);
            else if (type == QMetaType::Bool)
                schema->setBool(member, false);
            else if (type == QMetaType::QString)
                schema->setString(member, QString(""));
            else if (type == QMetaType::QStringList)
                schema->setStringList(member, QStringList());
            else if (type == m_typeRecord) {
                CHIntent empty;
                schema->setHIntentObject(member, &empty, true);
            } else if (type == m_typeRecordList)
                schema->setHIntentList(member, HIntentList(), true);
            else if (type == m_typeIntList)
                schema->setIntList(member, IntList());
            else if (type == m_typeDoubleList)
                schema->setDoubleList(member, DoubleList());
            else if (type == m_typeBoolList)
                schema->setBoolList(member, BoolList());
        }
        have = s->next();
    }
    connection->releaseStatement(s);
    return schema;
}

bool CMigrationSequence::bindMemberValue(CDBStatement *statement, int index, const CHIntent &record,
                                         const QString &member) {
    const QVariant *value = record.findMember(member);
    if (!statement || !value)
        return false;
    const int t = value->userType();
    auto text = [&](const QString &str) {
        const QByteArray b = str.toUtf8();
        return statement->bindText(index, b.constData(), b.size());
    };
    QStringList items;
    if (t == QMetaType::LongLong)
        return statement->bindInt64(index, value->toLongLong());
    if (t == QMetaType::Double)
        return statement->bindDouble(index, value->toDouble());
    if (t == QMetaType::Bool)
        return text(value->toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    if (t == QMetaType::QString)
        return text(value->toString());
    if (t == QMetaType::QStringList)
        return text(value->toStringList().join(kSeparator));
    if (t == m_typeIntList) {
        for (qlonglong x : value->value<IntList>())
            items << QStringLiteral("%1").arg(x);
        return text(items.join(kSeparator));
    }
    if (t == m_typeDoubleList) {
        for (double x : value->value<DoubleList>())
            items << QString::number(x, 'g');
        return text(items.join(kSeparator));
    }
    if (t == m_typeBoolList) {
        for (bool x : value->value<BoolList>())
            items << (x ? QStringLiteral("1") : QStringLiteral("0"));
        return text(items.join(kSeparator));
    }
    if (t == m_typeRecord) {
        const HSharedPtr child = value->value<HSharedPtr>();
        return text(child ? child->getClassName() : QString());
    }
    if (t == m_typeRecordList) {
        const HIntentList list = value->value<HIntentList>();
        return text(list.isEmpty() || !list.first() ? QString() : list.first()->getClassName());
    }
    return false;
}

int CMigrationSequence::insertRecord(const HSharedPtr &record, const DBConnectionPtr &connection, int attachableId,
                                     const QString &attachableType) {
    if (!record || !connection)
        return 0;
    const bool topLevel = attachableType.isEmpty();
    const QString className = record->getClassName();
    auto fail = [&]() {
        if (topLevel)
            rollback(connection);
        return 0;
    };
    if (topLevel && !beginOrCommit(connection, true))
        return 0;

    record->setLongLong(QStringLiteral("attachable_id"), attachableId);
    record->setString(QStringLiteral("attachable_type"), attachableType);
    const QString now =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
    record->setString(QStringLiteral("created_at"), now);
    record->setString(QStringLiteral("update_at"), now);

    const QStringList members = record->getMemberNames();
    bool named = CHIntent::isIdentifier(className);
    QString columns, values;
    for (const QString &m : members) {
        if (m == QLatin1String("h_id"))
            continue;
        named = named && CHIntent::isIdentifier(m);
        columns += memberColumnName(*record, m) + QLatin1Char(',');
        values += QStringLiteral(":%1,").arg(QString(m).remove(QLatin1Char('_')));
    }
    if (!named) {
        std::printf("%s Error :: names that are no identifiers are not stored\n", className.toUtf8().constData());
        return fail();
    }
    columns.chop(columns.endsWith(QLatin1Char(',')) ? 1 : 0);
    values.chop(values.endsWith(QLatin1Char(',')) ? 1 : 0);

    CDBStatement *s =
        connection->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES(%3);").arg(className, columns, values));
    if (!s)
        return fail();
    for (const QString &m : members) {
        const int index = s->parameterIndex(QLatin1Char(':') + QString(m).remove(QLatin1Char('_')));
        if (index != 0 && !bindMemberValue(s, index, *record, m)) {
            s->printError(className);
            connection->releaseStatement(s);
            return fail();
        }
    }
    if (!s->execute()) {
        s->printError(className);
        connection->releaseStatement(s);
        return fail();
    }
    connection->releaseStatement(s);

    s = connection->prepare(QStringLiteral("SELECT last_insert_rowid()"));
    if (!s || !s->execute()) {
        if (s) {
            s->printError(className);
            connection->releaseStatement(s);
        }
        return fail();
    }
    int newId = -1;
    if (s->columnCount() > 0) {
        bool ok = false;
        newId = s->getInt(0, ok);
        if (!ok) {
            s->printError(className);
            connection->releaseStatement(s);
            return fail();
        }
    }
    record->setLongLong(QStringLiteral("h_id"), newId);
    connection->releaseStatement(s);

    for (const QString &m : members) {
        bool ok = false;
        const int t = record->getMemberType(m);
        if (t == m_typeRecord) {
            if (!insertChildRecord(connection, record->getHIntent(m, ok), className, newId, m))
                return fail();
        } else if (t == m_typeRecordList) {
            for (const HSharedPtr &child : record->getHIntentList(m, ok))
                if (!insertChildRecord(connection, child, className, newId, m))
                    return fail();
        }
    }
    if (topLevel && !beginOrCommit(connection, false))
        return 0;
    return newId;
}

bool CMigrationSequence::insertChildRecord(const DBConnectionPtr &connection, const HSharedPtr &child,
                                           const QString &parentClass, int parentId, const QString &member) {
    bool ok = false;
    if (!child || child->getLongLong(QStringLiteral("h_id"), ok) != -1)
        return false;
    const int childId = insertRecord(child, connection, parentId, parentClass);
    if (childId <= 0)
        return false;
    if (!CHIntent::isIdentifier(parentClass))
        return false;
    CDBStatement *s = connection->prepare(
        QStringLiteral("INSERT INTO %1_polymorphic (parent_id,child_id,child_type,child_name) VALUES(?,?,?,?);")
            .arg(parentClass));
    if (!s)
        return false;
    const QByteArray type = child->getClassName().toUtf8(), name = member.toUtf8();
    const QByteArray parentText = QByteArray::number(parentId), childText = QByteArray::number(childId);
    bool good = s->lastResult() == 0 && s->bindText(1, parentText.constData(), parentText.size()) &&
                s->bindText(2, childText.constData(), childText.size()) &&
                s->bindText(3, type.constData(), type.size()) && s->bindText(4, name.constData(), name.size());
    if (good && !s->execute()) {
        s->printError(QString());
        good = false;
    }
    connection->releaseStatement(s);
    return good;
}

QList<int> CMigrationSequence::readRecordIds(const QString &table, const DBConnectionPtr &connection) {
    QList<int> ids;
    if (!connection || !CHIntent::isIdentifier(table)) {
        tableMissing(table);
        return ids;
    }
    CDBStatement *s = connection->prepare(QStringLiteral("select h_id_h_LONGLONG from %1").arg(table));
    if (!s)
        return ids;
    const bool ran = runRows(s, [&]() {
        bool ok = false;
        ids << s->getInt(0, ok);
    });
    connection->releaseStatement(s);
    if (!ran)
        tableMissing(table);
    return ids;
}

bool CMigrationSequence::loadRecordRow(const QString &table, const HSharedPtr &record,
                                       const DBConnectionPtr &connection, int rowId) {
    if (!connection || !record || !CHIntent::isIdentifier(table)) {
        tableMissing(table);
        return false;
    }
    const QString sql = rowId == -1
                            ? QStringLiteral("select * from %1").arg(table)
                            : QStringLiteral("select * from %1 where h_id_h_LONGLONG='%2'").arg(table).arg(rowId);
    CDBStatement *s = connection->prepare(sql);
    if (!s)
        return false;
    const bool ran = runRows(s, [&]() {
        for (int c = 0; c < s->columnCount(); ++c) {
            const QString column = s->columnName(c);
            const int cut = column.indexOf(QLatin1String("_h_"));
            if (cut < 0)
                continue;
            const QString member = column.left(cut), word = column.mid(cut + 3);
            if (!record->hasMember(member))
                continue;
            bool ok = false;
            const QString text = s->getText(c, ok);
            if (word == QLatin1String("LONGLONG")) {
                record->setLongLong(member, s->getInt64(c, ok));
            } else if (word == QLatin1String("DOUBLE")) {
                record->setDouble(member, s->getDouble(c, ok));
            } else if (word == QLatin1String("BOOL")) {
                record->setBool(member, text == QLatin1String("TRUE"));
            } else if (word == QLatin1String("STRING")) {
                record->setString(member, text);
            } else if (word == QLatin1String("STRINGLIST")) {
                record->setStringList(member, splitColumn(text));
            } else if (word == QLatin1String("INTLIST")) {
                IntList list;
                for (const QString &e : splitColumn(text))
                    list << e.toLongLong(&ok, 10);
                record->setIntList(member, list);
            } else if (word == QLatin1String("BOOLLIST")) {
                BoolList list;
                for (const QString &e : splitColumn(text))
                    list << (e.toLongLong(&ok, 10) != 0);
                record->setBoolList(member, list);
            } else if (word == QLatin1String("DOUBLELIST")) {
                DoubleList list;
                for (const QString &e : splitColumn(text))
                    list << e.toDouble(&ok);
                record->setDoubleList(member, list);
            } else if (word == QLatin1String("HINTENTLIST")) {
                record->setHIntentList(member, HIntentList(), true);
            }
        }
    });
    connection->releaseStatement(s);
    if (!ran) {
        tableMissing(table);
        return false;
    }
    return true;
}

bool CMigrationSequence::loadChildRecords(const QString &table, const HSharedPtr &record,
                                          const DBConnectionPtr &connection) {
    if (!connection || !record || !CHIntent::isIdentifier(table)) {
        tableMissing(table);
        return false;
    }
    bool ok = false;
    const qlonglong parentId = record->getLongLong(QStringLiteral("h_id"), ok);
    CDBStatement *s = connection->prepare(
        QStringLiteral("select * from %1_polymorphic where parent_id = '%2'").arg(table).arg(parentId));
    if (!s)
        return false;
    struct Link {
        int id;
        QString type, name;
    };
    QList<Link> links;
    const bool ran = runRows(s, [&]() {
        Link link{0, QString(), QString()};
        for (int c = 0; c < s->columnCount(); ++c) {
            const QString column = s->columnName(c);
            if (column == QLatin1String("child_id"))
                link.id = s->getInt(c, ok);
            else if (column == QLatin1String("child_type"))
                link.type = s->getText(c, ok);
            else if (column == QLatin1String("child_name"))
                link.name = s->getText(c, ok);
        }
        links << link;
    });
    connection->releaseStatement(s);
    if (!ran) {
        tableMissing(table);
        return false;
    }
    for (const Link &link : links) {
        const HSharedPtr schema = findSchema(link.type);
        if (!schema)
            continue;
        HSharedPtr child(schema->clone());
        loadRecordRow(link.type, child, connection, link.id);
        const int t = record->getMemberType(link.name);
        if (t == m_typeRecord)
            record->setHIntent(link.name, child, true);
        else if (t == m_typeRecordList)
            record->appendToHIntentList(link.name, child, true);
    }
    return true;
}

void CMigrationSequence::loadAllRecords(const QString &table, const HSharedPtr &schema,
                                        const DBConnectionPtr &connection, HIntentList &list) {
    if (!schema)
        return;
    for (int id : readRecordIds(table, connection)) {
        HSharedPtr record(schema->clone());
        if (loadRecordRow(table, record, connection, id)) {
            loadChildRecords(table, record, connection);
            list << record;
        }
    }
}

bool CMigrationSequence::readZuvDetailsRecords(HIntentList &list) {
    const QString className = QStringLiteral("CKavriZuvDetails");
    DBConnectionPtr connection = CDBConnectionPool::instance().getConnection();
    if (const HSharedPtr schema = readTableSchema(className, connection)) {
        schema->setClassName(className);
        loadAllRecords(className, schema, connection, list);
        m_schemas.insert(className, schema);
    }
    CDBConnectionPool::instance().releaseConnection(connection, true);
    return true;
}

HSharedPtr CMigrationSequence::convertRecord(const HSharedPtr &record, const DBConnectionPtr &connection) {
    if (!record)
        return HSharedPtr();
    const QString className = record->getClassName();
    HSharedPtr schema = findSchema(className);
    if (!schema) {
        schema = readTableSchema(className, connection);
        if (!schema)
            return HSharedPtr();
        schema->setClassName(className);
        m_schemas.insert(className, schema);
    }
    HSharedPtr result(schema->clone());
    result->enablePersistence();
    for (const QString &m : result->getMemberNames()) {
        const int t = result->getMemberType(m);
        if (!record->hasMember(m) || record->getMemberType(m) != t)
            continue;
        bool ok = false;
        if (t == QMetaType::LongLong) {
            result->setLongLong(m, static_cast<int>(record->getLongLong(m, ok)));
        } else if (t == m_typeRecord) {
            const HSharedPtr child = record->getHIntent(m, ok);
            if (!child)
                continue;
            const HSharedPtr converted = convertRecord(child, connection);
            if (!converted)
                return HSharedPtr();
            result->setHIntent(m, converted, true);
        } else if (t == m_typeRecordList) {
            HIntentList list;
            for (const HSharedPtr &e : record->getHIntentList(m, ok)) {
                const HSharedPtr converted = convertRecord(e, connection);
                if (!converted)
                    return HSharedPtr();
                list << converted;
            }
            result->setHIntentList(m, list, true);
        } else {
            const QVariant *v = record->findMember(m);
            if (t == QMetaType::Double)
                result->setDouble(m, v->toDouble());
            else if (t == QMetaType::Bool)
                result->setBool(m, v->toBool());
            else if (t == QMetaType::QString)
                result->setString(m, v->toString());
            else if (t == QMetaType::QStringList)
                result->setStringList(m, v->toStringList());
            else if (t == m_typeIntList)
                result->setIntList(m, v->value<IntList>());
            else if (t == m_typeDoubleList)
                result->setDoubleList(m, v->value<DoubleList>());
            else if (t == m_typeBoolList)
                result->setBoolList(m, v->value<BoolList>());
        }
    }
    return result;
}

bool CMigrationSequence::saveMigratedRecords() {
    DBConnectionPtr connection = CDBConnectionPool::instance().getConnection();
    for (const HSharedPtr &record : m_records) {
        const QString className = record ? record->getClassName() : QString();
        HSharedPtr converted = convertRecord(record, connection);
        int id = 0;
        if (converted) {
            converted->resetStandardMembersRecursive();
            id = insertRecord(converted, connection, -1, QString());
        }
        if (!converted || id == 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("ERROR :: to save data for %1").arg(className));
            return false;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully transfered and saved data for %1").arg(className));
    }
    return true;
}
