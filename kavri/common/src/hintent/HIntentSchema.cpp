/*
 * Maps record classes onto SQLite tables and runs the single SQL statements that the record code
 * shares. A column name joins the member name and a type word with "_h_", so updateTable can
 * compare a stored table with the current members by reading the column names alone. createTable
 * does this inside one transaction: it extends a table that exists, or creates it with its unique
 * index and a link table for nested records. Table and column names are spliced into the SQL as
 * text and therefore checked as identifiers, while values can travel as bound parameters.
 */
#include "HIntent.h"
#include "DBConnection.h"
#include "SqlSupport.h"

#include <cstdio>

// SQL helpers shared by the store -----------------------------------------

QString CSqlText::render() const {
    // Each question mark takes the next parameter in order, so "a=? AND b=?" with 5 and O'Neil
    // becomes a=5 AND b='O''Neil'. Once the parameters run out, further question marks are copied
    // unchanged.
    QString out;
    int p = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('?') && p < params.size()) {
            const QVariant &v = params.at(p++);
            if (v.userType() == QMetaType::LongLong || v.userType() == QMetaType::Int ||
                v.userType() == QMetaType::Double)
                out += v.toString();
            else
                out += sqlQuote(v.toString());
        } else {
            out += c;
        }
    }
    return out;
}

QString sqlQuote(const QString &value) {
    // Doubling is how SQL escapes a quote inside a literal: it's becomes 'it''s'. Without it the
    // literal would end early and the rest would be parsed as SQL.
    QString v = value;
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

bool bindParams(CDBStatement *s, const QVariantList &params) {
    // The list counts from 0 but statement parameters count from 1, hence i + 1. The first failed
    // bind ends the loop.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        bool good;
        switch (v.userType()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            good = s->bindInt64(i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            good = s->bindDouble(i + 1, v.toDouble());
            break;
        default: {
            // The named byte array keeps the buffer alive during the call, and its size counts
            // UTF-8 bytes, not characters. A bool also lands here and is sent as lower-case
            // "true", unlike the "TRUE" that bindValue writes.
            const QByteArray b = v.toString().toUtf8();
            good = s->bindText(i + 1, b.constData(), b.size());
        }
        }
        if (!good)
            return false;
    }
    return true;
}

CDBStatement *prepareBound(const DBConnectionPtr &c, const CSqlText &sql) {
    // A statement whose prepare left an error is returned unbound, so the caller can still print
    // that error and must release it. Null means there is nothing to release.
    CDBStatement *s = c->prepare(sql.text);
    if (s && s->lastResult() == 0)
        bindParams(s, sql.params);
    return s;
}

bool isTableClass(const QString &name) {
    // Class names that arrive from stored rows are checked here before they are spliced into a
    // table name. The prototype must exist, be persistent and have a name that is an identifier.
    HSharedPtr p = CHIntent::getPrototype(name);
    return p && p->isPersistent() && CHIntent::isIdentifier(name);
}

// Transactions and single statements ---------------------------------------

static bool runOne(const CHIntent &r, const DBConnectionPtr &c, const char *text) {
    // Serves the transaction statements, which have no parameters. The error is printed before the
    // release, while the statement is still held.
    if (!c)
        return false;
    CDBStatement *s = c->prepare(QString::fromLatin1(text));
    if (!s)
        return false;
    const bool good = s->execute();
    if (!good)
        s->printError(r.getClassName());
    c->releaseStatement(s);
    return good;
}

// Clearing the link fault at the start keeps a fault noted by earlier work on the same connection
// from rolling back this transaction: the writers test that flag just before they commit.
bool CHIntent::beginOrCommit(const DBConnectionPtr &connection, bool begin) const {
    // Writers take the write lock up front, so that a transaction that reads
    // first cannot be refused its write later on a changed WAL snapshot.
    if (begin && connection)
        connection->setLinkFault(false);
    return runOne(*this, connection, begin ? "BEGIN IMMEDIATE" : "COMMIT");
}

bool CHIntent::rollback(const DBConnectionPtr &connection) const { return runOne(*this, connection, "ROLLBACK"); }

// With rollbackOnFailure set, a statement that fails also ends the open transaction, so the caller
// just returns. Code that runs inside someone else's transaction passes false and leaves the
// rollback to its owner.
bool CHIntent::executeSql(const DBConnectionPtr &connection, const CSqlText &sql, bool rollbackOnFailure) const {
    if (!connection || sql.isEmpty())
        return false;
    CDBStatement *s = connection->prepare(sql.text);
    if (!s)
        return false;
    bool good = s->lastResult() == 0 && bindParams(s, sql.params);
    good = s->execute() && good;
    if (good) {
        connection->releaseStatement(s);
        return true;
    }
    s->printError(m_className);
    // The statement is given back before the rollback, so it is no longer in use when the
    // transaction ends.
    connection->releaseStatement(s);
    if (rollbackOnFailure)
        rollback(connection);
    return false;
}

// Columns ------------------------------------------------------------------

QString CHIntent::columnName(const QString &memberName, const QVariant *value) const {
    // Loops over the members pass the value along and save this lookup. The value's current type
    // picks the word: h_id holding a LongLong gives h_id_h_LONGLONG. An unknown member or a type
    // without a word gives an empty name.
    if (!value)
        value = findMember(memberName);
    if (!value)
        return QString();
    const QString word = typeWord(value->userType());
    if (word.isEmpty())
        return QString();
    return memberName + QLatin1String("_h_") + word;
}

QString CHIntent::sqlColumnType(const QString &memberName, const QVariant *value) const {
    if (!value)
        value = findMember(memberName);
    if (!value)
        return QString();
    const int t = value->userType();
    QString type;
    // As INTEGER PRIMARY KEY the h_id column is SQLite's row id, which is what last_insert_rowid()
    // reports after an insert. AUTOINCREMENT keeps the ids of deleted rows from being handed out
    // again.
    if (t == QMetaType::LongLong)
        type = memberName == QLatin1String("h_id") ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                   : QStringLiteral("INTEGER");
    else if (t == QMetaType::Bool)
        type = QStringLiteral("VARCHAR(6)");
    else if (t == QMetaType::Double)
        type = QStringLiteral("DOUBLE");
    else if (!typeWord(t).isEmpty())
        type = QStringLiteral("TEXT");
    else
        return QString();
    // SQLite treats NULLs in a unique index as different from each other, so nullable columns
    // would let duplicates in. updateTable also reads this flag back to tell which unique members
    // are already covered.
    if (m_uniqueMembers.contains(memberName))
        type += QLatin1String(" NOT NULL");
    return type;
}

// Tables -------------------------------------------------------------------

void CHIntent::createAllTables() {
    for (const QString &name : registeredClasses()) {
        HSharedPtr p = getPrototype(name);
        if (!p || !p->isPersistent())
            continue;
        // A class that fails is reported and the loop goes on, so one bad class does not keep the
        // others from getting their tables.
        if (!p->createTable())
            std::printf("Error creating table for class %s\n", p->getClassName().toUtf8().constData());
    }
}

bool CHIntent::membersAreIdentifiers() const {
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it)
        if (!isIdentifier(it.key()))
            return false;
    return true;
}

bool CHIntent::createTable() {
    // Class and member names become table and column names.
    if (!isIdentifier(m_className) || !membersAreIdentifiers())
        return false;
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    if (!c)
        return false;
    if (!beginOrCommit(c, true))
        return false;
    // The result is 0 for no table yet, 1 for a failed change and 2 for a table that has been
    // brought up to date.
    const int state = updateTable(c);
    if (state == 1) {
        rollback(c);
        return false;
    }
    if (state == 0) {
        const QString &C = m_className;
        QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (").arg(C);
        QStringList uniqueColumns;
        for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
            const QString col = columnName(it.key(), it.value());
            sql += col + QLatin1Char(' ') + sqlColumnType(it.key(), it.value()) + QLatin1Char(',');
            if (m_uniqueMembers.contains(it.key()))
                uniqueColumns.append(col);
        }
        if (sql.endsWith(QLatin1Char(',')))
            sql.chop(1);
        sql += QLatin1Char(')');
        if (!executeSql(c, sql, true))
            return false;
        // There is one index over all unique members together, so it is the combination that must
        // differ: with members a and b, the rows (1,2) and (1,3) can both exist.
        if (!uniqueColumns.isEmpty()) {
            const QString idx = QStringLiteral("CREATE UNIQUE INDEX %1_index ON %2 (").arg(C, C) +
                                uniqueColumns.join(QLatin1Char(',')) + QLatin1Char(')');
            if (!executeSql(c, idx, true))
                return false;
        }
        // The link table holds one row per nested record: the holder's id, the child's id, the
        // child's class and the member that holds it. The indexes match the lookups by holder, by
        // holder and member, and by holder and child.
        const QStringList more = {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           "parent_id INTEGER NOT NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,"
                           "child_name TEXT NOT NULL)")
                .arg(C),
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_index_ONE ON %1_polymorphic ( parent_id ,child_name)").arg(C),
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_index_TWO ON %1_polymorphic ( parent_id )").arg(C),
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS %1_index_THREE ON %1_polymorphic ( parent_id ,child_id,child_type)")
                .arg(C)};
        for (const QString &s : more)
            if (!executeSql(c, s, true))
                return false;
    }
    // State 2 comes straight here. SQLite runs schema changes inside transactions, so added
    // columns and a rebuilt index also take effect with this commit.
    if (!beginOrCommit(c, false))
        return false;
    CDBConnectionPool::instance().releaseConnection(c);
    return true;
}

int CHIntent::updateTable(const DBConnectionPtr &c) {
    const QString &C = m_className;
    CDBStatement *s = c->prepare(QStringLiteral("pragma table_info( %1 )").arg(C));
    if (!s)
        return 0;
    if (!s->execute()) {
        c->releaseStatement(s);
        return 0;
    }
    if (s->columnCount() == 0) {
        c->releaseStatement(s);
        return 0;
    }
    // Both lists start full and shrink as columns are read: what stays in missing needs a new
    // column, what stays in unique needs the index rebuilt.
    QStringList missing = getMemberNames();
    QStringList unique = m_uniqueMembers;
    QStringList notNullColumns;
    do {
        QString column;
        bool notNull = false;
        for (int i = 0; i < s->columnCount(); ++i) {
            bool ok = false;
            const QString n = s->columnName(i);
            if (n == QLatin1String("name"))
                column = s->getText(i, ok);
            else if (n == QLatin1String("notnull"))
                notNull = s->getInt(i, ok) != 0;
        }
        // h_id_h_LONGLONG is cut at position 4 into h_id and LONGLONG. In this do-while, continue
        // still evaluates s->next(), so a skipped column does not stall the loop.
        const int cut = column.indexOf(QLatin1String("_h_"));
        // A column without a type word belongs to no member.
        if (cut < 0)
            continue;
        const QString member = column.left(cut);
        const QString word = column.mid(cut + 3);
        // A changed member type is only reported; the column and its data stay as they are.
        if (missing.contains(member)) {
            missing.removeAll(member);
            if (typeFromWord(word) != getMemberType(member))
                std::printf("Error %s data mismatch for variable %s got %s type from table\n", C.toUtf8().constData(),
                            member.toUtf8().constData(), word.toUtf8().constData());
        }
        if (notNull) {
            unique.removeAll(member);
            notNullColumns.append(column);
        }
    } while (s->next());
    c->releaseStatement(s);
    // The default fills the rows already present, and SQLite demands a non-null one when a NOT
    // NULL column is added. A bool added this way reads back as false, because "0" is not "TRUE".
    for (const QString &m : missing) {
        const QString sql = QStringLiteral("ALTER TABLE ") + C + QStringLiteral(" ADD COLUMN ") + columnName(m) +
                            QLatin1Char(' ') + sqlColumnType(m) + QStringLiteral(" DEFAULT ") + QStringLiteral("0");
        if (!executeSql(c, sql, false))
            return 1;
    }
    if (!unique.isEmpty()) {
        if (!executeSql(c, QStringLiteral("DROP INDEX IF EXISTS %1_index").arg(C), false))
            return 1;
        QStringList cols;
        for (const QString &m : unique)
            cols.append(columnName(m));
        // The new index must also span the columns the dropped one covered: if a was unique and b
        // joins it, the index is built over b and a.
        cols += notNullColumns;
        const QString sql = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_index ON %2 (").arg(C, C) +
                            cols.join(QLatin1Char(',')) + QLatin1Char(')');
        if (!executeSql(c, sql, false))
            return 1;
    }
    return 2;
}

QStringList CHIntent::listTables() {
    QStringList out;
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    // The result includes the _polymorphic link tables and sqlite_sequence, which SQLite keeps for
    // AUTOINCREMENT and refuses to drop.
    CDBStatement *s = c->prepare(QStringLiteral("SELECT Name FROM sqlite_master WHERE type = '%1'").arg("table"));
    if (!s)
        return out;
    if (!s->execute()) {
        s->printError(QStringLiteral("sqlite_master"));
        c->releaseStatement(s);
        CDBConnectionPool::instance().releaseConnection(c);
        return out;
    }
    if (s->columnCount() > 0) {
        do {
            for (int i = 0; i < s->columnCount(); ++i) {
                bool ok = false;
                if (s->columnName(i).compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                    out.append(s->getText(i, ok));
            }
        } while (s->next());
    }
    c->releaseStatement(s);
    CDBConnectionPool::instance().releaseConnection(c);
    return out;
}

// Tables are dropped one by one without a common transaction, so those dropped before a failure
// stay dropped. A table that does not exist counts as a failure, and a class's link table goes
// only if it is listed too. An empty list gives true.
bool CHIntent::dropTables(const QStringList &tables) {
    bool all = true;
    for (const QString &t : tables) {
        // Only names that can be table names are sent; anything else fails.
        if (!isIdentifier(t)) {
            all = false;
            continue;
        }
        DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
        CDBStatement *s = c->prepare(QStringLiteral("DROP TABLE %1").arg(t));
        if (!s) {
            all = false;
            continue;
        }
        if (!s->execute()) {
            s->printError(t);
            all = false;
        }
        c->releaseStatement(s);
        CDBConnectionPool::instance().releaseConnection(c);
    }
    return all;
}

bool CHIntent::queryReturnsRow(const CSqlText &sql, bool &ok) {
    // A false return alone is ambiguous: ok separates a query that found nothing (true) from one
    // that could not run (false).
    ok = false;
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    CDBStatement *s = prepareBound(c, sql);
    if (!s)
        return false;
    if (!s->execute()) {
        s->printError(QString());
        c->releaseStatement(s);
        CDBConnectionPool::instance().releaseConnection(c);
        return false;
    }
    ok = true;
    const bool row = s->columnCount() > 0;
    c->releaseStatement(s);
    CDBConnectionPool::instance().releaseConnection(c);
    return row;
}
