/*
 * Stores, loads and deletes records together with the records nested in them. A nested record has
 * a row in its own class's table, and a row in the holder's _polymorphic table ties the two
 * together. The outermost call opens and commits the transaction, while nested calls work on the
 * same connection and hand an id or a success flag back up. Trouble found deep in the link rows is
 * noted on the connection and makes the outermost writer roll back instead of committing. A
 * per-thread depth counter bounds loads and deletes, since link rows can form a cycle.
 */
#include "HIntent.h"
#include "DBConnection.h"
#include "SqlSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <cstdio>
#include <typeinfo>
#include <vector>

namespace {

// The SQL below spells this member's column as h_id_h_LONGLONG, so the member has to keep its
// 64-bit integer type.
const QString kId = QStringLiteral("h_id");

// Depth of the nested loads and deletes running on this thread; link rows
// that point back at their holder must not recurse without end.
thread_local int t_depth = 0;

// The destructor counts down on every way out, early returns included. The count is raised before
// it is tested, so exactly kMaxNesting levels pass and the next one is refused.
struct DepthGuard {
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
    bool tooDeep() const { return t_depth > CHIntent::kMaxNesting; }
};

// Records deleted inside the running top-level delete; they become new
// records only once that delete has committed.
thread_local std::vector<CHIntent *> t_deleted;

// Must build the same text that childLinks stores, such as Wheel_h_wheels, because the two are
// compared to match held records with link rows.
QString linkKey(const CHIntent &r, const QString &member) { return r.getClassName() + QLatin1String("_h_") + member; }

void dropEntries(ChildLinkMap &links, int id, const QString &key) {
    // Entries with the same id lie next to each other, and one id can occur for several classes or
    // members, so the matching text decides which go. erase returns the following entry, which is
    // why only the other branch advances.
    auto it = links.find(id);
    while (it != links.end() && it.key() == id) {
        if (it.value() == key)
            it = links.erase(it);
        else
            ++it;
    }
}

// Ids are counted per table, so an id alone is ambiguous: Wheel:7 and Door:7 are different
// records.
QString recordKey(const QString &className, int id) { return className + QLatin1Char(':') + QString::number(id); }

// Class and id of every stored record that the record's nested-record
// members hold.
QSet<QString> heldRecordKeys(const CHIntent &record) {
    QSet<QString> keys;
    bool ok = false;
    for (const QString &name : record.getMemberNames()) {
        const int t = record.getMemberType(name);
        HIntentList held;
        if (t == CHIntent::typeHSharedPtr())
            held.append(record.getHIntent(name, ok));
        else if (t == CHIntent::typeHIntentList())
            held = record.getHIntentList(name, ok);
        for (const HSharedPtr &r : held) {
            bool rok = false;
            // Null entries and records not yet stored, whose id is -1, have no row to protect and
            // are left out.
            const int rid = r ? static_cast<int>(r->getLongLong(kId, rok)) : -1;
            if (rid > 0)
                keys.insert(recordKey(r->getClassName(), rid));
        }
    }
    return keys;
}

} // namespace

bool splitTyped(const QString &text, QString &left, QString &right) {
    // The type word stands at the end of a column name, so the last separator counts:
    // a_h_b_h_LONGLONG gives the member a_h_b. Without a separator the whole text is the left
    // part.
    const int at = text.lastIndexOf(QLatin1String("_h_"));
    if (at < 0) {
        left = text;
        right.clear();
        return false;
    }
    left = text.left(at);
    right = text.mid(at + 3);
    return true;
}

bool splitLink(const QString &text, QString &childClass, QString &member) {
    // Here the first separator counts, because the class name comes first and the rest is the
    // member: Wheel_h_a_h_b gives Wheel and a_h_b.
    const int at = text.indexOf(QLatin1String("_h_"));
    if (at < 0) {
        childClass = text;
        member.clear();
        return false;
    }
    childClass = text.left(at);
    member = text.mid(at + 3);
    return true;
}

QString storeTimestamp() {
    // Month names follow the system locale and come first, so these texts differ between machines
    // and do not sort by time: in English, Apr sorts before Jan.
    return QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
}

// Save checks ----------------------------------------------------------------

bool CHIntent::checkRegistration() const {
    HSharedPtr proto = getPrototype(m_className);
    if (!proto) {
        std::printf("Save failed : class %s is not registered with CHIntent\n", m_className.toUtf8().constData());
        return false;
    }
    if (proto->getClassName() != m_className && proto->isPersistent() == m_persistent) {
        std::printf("Save failed : Original class name %s is different from the registered class name %s\n",
                    proto->getClassName().toUtf8().constData(), m_className.toUtf8().constData());
        return false;
    }
    // Equal counts, together with finding each registered name in the record, mean that both have
    // the same member names. A prototype without members skips the count test, but the final
    // isEmpty() then still demands a record without members.
    const QStringList registered = proto->getMemberNames();
    QStringList current = getMemberNames();
    if (!registered.isEmpty() && registered.size() != current.size()) {
        std::printf("%s", QStringLiteral("Save failed : Original registered members list:\n %1 \n Current saveing "
                                         "members list: \n %2 \n")
                              .arg(registered.join(QLatin1Char('\n')), current.join(QLatin1Char('\n')))
                              .toUtf8()
                              .constData());
        return false;
    }
    for (const QString &name : registered) {
        const QVariant *v = findMember(name);
        if (!v) {
            std::printf("Save failed : %s registered member %s type is different from the saving member type\n",
                        m_className.toUtf8().constData(), name.toUtf8().constData());
            return false;
        }
        const int t = v->userType();
        if (t == typeHSharedPtr()) {
            // The check descends into nested records, so a mismatch deep inside stops the save
            // before any row is written. An empty nested record is acceptable.
            HSharedPtr r = v->value<HSharedPtr>();
            if (r && !r->checkRegistration())
                return false;
        } else if (t == typeHIntentList()) {
            const HIntentList list = v->value<HIntentList>();
            for (int i = 0; i < list.size(); ++i) {
                const HSharedPtr &e = list.at(i);
                // Null list entries pass this check, but linkChild refuses them, so an insert with
                // one in a list is rolled back.
                if (!e || e->checkRegistration())
                    continue;
                // Comparing with the first entry only serves to print a more helpful message; the
                // save is refused either way.
                const CHIntent *first = list.first().data();
                if (first && typeid(*first) != typeid(*e))
                    std::printf("Save failed : HIntent array %s has mismatched objects. Array start with = %s got "
                                "one %s at index %d\n",
                                name.toUtf8().constData(), typeid(*first).name(), typeid(*e).name(), i);
                return false;
            }
        }
        // Names found are struck off, so whatever is left at the end is a member the prototype
        // does not know.
        current.removeAll(name);
    }
    return current.isEmpty();
}

// Binding ----------------------------------------------------------------------

bool CHIntent::bindValue(const QString &, int index, CDBStatement *s, const QVariant &v) const {
    const int t = v.userType();
    // The byte array lives until the bind call returns, and the length passed is in UTF-8 bytes.
    auto text = [&](const QString &str) {
        const QByteArray b = str.toUtf8();
        return s->bindText(index, b.constData(), b.size());
    };
    // Lists share a single text column: the items a and b are stored as a|$|b. decodeColumn splits
    // on the same mark, so the two must change together.
    auto joined = [&](const QStringList &l) { return text(l.join(QLatin1String("|$|"))); };
    switch (t) {
    case QMetaType::LongLong:
        return s->bindInt64(index, v.toLongLong());
    case QMetaType::Double:
        return s->bindDouble(index, v.toDouble());
    case QMetaType::Bool:
        return text(v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    case QMetaType::QString:
        return text(v.toString());
    case QMetaType::QStringList:
        return joined(v.toStringList());
    default:
        break;
    }
    // The list and record types below get their ids at run time and cannot be case labels, hence
    // the chain of comparisons.
    QStringList items;
    if (t == typeIntList()) {
        for (qlonglong x : v.value<IntList>())
            items.append(QString::number(x));
        return joined(items);
    }
    if (t == typeDoubleList()) {
        for (double x : v.value<DoubleList>())
            items.append(numberText(x));
        return joined(items);
    }
    if (t == typeBoolList()) {
        for (bool x : v.value<BoolList>())
            items.append(x ? QStringLiteral("1") : QStringLiteral("0"));
        return joined(items);
    }
    if (t == typeHSharedPtr()) {
        // The column keeps just the class name; the nested record's values sit in its own table.
        // updateRows reads this name back to create an instance of the right class, and an empty
        // text stands for no record.
        HSharedPtr r = v.value<HSharedPtr>();
        return text(r ? r->getClassName() : QString());
    }
    if (t == typeHIntentList()) {
        const HIntentList l = v.value<HIntentList>();
        return text(l.isEmpty() || !l.first() ? QString() : l.first()->getClassName());
    }
    // A type without a stored form makes the whole save fail in the callers, so no row is written
    // with a gap.
    return false;
}

// Reverses bindValue, with the type taken from the column name. Nested records are not decoded
// here, because updateRows builds them from the link rows.
bool CHIntent::decodeColumn(CHIntent &r, const QString &member, int type, CDBStatement *s, int col) {
    bool ok = false;
    auto split = [](const QString &text) {
        // Splitting an empty text would give one empty item, so it is turned into an empty list
        // first. A list holding a single empty string therefore comes back empty. Empty items
        // between others survive: a|$||$|b gives three.
        return text.isEmpty() ? QStringList() : text.split(QLatin1String("|$|"), Qt::KeepEmptyParts);
    };
    switch (type) {
    case QMetaType::LongLong:
        return r.setLongLong(member, s->getInt64(col, ok));
    case QMetaType::Double:
        return r.setDouble(member, s->getDouble(col, ok));
    case QMetaType::Bool:
        // Anything but the exact text TRUE reads as false, including the 0 that updateTable gives
        // to added columns.
        return r.setBool(member, s->getText(col, ok) == QLatin1String("TRUE"));
    case QMetaType::QString:
        return r.setString(member, s->getText(col, ok));
    case QMetaType::QStringList:
        return r.setStringList(member, split(s->getText(col, ok)));
    default:
        break;
    }
    if (type == typeIntList()) {
        IntList l;
        for (const QString &p : split(s->getText(col, ok)))
            l.append(p.toLongLong());
        return r.setIntList(member, l);
    }
    if (type == typeDoubleList()) {
        DoubleList l;
        for (const QString &p : split(s->getText(col, ok)))
            l.append(p.toDouble());
        return r.setDoubleList(member, l);
    }
    if (type == typeBoolList()) {
        BoolList l;
        for (const QString &p : split(s->getText(col, ok)))
            l.append(p.toInt() != 0);
        return r.setBoolList(member, l);
    }
    return false;
}

// Insert -----------------------------------------------------------------------

int CHIntent::insert(int attachableId, const QString &attachableType) {
    if (!checkRegistration())
        return 0;
    bool ok = false;
    const int id = id32(ok);
    // Any id other than -1 marks a record that already has a row, so it is updated rather than
    // inserted a second time.
    if (ok && id != -1) {
        update(true);
        return id;
    }
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    const int result = insertRows(c, attachableId, attachableType);
    CDBConnectionPool::instance().releaseConnection(c);
    return result;
}

int CHIntent::insertRows(const DBConnectionPtr &c, int attachableId, const QString &attachableType) {
    // An empty holder type marks the outermost record, which then owns the transaction. With a
    // holder type given, nothing is begun, committed or rolled back here.
    const bool top = attachableType.isEmpty();
    if (!isTableClass(m_className) || !membersAreIdentifiers())
        return 0;
    if (top && !beginOrCommit(c, true))
        return 0;
    // A nested call returns 0 without touching the transaction. linkChild turns that into false,
    // and so the failure climbs to the outermost call, which rolls back.
    auto fail = [&]() {
        if (top)
            rollback(c);
        return 0;
    };
    // These four are set before the column list is built, so they are written with the row.
    // attachable_id and attachable_type let deleteRows find the holder's link row later.
    setInt(QStringLiteral("attachable_id"), attachableId);
    setString(QStringLiteral("attachable_type"), attachableType);
    setString(QStringLiteral("created_at"), storeTimestamp());
    setString(QStringLiteral("update_at"), storeTimestamp());

    QStringList names;
    QStringList columns;
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        // Leaving h_id out lets SQLite assign the id.
        if (it.key() == kId)
            continue;
        names.append(it.key());
        columns.append(columnName(it.key(), it.value()));
    }
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks.append(QStringLiteral("?"));
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES(%3);")
                            .arg(m_className, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    CDBStatement *s = c->prepare(sql);
    if (!s)
        return fail();
    for (int i = 0; i < names.size(); ++i) {
        // Marks, columns and names were built in the same order, so name i belongs to parameter i
        // + 1.
        if (!bindValue(names.at(i), i + 1, s, *findMember(names.at(i)))) {
            s->printError(m_className);
            c->releaseStatement(s);
            return fail();
        }
    }
    if (!s->execute()) {
        s->printError(m_className);
        c->releaseStatement(s);
        return fail();
    }
    c->releaseStatement(s);
    // SQLite keeps this value per connection and replaces it with each insert, so it must be read
    // on the same connection and before any child is inserted.
    s = c->prepare(QStringLiteral("SELECT last_insert_rowid()"));
    if (!s)
        return fail();
    if (!s->execute()) {
        s->printError(m_className);
        c->releaseStatement(s);
        return fail();
    }
    int newId = -1;
    if (s->columnCount() > 0) {
        bool ok = false;
        newId = s->getInt(0, ok);
        setInt(kId, newId);
    }
    c->releaseStatement(s);

    // Children follow their holder, because their link rows and attachable_id need the new id.
    const QStringList all = getMemberNames();
    for (const QString &name : all) {
        const QVariant *v = findMember(name);
        const int t = v->userType();
        if (t == typeHSharedPtr()) {
            HSharedPtr r = v->value<HSharedPtr>();
            if (r && !linkChild(c, r, m_className, newId, name))
                return fail();
        } else if (t == typeHIntentList()) {
            const int n = getListSize(name);
            for (int i = 0; i < n; ++i) {
                bool ok = false;
                // The first entry that cannot be linked gives up the whole insert, not just that
                // entry.
                HSharedPtr r = getHIntentListItem(name, i, ok);
                if (!linkChild(c, r, m_className, newId, name))
                    return fail();
            }
        }
    }
    if (top) {
        // A stored child is updated on the way, and a bad link row met there shows only in this
        // flag, so it has to be tested before the commit.
        if (c->linkFault())
            return fail();
        if (!beginOrCommit(c, false))
            return 0;
    }
    return newId;
}

bool CHIntent::linkChild(const DBConnectionPtr &c, const HSharedPtr &child, const QString &holderClass, int holderId,
                         const QString &memberName) {
    if (!child)
        return false;
    bool ok = false;
    int childId = child->id32(ok);
    // A new child is inserted with this holder's id and class. Passing the class also keeps
    // insertRows from opening a second transaction, which SQLite does not allow inside the first.
    if (ok && childId == -1) {
        childId = child->insertRows(c, holderId, holderClass);
        if (childId == 0)
            return false;
    } else {
        // A child that already has a row is pointed at its new holder before the update, so both
        // fields are stored along with its other members.
        child->setInt(QStringLiteral("attachable_id"), holderId);
        child->setString(QStringLiteral("attachable_type"), holderClass);
        childId = child->updateRows(c, true, false);
    }
    // Both insertRows and updateRows report failure as 0, so no link row is written to a child
    // that was not saved. The holder class becomes part of a table name and is checked first.
    if (childId <= 0 || !isTableClass(holderClass))
        return false;
    // If Car 4 holds Wheel 9 in its member wheels, Car_polymorphic gets the row (4, 9, Wheel,
    // wheels).
    const CSqlText sql(QStringLiteral("INSERT INTO %1_polymorphic (parent_id,child_id,child_type,child_name) "
                                      "VALUES(?,?,?,?);")
                           .arg(holderClass),
                       {QVariant(static_cast<qlonglong>(holderId)), QVariant(static_cast<qlonglong>(childId)),
                        QVariant(child->getClassName()), QVariant(memberName)});
    // Passing false leaves the rollback to the outermost call.
    return executeSql(c, sql, false);
}

// Update -----------------------------------------------------------------------

int CHIntent::update(bool write) {
    // With write set the record is stored, otherwise it is loaded from its row. An id of -1 has no
    // row: a store turns into a top-level insert and a load returns 0.
    if (!checkRegistration())
        return 0;
    bool ok = false;
    const int id = id32(ok);
    if (ok && id == -1)
        return write ? insert(-1, QString()) : 0;
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    const int result = updateRows(c, write, true);
    CDBConnectionPool::instance().releaseConnection(c);
    return result;
}

// The write flag chooses between storing and loading by the current id, and own says whether this
// call runs the transaction. Success returns the id, failure 0.
int CHIntent::updateRows(const DBConnectionPtr &c, bool write, bool own) {
    bool ok = false;
    const int id = id32(ok);
    if (!isTableClass(m_className))
        return 0;

    if (!write) {
        // Load by id.
        DepthGuard guard;
        if (guard.tooDeep())
            return 0;
        CDBStatement *s =
            prepareBound(c, CSqlText(QStringLiteral("SELECT * FROM %1 WHERE h_id_h_LONGLONG  = ?").arg(m_className),
                                     {QVariant(static_cast<qlonglong>(id))}));
        if (!s)
            return 0;
        if (!s->execute()) {
            s->printError(QString());
            c->releaseStatement(s);
            return 0;
        }
        // The query ran but found no row with this id.
        if (s->columnCount() == 0) {
            c->releaseStatement(s);
            return 0;
        }
        for (int col = 0; col < s->columnCount(); ++col) {
            QString member, word;
            splitTyped(s->columnName(col), member, word);
            // Columns whose member no longer exists are ignored, so a table may have more columns
            // than the class has members.
            if (!hasMember(member))
                continue;
            const int type = typeFromWord(word);
            if (type == typeHSharedPtr()) {
                bool tok = false;
                // The column text is the class name, and the member gets a fresh instance of that
                // class. Its values come later, when the link row supplies its id.
                adoptHIntent(member, createInstance(s->getText(col, tok), false));
            } else if (type == typeHIntentList()) {
                // The list is emptied first, because the link rows append to it below; loading
                // twice would otherwise double the entries.
                setHIntentList(member, HIntentList(), false);
            } else if (type != 0) {
                decodeColumn(*this, member, type, s, col);
            }
        }
        // The row is fully read and released before the nested loads prepare statements of their
        // own on this connection.
        c->releaseStatement(s);
        const ChildLinkMap links = childLinks(c, QString(), m_className, id);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
            QString childClass, member;
            splitLink(it.value(), childClass, member);
            if (!hasMember(member))
                continue;
            const int t = getMemberType(member);
            if (t == typeHSharedPtr()) {
                bool hok = false;
                HSharedPtr r = getHIntent(member, hok);
                // The instance was created from the column text above; without one there is
                // nothing to load into, and the link is passed over.
                if (!r)
                    continue;
                // The id is all a nested load needs to find its row. The call uses the same
                // connection and runs its own link rows in turn.
                r->setInt(kId, it.key());
                r->updateRows(c, false, false);
            } else if (t == typeHIntentList()) {
                CHIntent *r = createInstance(childClass, false);
                // The instance must be of exactly the class the link row names, or the id would be
                // looked up in another table. Until it is adopted the instance belongs to this
                // code, so it is deleted here; deleting null does nothing.
                if (!r || r->getClassName() != childClass) {
                    delete r;
                    return 0;
                }
                r->setInt(kId, it.key());
                r->updateRows(c, false, false);
                adoptIntoHIntentList(member, r);
            }
        }
        return id;
    }

    // Only the write path splices member names into SQL, so a load does not need this check.
    if (!membersAreIdentifiers())
        return 0;
    if (own && !beginOrCommit(c, true))
        return 0;
    auto fail = [&]() {
        if (own)
            rollback(c);
        return 0;
    };
    setString(QStringLiteral("update_at"), storeTimestamp());
    QStringList names, sets;
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        // h_id is in the list too and is set to the value the row already has. created_at is
        // written back as the record holds it, since only update_at was renewed.
        names.append(it.key());
        sets.append(columnName(it.key(), it.value()) + QLatin1String("=?"));
    }
    QString sql = QStringLiteral("UPDATE %1 SET <replace> WHERE h_id_h_LONGLONG=?").arg(m_className);
    sql.replace(QLatin1String("<replace>"), sets.join(QLatin1Char(',')));
    CDBStatement *s = c->prepare(sql);
    if (!s)
        return fail();
    bool bound = true;
    for (int i = 0; i < names.size() && bound; ++i)
        bound = bindValue(names.at(i), i + 1, s, *findMember(names.at(i)));
    // The id comes after the last column: with 5 members it is parameter 6.
    bound = bound && s->bindInt64(names.size() + 1, id);
    if (!bound || !s->execute()) {
        s->printError(m_className);
        c->releaseStatement(s);
        return fail();
    }
    c->releaseStatement(s);

    // Collected before any child is saved, so it names just the records that already had an id
    // when this update reached its children.
    const QSet<QString> kept = heldRecordKeys(*this);
    for (const QString &name : names) {
        const int t = getMemberType(name);
        if (t != typeHSharedPtr() && t != typeHIntentList())
            continue;
        // Starts as what the database links under this member. Each held record strikes out its
        // own entry, and what remains is no longer held: with Wheel 3 and Wheel 4 linked and only
        // 3 held, entry 4 is left over.
        ChildLinkMap links = childLinks(c, name, m_className, id);
        HIntentList held;
        if (t == typeHSharedPtr()) {
            bool hok = false;
            HSharedPtr r = getHIntent(name, hok);
            if (r)
                held.append(r);
        } else {
            bool hok = false;
            held = getHIntentList(name, hok);
        }
        for (const HSharedPtr &r : held) {
            if (!r)
                continue;
            bool rok = false;
            const int rid = r->id32(rok);
            const QString key = linkKey(*r, name);
            bool good;
            // There are three cases: a new record is inserted and linked, one already linked here
            // is only updated, and a stored one linked elsewhere or not at all is updated and gets
            // a link row here.
            if (rok && rid == -1) {
                good = linkChild(c, r, m_className, id, name);
            } else if (links.contains(rid, key)) {
                good = r->updateRows(c, true, false) != 0;
                // Struck out whether or not the update succeeded, so a record that is still held
                // is not taken for a leftover and deleted.
                dropEntries(links, rid, key);
            } else {
                good = linkChild(c, r, m_className, id, name);
            }
            if (!good && own)
                return fail();
        }
        // A stored record that another member of this record now holds has
        // moved: only its link row under this member goes, its row stays.
        for (auto it = links.begin(); it != links.end();) {
            QString childClass, member;
            splitLink(it.value(), childClass, member);
            if (!kept.contains(recordKey(childClass, it.key()))) {
                ++it;
                continue;
            }
            const CSqlText unlink(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=? AND child_id=? AND "
                                                 "child_type=? AND child_name=?")
                                      .arg(m_className),
                                  {QVariant(static_cast<qlonglong>(id)), QVariant(static_cast<qlonglong>(it.key())),
                                   QVariant(childClass), QVariant(member)});
            // The statement above has already copied the entry's values, so it can be erased now.
            // It must be gone before deleteLinkEntries runs, which would delete the moved record's
            // row as well.
            it = links.erase(it);
            if (!executeSql(c, unlink, false) && own)
                return fail();
        }
        // What is left is held by no member of this record, so the child rows are deleted along
        // with everything linked below them.
        if (!deleteLinkEntries(c, links, id, own) && own)
            return fail();
    }
    if (own) {
        // Nested updates may have met a bad link row without stopping, so the flag is tested
        // before the changes become permanent.
        if (c->linkFault())
            return fail();
        if (!beginOrCommit(c, false))
            return 0;
    }
    return id;
}

bool CHIntent::deleteLinkEntries(const DBConnectionPtr &c, const ChildLinkMap &links, int id,
                                 bool stopAtFailure) const {
    // Without stopAtFailure the remaining links are still worked through, and the result tells
    // whether all of them succeeded.
    bool all = true;
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        QString childClass, member;
        splitLink(it.value(), childClass, member);
        if (deleteLinkedChild(c, it.key(), childClass, member, id, m_className))
            continue;
        all = false;
        if (stopAtFailure)
            return false;
    }
    return all;
}

// Delete -----------------------------------------------------------------------

bool CHIntent::remove() {
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    // The true makes this the outermost delete, which runs the transaction and resets the records
    // after the commit.
    const bool result = deleteRows(c, true);
    CDBConnectionPool::instance().releaseConnection(c);
    return result;
}

// Works from the leaves up: held records first, then children known only from link rows, then the
// holder's link to this record, this record's own links and finally its row.
bool CHIntent::deleteRows(const DBConnectionPtr &c, bool own) {
    DepthGuard guard;
    if (guard.tooDeep())
        return false;
    if (own) {
        // The list keeps plain pointers, so entries from an earlier delete on this thread must not
        // survive into this one.
        t_deleted.clear();
        if (!beginOrCommit(c, true))
            return false;
    }
    auto fail = [&]() {
        if (own) {
            rollback(c);
            t_deleted.clear();
        }
        return false;
    };
    bool ok = false;
    const int id = id32(ok);
    // A record without an id has no row of its own, but the stored records it holds are still
    // deleted below.
    if (id > 0 && !isTableClass(m_className))
        return fail();
    ChildLinkMap links;
    if (id > 0)
        links = childLinks(c, QString(), m_className, id);
    const QStringList names = getMemberNames();
    for (const QString &name : names) {
        const int t = getMemberType(name);
        HIntentList held;
        bool hok = false;
        if (t == typeHSharedPtr()) {
            HSharedPtr r = getHIntent(name, hok);
            if (r)
                held.append(r);
        } else if (t == typeHIntentList()) {
            held = getHIntentList(name, hok);
        } else {
            continue;
        }
        for (const HSharedPtr &r : held) {
            if (!r)
                continue;
            bool rok = false;
            const int rid = r->id32(rok);
            const QString key = linkKey(*r, name);
            // Held records are deleted through their objects, so that these can be reset after the
            // commit.
            if (rid > 0) {
                if (!r->deleteRows(c, false)) {
                    rollback(c);
                    t_deleted.clear();
                    return false;
                }
                // Already deleted together with its link row, so it must not come up again among
                // the remaining links.
                dropEntries(links, rid, key);
            }
        }
    }
    // The entries left have no object in this record, for example because it was never loaded, and
    // are deleted by id and class alone.
    if (!deleteLinkEntries(c, links, id, own) && own)
        return fail();
    if (id > 0) {
        bool aok = false;
        const QString attachableType = getString(QStringLiteral("attachable_type"), aok);
        const int attachableId = static_cast<int>(getLongLong(QStringLiteral("attachable_id"), aok));
        // An insert through update() stores -1 and an empty type for a record without a holder;
        // such a record has no link row to remove.
        if (!attachableType.isEmpty() && attachableId != -1) {
            // This class name becomes part of a table name, so an unknown one stops the delete.
            // Setting the flag as well makes the outermost call roll back.
            if (!isTableClass(attachableType)) {
                c->setLinkFault(true);
                return fail();
            }
            const CSqlText sql(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=? AND child_id=? AND "
                                              "child_type=?")
                                   .arg(attachableType),
                               {QVariant(static_cast<qlonglong>(attachableId)), QVariant(static_cast<qlonglong>(id)),
                                QVariant(m_className)});
            if (!executeSql(c, sql, own))
                return false;
        }
        // Both statements use the same id: first the link rows to this record's children, then the
        // record's own row.
        const QVariantList idParam{QVariant(static_cast<qlonglong>(id))};
        if (!executeSql(
                c, CSqlText(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=?").arg(m_className), idParam),
                own))
            return false;
        if (!executeSql(c, CSqlText(QStringLiteral("DELETE FROM %1 WHERE h_id_h_LONGLONG=?").arg(m_className), idParam),
                        own))
            return false;
    }
    if (!own) {
        // The object is only noted here, because the outermost call may still roll back. Its
        // holder has to keep it alive until then.
        t_deleted.push_back(this);
        return true;
    }
    if (c->linkFault())
        return fail();
    if (!beginOrCommit(c, false)) {
        t_deleted.clear();
        return false;
    }
    // Done after the commit on purpose: if the commit had failed, the rows would still exist and
    // the objects would have to keep their ids.
    for (CHIntent *r : t_deleted)
        r->addStandardMembers();
    t_deleted.clear();
    addStandardMembers();
    return true;
}

// Maps child ids to texts such as Wheel_h_wheels. An empty member name asks for the links of all
// members. A failed query also gives an empty map, so empty does not prove that there are no
// links.
ChildLinkMap CHIntent::childLinks(const DBConnectionPtr &c, const QString &memberName, const QString &className,
                                  int holderId) const {
    ChildLinkMap map;
    if (className.isEmpty() || holderId <= 0 || !isTableClass(className))
        return map;
    CSqlText sql;
    if (!memberName.isEmpty())
        sql = CSqlText(QStringLiteral("SELECT child_id , child_type , child_name FROM  %1_polymorphic WHERE "
                                      "parent_id=? AND child_name=?")
                           .arg(className),
                       {QVariant(static_cast<qlonglong>(holderId)), QVariant(memberName)});
    else
        sql = CSqlText(QStringLiteral("SELECT child_id , child_type, child_name FROM  %1_polymorphic WHERE parent_id=?")
                           .arg(className),
                       {QVariant(static_cast<qlonglong>(holderId))});
    CDBStatement *s = prepareBound(c, sql);
    if (!s)
        return map;
    if (!s->execute()) {
        s->printError(m_className);
        c->releaseStatement(s);
        return map;
    }
    if (s->columnCount() > 0) {
        do {
            int childId = 0;
            QString type, name;
            for (int i = 0; i < s->columnCount(); ++i) {
                bool ok = false;
                const QString col = s->columnName(i);
                if (col == QLatin1String("child_id"))
                    childId = s->getInt(i, ok);
                else if (col == QLatin1String("child_type"))
                    type = s->getText(i, ok);
                else
                    name = s->getText(i, ok);
            }
            // Incomplete link rows are passed over; continue in this do-while still moves on to
            // the next row.
            if (childId == 0 || type.isEmpty() || name.isEmpty())
                continue;
            if (!isTableClass(type)) {
                // A link row that names no record table: refuse to follow it.
                c->setLinkFault(true);
                continue;
            }
            // The class is part of the value because two children of different classes can share
            // an id, and both must stay in the map.
            map.insert(childId, type + QLatin1String("_h_") + name);
        } while (s->next());
    }
    c->releaseStatement(s);
    return map;
}

// Deletes a child that is known only by id and class, without creating an object. If Car 4 links
// Wheel 9 and that links Bolt 2, the order is Bolt row 2, its link under Wheel 9, Wheel row 9,
// then its link under Car 4.
bool CHIntent::deleteLinkedChild(const DBConnectionPtr &c, int childId, const QString &childClass, const QString &,
                                 int holderId, const QString &holderClass) const {
    DepthGuard guard;
    if (guard.tooDeep() || !isTableClass(childClass) || !isTableClass(holderClass)) {
        // The flag reaches the outermost writer even where a caller in between carries on after
        // false, so a half-deleted tree is not committed.
        c->setLinkFault(true);
        return false;
    }
    const ChildLinkMap links = childLinks(c, QString(), childClass, childId);
    // What hangs below the child goes first; a failure there leaves the child's own row in place.
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        QString type, name;
        splitLink(it.value(), type, name);
        if (!deleteLinkedChild(c, it.key(), type, name, childId, childClass))
            return false;
    }
    const QVariant cid(static_cast<qlonglong>(childId));
    // No rollback is asked for here, since this always runs as part of a larger update or delete
    // whose outermost call decides.
    if (!executeSql(c, CSqlText(QStringLiteral("DELETE  FROM %1 WHERE h_id_h_LONGLONG=?").arg(childClass), {cid}),
                    false))
        return false;
    // The child type belongs to the condition: ids are per table, and a
    // sibling of another class may carry the same id.
    return executeSql(c,
                      CSqlText(QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id=? AND child_id=? AND "
                                              "child_type=?")
                                   .arg(holderClass),
                               {QVariant(static_cast<qlonglong>(holderId)), cid, QVariant(childClass)}),
                      false);
}
