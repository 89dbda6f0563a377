#include "ConditionParser.h"
#include "DBConnection.h"
#include "HIntent.h"
#include "SqlSupport.h"

#include <QVector>

namespace {

QString limitClause(int offset, int limit) {
    if (offset != 0)
        return QStringLiteral(" LIMIT %1 , %2").arg(offset).arg(limit);
    return QStringLiteral(" LIMIT %1 ").arg(limit);
}

CDBConnectionPool &pool() { return CDBConnectionPool::instance(); }

} // namespace

// Selection texts ----------------------------------------------------------------

QString CHIntent::buildOrderByClause(const HSharedPtr &prototype, const QString &member, bool ascending) {
    if (!prototype)
        return QString();
    QString m = member.isEmpty() ? QStringLiteral("h_id") : member;
    if (!prototype->hasMember(m))
        m = QStringLiteral("h_id");
    return QStringLiteral(" ORDER BY %1 %2")
        .arg(prototype->columnName(m), ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
}

CSqlText CHIntent::buildFindByMemberSql(const HSharedPtr &prototype, const QString &member, const QString &value,
                                        int offset, int limit, const QString &orderMember, bool ascending,
                                        bool withAttachable) {
    if (!prototype || !prototype->hasMember(member))
        return CSqlText();
    const QString head = withAttachable ? QStringLiteral("SELECT h_id_h_LONGLONG,attachable_type_h_STRING,"
                                                         "attachable_id_h_LONGLONG FROM %1 WHERE %2=?")
                                        : QStringLiteral("SELECT h_id_h_LONGLONG FROM %1 WHERE %2=?");
    QString text = head.arg(prototype->getClassName(), prototype->columnName(member));
    text += buildOrderByClause(prototype, orderMember, ascending) + limitClause(offset, limit);
    return CSqlText(text, {QVariant(value)});
}

CSqlText CHIntent::buildFindByMembersSql(const HSharedPtr &prototype, const QStringList &members,
                                         const QStringList &values, int offset, int limit, const QString &orderMember,
                                         bool ascending, bool withAttachable) {
    if (!prototype || members.isEmpty() || values.isEmpty() || values.size() != members.size())
        return CSqlText();
    QString text = withAttachable ? QStringLiteral("SELECT h_id_h_LONGLONG,attachable_type_h_STRING,"
                                                   "attachable_id_h_LONGLONG FROM ")
                                  : QStringLiteral("SELECT h_id_h_LONGLONG FROM ");
    text += prototype->getClassName() + QStringLiteral(" WHERE ");
    QStringList pieces;
    QVariantList params;
    for (int i = 0; i < members.size(); ++i) {
        if (!prototype->hasMember(members.at(i)) || values.at(i).isEmpty())
            continue;
        pieces.append(QStringLiteral(" %1=? ").arg(prototype->columnName(members.at(i))));
        params.append(QVariant(values.at(i)));
    }
    // Nothing to compare: no selection, as for a member the class lacks.
    if (pieces.isEmpty())
        return CSqlText();
    text += pieces.join(QStringLiteral(" AND "));
    text += buildOrderByClause(prototype, orderMember, ascending) + limitClause(offset, limit);
    return CSqlText(text, params);
}

CSqlText CHIntent::buildFindByConditionSql(const HSharedPtr &prototype, const QString &condition, int offset, int limit,
                                           const QString &orderMember, bool ascending) {
    if (!prototype)
        return CSqlText();
    CSqlText where;
    if (!translateCondition(*prototype, condition, where))
        return CSqlText();
    const QString text = QStringLiteral("SELECT h_id_h_LONGLONG FROM ") + prototype->getClassName() +
                         QStringLiteral(" WHERE ") + where.text +
                         buildOrderByClause(prototype, orderMember, ascending) + limitClause(offset, limit);
    return CSqlText(text, where.params);
}

// Loads ----------------------------------------------------------------------------

HSharedPtr CHIntent::loadObjectBySql(const HSharedPtr &record, const CSqlText &sql, bool &ok) {
    ok = false;
    if (!record || sql.isEmpty())
        return HSharedPtr();
    DBConnectionPtr c = pool().getConnection();
    CDBStatement *s = prepareBound(c, sql);
    if (!s)
        return HSharedPtr();
    if (!s->execute()) {
        s->printError(QString());
        c->releaseStatement(s);
        pool().releaseConnection(c);
        return HSharedPtr();
    }
    ok = true;
    HSharedPtr result;
    if (s->columnCount() > 0) {
        bool iok = false;
        const int id = s->getInt(0, iok);
        c->releaseStatement(s);
        record->setInt(QStringLiteral("h_id"), id);
        record->updateRows(c, false, false);
        result = record;
    } else {
        c->releaseStatement(s);
    }
    pool().releaseConnection(c);
    return result;
}

HIntentList CHIntent::loadObjectsBySql(const CSqlText &sql, const QString &className, bool &ok) {
    ok = false;
    HIntentList out;
    if (sql.isEmpty())
        return out;
    DBConnectionPtr c = pool().getConnection();
    CDBStatement *s = prepareBound(c, sql);
    if (!s)
        return out;
    if (!s->execute()) {
        s->printError(QString());
        c->releaseStatement(s);
        pool().releaseConnection(c);
        return out;
    }
    ok = true;
    QVector<int> ids;
    if (s->columnCount() > 0) {
        do {
            if (s->columnCount() < 1)
                continue;
            bool iok = false;
            ids.append(s->getInt(0, iok));
        } while (s->next());
    }
    c->releaseStatement(s);
    for (int id : ids) {
        HSharedPtr r(createInstance(className, false));
        if (!r)
            continue;
        r->setInt(QStringLiteral("h_id"), id);
        r->updateRows(c, false, false);
        out.append(r);
    }
    pool().releaseConnection(c);
    return out;
}

HSharedPtr CHIntent::loadStoredObject(const QString &className, bool &ok, const QString &member, const QString &value) {
    ok = false;
    if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty())
        return HSharedPtr();
    HSharedPtr r(createInstance(className, false));
    const CSqlText sql = buildFindByMemberSql(r, member, value, 0, 1, QStringLiteral("h_id"), true, false);
    if (!r || sql.isEmpty())
        return HSharedPtr();
    return loadObjectBySql(r, sql, ok);
}

HSharedPtr CHIntent::loadStoredObjectByMembers(const QString &className, bool &ok, const QStringList &members,
                                               const QStringList &values) {
    ok = false;
    if (!isClassRegistered(className) || members.isEmpty() || values.isEmpty())
        return HSharedPtr();
    HSharedPtr r(createInstance(className, false));
    const CSqlText sql = buildFindByMembersSql(r, members, values, 0, 1, QStringLiteral("h_id"), true, false);
    if (!r || sql.isEmpty())
        return HSharedPtr();
    return loadObjectBySql(r, sql, ok);
}

HSharedPtr CHIntent::loadStoredObjectWhere(const QString &className, bool &ok, const QString &condition) {
    ok = false;
    if (!isClassRegistered(className) || condition.isEmpty())
        return HSharedPtr();
    HSharedPtr r(createInstance(className, false));
    const CSqlText sql = buildFindByConditionSql(r, condition, 0, 1, QStringLiteral("h_id"), true);
    if (!r || sql.isEmpty())
        return HSharedPtr();
    return loadObjectBySql(r, sql, ok);
}

HIntentList CHIntent::loadStoredObjects(const QString &className, bool &ok, const QString &member, const QString &value,
                                        int offset, int limit, const QString &orderMember, bool ascending) {
    ok = false;
    if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty())
        return HIntentList();
    const CSqlText sql =
        buildFindByMemberSql(getPrototype(className), member, value, offset, limit, orderMember, ascending, false);
    return sql.isEmpty() ? HIntentList() : loadObjectsBySql(sql, className, ok);
}

HIntentList CHIntent::loadStoredObjectsByMembers(const QString &className, bool &ok, const QStringList &members,
                                                 const QStringList &values, int offset, int limit,
                                                 const QString &orderMember, bool ascending) {
    ok = false;
    if (!isClassRegistered(className) || members.isEmpty() || values.isEmpty())
        return HIntentList();
    const CSqlText sql =
        buildFindByMembersSql(getPrototype(className), members, values, offset, limit, orderMember, ascending, false);
    return sql.isEmpty() ? HIntentList() : loadObjectsBySql(sql, className, ok);
}

HIntentList CHIntent::loadStoredObjectsWhere(const QString &className, bool &ok, const QString &condition, int offset,
                                             int limit, const QString &orderMember, bool ascending) {
    ok = false;
    if (!isClassRegistered(className) || condition.isEmpty())
        return HIntentList();
    const CSqlText sql =
        buildFindByConditionSql(getPrototype(className), condition, offset, limit, orderMember, ascending);
    return sql.isEmpty() ? HIntentList() : loadObjectsBySql(sql, className, ok);
}

HIntentList CHIntent::loadAllStoredObjects(const QString &className, bool &ok, int offset, int limit,
                                           const QString &orderMember, bool ascending) {
    ok = false;
    HSharedPtr p = getPrototype(className);
    if (!p)
        return HIntentList();
    const QString order = buildOrderByClause(p, orderMember, ascending);
    const QString text =
        offset != 0 ? QStringLiteral("SELECT h_id_h_LONGLONG FROM %1 %2 LIMIT %3, %4")
                          .arg(className, order)
                          .arg(offset)
                          .arg(limit)
                    : QStringLiteral("SELECT h_id_h_LONGLONG FROM %1 %2 LIMIT %3").arg(className, order).arg(limit);
    return loadObjectsBySql(text, className, ok);
}

HSharedPtr CHIntent::loadFirst(const QString &className, bool &ok) {
    const HIntentList all = loadAllStoredObjects(className, ok, 0, 9999, QStringLiteral("h_id"), true);
    return all.isEmpty() ? HSharedPtr() : all.first();
}

// Counting and testing -----------------------------------------------------------

int CHIntent::count(const QString &className) {
    if (className.isEmpty() || !getPrototype(className))
        return -1;
    DBConnectionPtr c = pool().getConnection();
    CDBStatement *s = c->prepare(QStringLiteral("SELECT Count(*) FROM %1").arg(className));
    if (!s)
        return -1;
    int result = -1;
    if (!s->execute()) {
        s->printError(QString());
    } else if (s->columnCount() == 1) {
        bool ok = false;
        result = s->getInt(0, ok);
    }
    c->releaseStatement(s);
    pool().releaseConnection(c);
    return result;
}

bool CHIntent::exists(const QString &className, bool &ok, const QString &member, const QString &value) {
    ok = false;
    HSharedPtr p = getPrototype(className);
    if (!p || member.isEmpty() || value.isEmpty())
        return false;
    const CSqlText sql = buildFindByMemberSql(p, member, value, 0, 1, QStringLiteral("h_id"), true, false);
    return sql.isEmpty() ? false : queryReturnsRow(sql, ok);
}

bool CHIntent::existsByMembers(const QString &className, bool &ok, const QStringList &members,
                               const QStringList &values) {
    ok = false;
    HSharedPtr p = getPrototype(className);
    if (!p || members.isEmpty() || values.isEmpty())
        return false;
    const CSqlText sql = buildFindByMembersSql(p, members, values, 0, 1, QStringLiteral("h_id"), true, false);
    return sql.isEmpty() ? false : queryReturnsRow(sql, ok);
}

// Deleting by selection --------------------------------------------------------------

bool CHIntent::deleteSelectedRows(const DBConnectionPtr &c, const CSqlText &sql) {
    if (!isTableClass(m_className))
        return false;
    CDBStatement *s = prepareBound(c, sql);
    if (!s)
        return false;
    if (!s->execute()) {
        s->printError(QString());
        c->releaseStatement(s);
        return false;
    }
    struct Row {
        int id = 0;
        int attachableId = -1;
        QString attachableType;
    };
    QVector<Row> rows;
    if (s->columnCount() > 0) {
        do {
            Row row;
            for (int i = 0; i < s->columnCount(); ++i) {
                bool ok = false;
                const QString n = s->columnName(i);
                if (n.contains(QLatin1String("h_id")))
                    row.id = s->getInt(i, ok);
                else if (n.contains(QLatin1String("attachable_id")))
                    row.attachableId = s->getInt(i, ok);
                else if (n.contains(QLatin1String("attachable_type")))
                    row.attachableType = s->getText(i, ok);
            }
            rows.append(row);
        } while (s->next());
    }
    c->releaseStatement(s);
    if (rows.isEmpty())
        return false;
    if (!beginOrCommit(c, true))
        return false;
    auto fail = [&]() {
        rollback(c);
        return false;
    };
    for (const Row &row : qAsConst(rows)) {
        if (row.id <= 0)
            continue;
        const ChildLinkMap links = childLinks(c, QString(), m_className, row.id);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
            QString type, name;
            splitLink(it.value(), type, name);
            if (!deleteLinkedChild(c, it.key(), type, name, row.id, m_className))
                return fail();
        }
        const QVariant id(static_cast<qlonglong>(row.id));
        if (!row.attachableType.isEmpty() && row.attachableId != -1) {
            if (!isTableClass(row.attachableType)) {
                c->setLinkFault(true);
                return fail();
            }
            const CSqlText unlink(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=? AND child_id=? AND "
                                                 "child_type=?")
                                      .arg(row.attachableType),
                                  {QVariant(static_cast<qlonglong>(row.attachableId)), id, QVariant(m_className)});
            if (!executeSql(c, unlink, true))
                return false;
        }
        if (!executeSql(c,
                        CSqlText(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=?").arg(m_className), {id}),
                        true))
            return false;
        if (!executeSql(c, CSqlText(QStringLiteral("DELETE FROM %1 WHERE h_id_h_LONGLONG=?").arg(m_className), {id}),
                        true))
            return false;
    }
    if (c->linkFault())
        return fail();
    return beginOrCommit(c, false);
}

bool CHIntent::removeSelected(const HSharedPtr &record, const CSqlText &sql) {
    if (!record || sql.isEmpty())
        return false;
    DBConnectionPtr c = pool().getConnection();
    if (!c || !c->isOpen())
        return false;
    const bool result = record->deleteSelectedRows(c, sql);
    pool().releaseConnection(c);
    return result;
}

bool CHIntent::removeWhere(const QString &className, const QString &member, const QString &value) {
    HSharedPtr p = getPrototype(className);
    if (!p)
        return false;
    return removeSelected(p, buildFindByMemberSql(p, member, value, 0, 9999, QStringLiteral("h_id"), true, true));
}

bool CHIntent::removeMatching(const QString &className, const QStringList &members, const QStringList &values) {
    HSharedPtr p = getPrototype(className);
    if (!p)
        return false;
    return removeSelected(p, buildFindByMembersSql(p, members, values, 0, 9999, QStringLiteral("h_id"), true, true));
}

bool CHIntent::removeAll(const QString &className) {
    HSharedPtr p = getPrototype(className);
    if (!p)
        return false;
    return removeSelected(p, QStringLiteral("SELECT h_id_h_LONGLONG FROM %1").arg(className));
}
