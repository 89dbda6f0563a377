#include "ConditionParser.h"
#include "DBConnection.h"
#include "HIntent.h"
#include "SqlSupport.h"

#include <QMap>

namespace {

const QString kPlaceholder = QStringLiteral("<otherclassesincondition>");

// "<alias>_h_<TYPE>[_orig_<member>]": the split that leaves a type word.
bool splitResultName(const QString &rest, QString &member, QString &word, QString &orig) {
    int from = 0;
    for (;;) {
        const int at = rest.indexOf(QLatin1String("_h_"), from);
        if (at < 0)
            return false;
        QString tail = rest.mid(at + 3);
        QString o;
        const int cut = tail.indexOf(QLatin1String("_orig_"));
        if (cut >= 0) {
            o = tail.mid(cut + 6);
            tail = tail.left(cut);
        }
        if (CHIntent::typeFromWord(tail) != 0) {
            member = rest.left(at);
            word = tail;
            orig = o;
            return true;
        }
        from = at + 1;
    }
}

struct Nested {
    QString member;
    QString cls;
    QString orig;
};

} // namespace

HIntentList CHIntent::query(QStringList &items, bool &ok, const QString &condition) {
    QString groupBy;
    return query(items, ok, condition, groupBy);
}

HIntentList CHIntent::query(QStringList &items, bool &ok, const QString &condition, QString &groupBy, bool distinct,
                            int offset, int limit) {
    ok = false;
    HIntentList result;
    if (items.isEmpty())
        return result;
    QString parsed;
    if (!condition.isEmpty()) {
        parsed = CConditionParser(condition).parse();
        if (parsed.isEmpty())
            return result;
    }

    // Class-wide items stand for every member of their class.
    for (int i = 0; i < items.size();) {
        items[i].remove(QLatin1Char(' '));
        const QString &item = items.at(i);
        if (!item.contains(QLatin1Char('.')))
            return result;
        const QString head = item.contains(QLatin1Char('(')) && item.contains(QLatin1Char(')'))
                                 ? item.section(QLatin1Char('('), 0, 0)
                                 : item;
        const QStringList pieces = head.split(QLatin1Char('.'));
        if (pieces.size() > 1 && pieces.at(1).trimmed() == QLatin1String("*")) {
            const QString cls = pieces.at(0).trimmed();
            items.removeAt(i);
            if (!qualifiedMemberNames(cls, items))
                return result;
            i = 0;
            continue;
        }
        ++i;
    }

    QMap<QString, int> seen;
    QStringList idColumns;
    QString sql = QStringLiteral("SELECT ");
    if (distinct)
        sql += QStringLiteral("DISTINCT ");
    for (QString item : items) {
        item.remove(QLatin1Char(' '));
        if (!item.contains(QLatin1Char('.')))
            return result;
        QString column, alias;
        if (item.contains(QLatin1Char('(')) && item.contains(QLatin1Char(')'))) {
            item.remove(QLatin1Char(')'));
            alias = item.section(QLatin1Char('('), 1, 1);
            column = qualifiedColumnName(item.section(QLatin1Char('('), 0, 0));
        } else {
            column = qualifiedColumnName(item);
            alias = item.section(QLatin1Char('.'), 1, 1);
        }
        // The alias becomes part of a result column name in the statement.
        if (column.isEmpty() || alias.isEmpty() || !isIdentifier(alias))
            return result;
        const QString cls = column.section(QLatin1Char('.'), 0, 0);
        const QString field = column.section(QLatin1Char('.'), 1);
        QString member, word;
        splitTyped(field, member, word);
        if (word.contains(QLatin1String("HINTENT")))
            word += QLatin1String("_orig_") + member;
        sql += column + QLatin1String(" AS ") + cls + QLatin1String("___") + alias + QLatin1String("_h_") + word +
               QLatin1Char(',');
        if (!seen.contains(cls)) {
            seen.insert(cls, 0);
            idColumns.append(cls + QLatin1String(".h_id_h_LONGLONG"));
        }
        if (field.contains(QLatin1String("h_id_h_LONGLONG")))
            idColumns.removeAll(column);
    }
    for (const QString &id : qAsConst(idColumns)) {
        QString as = id;
        as.replace(QLatin1Char('.'), QLatin1String("___"));
        sql += id + QLatin1String(" AS ") + as + QLatin1Char(',');
    }
    if (sql.endsWith(QLatin1Char(',')))
        sql.chop(1);
    sql += QLatin1String(" FROM ") + seen.keys().join(QLatin1Char(',')) + kPlaceholder;

    QVariantList params;
    if (!parsed.isEmpty()) {
        CSqlText where;
        QStringList further;
        if (!translateConditionAcross(parsed, seen.keys(), where, further))
            return result;
        sql += where.text;
        params = where.params;
        sql.replace(kPlaceholder, further.isEmpty() ? QString() : QLatin1Char(',') + further.join(QLatin1Char(',')));
    } else {
        sql.remove(kPlaceholder);
    }
    if (!groupBy.isEmpty()) {
        groupBy = qualifiedColumnName(groupBy);
        if (groupBy.isEmpty())
            return result;
        sql += QLatin1String(" GROUP BY ") + groupBy;
    }
    if (limit != -1) {
        if (offset == 0)
            sql += QStringLiteral(" LIMIT %2").arg(limit);
        else
            sql += QStringLiteral(" LIMIT %1 , %2").arg(offset).arg(limit);
    }

    CDBConnectionPool &pool = CDBConnectionPool::instance();
    DBConnectionPtr c = pool.getConnection();
    CDBStatement *s = prepareBound(c, CSqlText(sql, params));
    if (!s)
        return result;
    if (!s->execute()) {
        s->printError(QString());
        c->releaseStatement(s);
        pool.releaseConnection(c);
        return result;
    }
    bool failed = false;
    if (s->columnCount() > 0) {
        do {
            if (s->columnCount() < 1)
                continue;
            HSharedPtr r(createInstance(QStringLiteral("CHIntent"), true));
            QList<Nested> nested;
            for (int col = 0; col < s->columnCount(); ++col) {
                const QString name = s->columnName(col);
                const int sep = name.indexOf(QLatin1String("___"));
                if (sep < 0)
                    continue;
                const QString cls = name.left(sep);
                QString member, word, orig;
                if (!splitResultName(name.mid(sep + 3), member, word, orig))
                    continue;
                const int type = typeFromWord(word);
                bool tok = false;
                if (type == QMetaType::LongLong) {
                    decodeColumn(*r, member, type, s, col);
                    if (member.contains(QLatin1String("h_id")) && seen.contains(cls)) {
                        seen[cls] = s->getInt(col, tok);
                        if (idColumns.contains(cls + QLatin1Char('.') + member + QLatin1String("_h_") + word))
                            r->removeMember(member);
                    }
                } else if (type == typeHSharedPtr()) {
                    HSharedPtr n(createInstance(s->getText(col, tok), true));
                    r->setHIntent(member, n, true);
                    nested.append({member, cls, orig});
                } else if (type == typeHIntentList()) {
                    r->setHIntentList(member, HIntentList(), false);
                    nested.append({member, cls, orig});
                } else if (type != 0) {
                    decodeColumn(*r, member, type, s, col);
                }
            }
            for (const Nested &n : qAsConst(nested)) {
                HSharedPtr p = getPrototype(n.cls);
                if (!p) {
                    failed = true;
                    break;
                }
                const ChildLinkMap links = p->childLinks(c, n.orig, n.cls, seen.value(n.cls));
                for (auto it = links.constBegin(); it != links.constEnd() && !failed; ++it) {
                    QString childClass, childMember;
                    splitLink(it.value(), childClass, childMember);
                    CHIntent *child = createInstance(childClass, false);
                    if (!child) {
                        failed = true;
                        break;
                    }
                    child->setInt(QStringLiteral("h_id"), it.key());
                    if (child->updateRows(c, false, false) > 0) {
                        if (r->getMemberType(n.member) == typeHSharedPtr())
                            r->setHIntentObject(n.member, child, false);
                        else
                            r->appendToHIntentList(n.member, child, false);
                    }
                    delete child;
                }
                if (failed)
                    break;
            }
            if (failed)
                break;
            result.append(r);
        } while (s->next());
    }
    c->releaseStatement(s);
    pool.releaseConnection(c);
    if (failed) {
        result.clear();
        return result;
    }
    ok = true;
    return result;
}
