// Records per second of the store against the same work written directly on
// the sqlite3 C API with prepared statements, on the same schema.
#include "DBConnection.h"
#include "HIntent.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The direct SQL spells out the columns of these fields, Level as Level_h_LONGLONG and Name as
// Name_h_STRING, so a field renamed or retyped here needs the same change in insertChild() and
// loadChild().
class CBenchChild : public CHIntentInheritor {
public:
    CBenchChild() {
        setClassName(QStringLiteral("CBenchChild"));
        setLongLong(QStringLiteral("Level"), 0);
        setString(QStringLiteral("Name"), QString());
        enablePersistence();
    }
    // clone() carries over the current field values, while newInstance() starts from the
    // constructor's defaults.
    CHIntent *clone() const override { return new CBenchChild(*this); }
    CHIntent *newInstance() const override { return new CBenchChild(); }
};

class CBenchHolder : public CHIntentInheritor {
public:
    CBenchHolder() {
        setClassName(QStringLiteral("CBenchHolder"));
        setString(QStringLiteral("Title"), QString());
        setLongLong(QStringLiteral("Count"), 0);
        setBool(QStringLiteral("Enabled"), false);
        setStringList(QStringLiteral("Tags"), QStringList());
        CBenchChild c;
        setHIntentObject(QStringLiteral("Child"), &c, true);
        setHIntentList(QStringLiteral("Items"), HIntentList(), false);
        enablePersistence();
    }
    CHIntent *clone() const override { return new CBenchHolder(*this); }
    CHIntent *newInstance() const override { return new CBenchHolder(); }
};

std::string g_dir;
std::string g_db;
// Filled by the two save benchmarks and indexed modulo their size by the load benchmarks, which
// therefore need at least one save of their own side to have run before them.
std::vector<int> g_storeIds;
std::vector<int> g_directIds;

// Each benchmark calls this first, and the static flag lets only the first call do the work. The
// classes are registered before createAllTables(), which is given no list of them.
void setUpStore() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // mkdtemp() overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_db = g_dir + "/bench.pdb";
    CHIntent::registerClass(QStringLiteral("CBenchChild"), HSharedPtr(new CBenchChild()));
    CHIntent::registerClass(QStringLiteral("CBenchHolder"), HSharedPtr(new CBenchHolder()));
    CDBConnectionPool::instance().init(QString::fromStdString(g_db));
    CHIntent::createAllTables();
}

// Builds the record both sides start from. For n = 137: Title "holder 137", Count 137, Enabled
// true, and Level 37 in Child and in the three items "item 0" to "item 2". save() writes the same
// values by hand, so the two must change together.
CBenchHolder makeHolder(long n) {
    CBenchHolder h;
    h.setString(QStringLiteral("Title"), QStringLiteral("holder %1").arg(n));
    h.setLongLong(QStringLiteral("Count"), n);
    h.setBool(QStringLiteral("Enabled"), n % 2);
    h.setStringList(QStringLiteral("Tags"), {QStringLiteral("a"), QStringLiteral("b")});
    bool ok = false;
    h.getHIntent(QStringLiteral("Child"), ok)->setLongLong(QStringLiteral("Level"), n % 100);
    HIntentList items;
    for (int i = 0; i < 3; ++i) {
        HSharedPtr c(new CBenchChild());
        c->setLongLong(QStringLiteral("Level"), n % 100);
        c->setString(QStringLiteral("Name"), QStringLiteral("item %1").arg(i));
        items.append(c);
    }
    h.setHIntentList(QStringLiteral("Items"), items, true);
    return h;
}

// Direct code ------------------------------------------------------------------

struct Direct {
    sqlite3 *db = nullptr;
    // Keyed by the whole SQL text, so each distinct statement is compiled once. Values must go in
    // as ? parameters; written into the text, every new value would add an entry.
    std::map<std::string, sqlite3_stmt *> cache;

    void open() {
        if (db)
            return;
        // Without SQLITE_OPEN_CREATE the database file must already exist, so setUpStore() has to
        // come first.
        sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    }
    // Returns a statement ready for binding. The cache keeps ownership, so callers must not
    // finalize it, and asking for the same SQL again resets the statement an earlier caller may
    // still be stepping.
    sqlite3_stmt *st(const std::string &sql) {
        auto it = cache.find(sql);
        if (it != cache.end()) {
            // A stepped statement refuses new bindings until it is reset, and a reset alone keeps
            // the old values, hence both calls.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt *s = nullptr;
        // Preparing fails when the SQL names a table or column the schema lacks, so a mismatch
        // with the store's tables ends the program here instead of giving a meaningless timing.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
        cache[sql] = s;
        return s;
    }
    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed
    // because callers pass temporaries such as "holder " + std::to_string(n) that are gone before
    // the step.
    void text(sqlite3_stmt *s, int i, const std::string &v) {
        sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    }

    // Writes two rows: the child, which points back at its parent, and a link whose child_name is
    // the member it belongs to. load() sorts children by that name. Runs inside the transaction
    // save() opens.
    int insertChild(int parent, const char *member, long level, const std::string &name) {
        sqlite3_stmt *s = st("INSERT INTO CBenchChild (Level_h_LONGLONG,Name_h_STRING,attachable_id_h_LONGLONG,"
                             "attachable_type_h_STRING,created_at_h_STRING,update_at_h_STRING) VALUES(?,?,?,?,?,?)");
        sqlite3_bind_int64(s, 1, level);
        text(s, 2, name);
        sqlite3_bind_int64(s, 3, parent);
        text(s, 4, "CBenchHolder");
        text(s, 5, "Jan-01-2026 00:00:00:000 am");
        text(s, 6, "Jan-01-2026 00:00:00:000 am");
        sqlite3_step(s);
        // Read before the link is inserted, since that insert would replace the last row id.
        const int id = int(sqlite3_last_insert_rowid(db));
        sqlite3_stmt *l =
            st("INSERT INTO CBenchHolder_polymorphic (parent_id,child_id,child_type,child_name) VALUES(?,?,?,?)");
        sqlite3_bind_int64(l, 1, parent);
        sqlite3_bind_int64(l, 2, id);
        text(l, 3, "CBenchChild");
        text(l, 4, member);
        sqlite3_step(l);
        return id;
    }

    // One transaction covers nine rows: the holder, four children and four links. Without it each
    // insert would commit on its own and the timing would mostly show commits.
    int save(long n) {
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt *s =
            st("INSERT INTO CBenchHolder (Title_h_STRING,Count_h_LONGLONG,Enabled_h_BOOL,Tags_h_STRINGLIST,"
               "Child_h_HINTENT,Items_h_HINTENTLIST,attachable_id_h_LONGLONG,attachable_type_h_STRING,"
               "created_at_h_STRING,update_at_h_STRING) VALUES(?,?,?,?,?,?,?,?,?,?)");
        text(s, 1, "holder " + std::to_string(n));
        sqlite3_bind_int64(s, 2, n);
        // Booleans are stored as text; load() compares with exactly "TRUE".
        text(s, 3, n % 2 ? "TRUE" : "FALSE");
        text(s, 4, "a|$|b");
        // These two columns hold only the class name of the children; which rows they are is
        // recorded in the link table.
        text(s, 5, "CBenchChild");
        text(s, 6, "CBenchChild");
        sqlite3_bind_int64(s, 7, -1);
        text(s, 8, "");
        text(s, 9, "Jan-01-2026 00:00:00:000 am");
        text(s, 10, "Jan-01-2026 00:00:00:000 am");
        sqlite3_step(s);
        // The children need this id as their parent, so the holder row goes in first.
        const int id = int(sqlite3_last_insert_rowid(db));
        insertChild(id, "Child", n % 100, "");
        for (int i = 0; i < 3; ++i)
            insertChild(id, "Items", n % 100, "item " + std::to_string(i));
        exec("COMMIT");
        return id;
    }

    struct Child {
        long level;
        std::string name;
    };
    struct Holder {
        std::string title, tags;
        long count = 0;
        bool enabled = false;
        Child child;
        std::vector<Child> items;
    };

    Child loadChild(int id) {
        sqlite3_stmt *s = st("SELECT * FROM CBenchChild WHERE h_id_h_LONGLONG = ?");
        sqlite3_bind_int(s, 1, id);
        // The braces zero level, so an id with no row gives level 0 and an empty name.
        Child c{};
        if (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                // Matching by name keeps the SELECT * independent of the column order in the
                // table.
                const std::string col = sqlite3_column_name(s, i);
                if (col == "Level_h_LONGLONG")
                    c.level = long(sqlite3_column_int64(s, i));
                else if (col == "Name_h_STRING")
                    c.name = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
            }
        }
        return c;
    }

    // Takes six queries for a record made by save(): the holder, its links and four children. An
    // unknown id yields a holder with empty strings, count 0 and no items.
    Holder load(int id) {
        Holder h;
        sqlite3_stmt *s = st("SELECT * FROM CBenchHolder WHERE h_id_h_LONGLONG = ?");
        sqlite3_bind_int(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const std::string col = sqlite3_column_name(s, i);
                const unsigned char *t = sqlite3_column_text(s, i);
                if (col == "Title_h_STRING")
                    h.title = reinterpret_cast<const char *>(t);
                else if (col == "Tags_h_STRINGLIST")
                    h.tags = reinterpret_cast<const char *>(t);
                else if (col == "Count_h_LONGLONG")
                    h.count = long(sqlite3_column_int64(s, i));
                else if (col == "Enabled_h_BOOL")
                    h.enabled = std::string(reinterpret_cast<const char *>(t)) == "TRUE";
            }
        }
        sqlite3_stmt *l =
            st("SELECT child_id , child_type, child_name FROM CBenchHolder_polymorphic WHERE parent_id=?");
        sqlite3_bind_int(l, 1, id);
        // The name is copied into a std::string because SQLite's text pointer is valid only until
        // the next step.
        std::vector<std::pair<int, std::string>> links;
        while (sqlite3_step(l) == SQLITE_ROW)
            links.emplace_back(sqlite3_column_int(l, 0), reinterpret_cast<const char *>(sqlite3_column_text(l, 2)));
        // Any link not named "Child" goes to items, so another object member would need its own
        // branch here.
        for (const auto &link : links) {
            if (link.second == "Child")
                h.child = loadChild(link.first);
            else
                h.items.push_back(loadChild(link.first));
        }
        return h;
    }

    // The argument is compared with the holder's Count, not with a child's Level. Matching ids are
    // collected first, then each is loaded in full with load().
    std::vector<Holder> query(long level) {
        sqlite3_stmt *s = st("SELECT h_id_h_LONGLONG FROM CBenchHolder WHERE Count_h_LONGLONG = ?");
        sqlite3_bind_text(s, 1, std::to_string(level).c_str(), -1, SQLITE_TRANSIENT);
        std::vector<int> ids;
        while (sqlite3_step(s) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(s, 0));
        std::vector<Holder> out;
        for (int id : ids)
            out.push_back(load(id));
        return out;
    }
};

// Opens the connection on the first call and reuses it afterwards; call setUpStore() before it,
// because the path comes from g_db.
Direct &direct() {
    static Direct d;
    d.open();
    return d;
}

// Benchmarks -------------------------------------------------------------------

void BM_Store_Save(benchmark::State &state) {
    setUpStore();
    long n = 0;
    for (auto _ : state) {
        CBenchHolder h = makeHolder(n++);
        const int id = h.insert();
        benchmark::DoNotOptimize(id);
        g_storeIds.push_back(id);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Direct_Save(benchmark::State &state) {
    setUpStore();
    long n = 0;
    for (auto _ : state) {
        // The direct code starts from the same record, as a caller would.
        CBenchHolder h = makeHolder(n);
        benchmark::DoNotOptimize(h);
        // n advances only here, after makeHolder(n), so the record built and the one saved have
        // the same number.
        g_directIds.push_back(direct().save(n++));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Store_LoadById(benchmark::State &state) {
    setUpStore();
    size_t i = 0;
    for (auto _ : state) {
        CBenchHolder h;
        // Cycles through the saved ids: with 2000 of them, iteration 2000 starts again at the
        // first.
        h.setInt(QStringLiteral("h_id"), g_storeIds[i++ % g_storeIds.size()]);
        benchmark::DoNotOptimize(h.update(false));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Direct_LoadById(benchmark::State &state) {
    setUpStore();
    size_t i = 0;
    for (auto _ : state) {
        auto h = direct().load(g_directIds[i++ % g_directIds.size()]);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Store_ConditionQuery(benchmark::State &state) {
    setUpStore();
    long n = 0;
    int64_t records = 0;
    bool ok = false;
    for (auto _ : state) {
        HIntentList l = CHIntent::loadStoredObjectsWhere(QStringLiteral("CBenchHolder"), ok,
                                                         QStringLiteral("Count = {%1}").arg(n++ % 200));
        // Counts records found, not queries, so the rate stays in records per second even when a
        // query returns several or none.
        records += l.size();
    }
    state.SetItemsProcessed(records);
}

void BM_Direct_ConditionQuery(benchmark::State &state) {
    setUpStore();
    long n = 0;
    int64_t records = 0;
    for (auto _ : state)
        records += int64_t(direct().query(n++ % 200).size());
    state.SetItemsProcessed(records);
}

// The fixed count gives both sides the same number of rows, with Count running from 0 to 1999,
// which covers the 0 to 199 the queries ask for. It also adds "/iterations:2000" to the
// benchmark's name, which RatioReporter looks up. Registration order puts the saves before the
// loads.
BENCHMARK(BM_Store_Save)->Iterations(2000);
BENCHMARK(BM_Direct_Save)->Iterations(2000);
BENCHMARK(BM_Store_LoadById);
BENCHMARK(BM_Direct_LoadById);
BENCHMARK(BM_Store_ConditionQuery);
BENCHMARK(BM_Direct_ConditionQuery);

// Prints the ratio store/direct of records per second after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // The counter exists only for benchmarks that call SetItemsProcessed().
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                rates[r.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char *op : {"Save", "LoadById", "ConditionQuery"}) {
            // Only one of the two spellings has a rate, and operator[] gives 0 for the other, so
            // the sum picks the right one: Save is found with the suffix, LoadById without it.
            const double s =
                rates["BM_Store_" + std::string(op) + "/iterations:2000"] + rates["BM_Store_" + std::string(op)];
            const double d =
                rates["BM_Direct_" + std::string(op) + "/iterations:2000"] + rates["BM_Direct_" + std::string(op)];
            // With 500 rec/s for the store and 2000 for direct this prints 0.25 and 4.00x. A zero
            // divisor, as when a filter left that side out, prints 0.00.
            std::printf("%-15s store %10.0f rec/s  direct %10.0f rec/s  store/direct %.2f  (direct is %.2fx faster)\n",
                        op, s, d, d > 0 ? s / d : 0.0, s > 0 ? d / s : 0.0);
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    CDBConnectionPool::instance().close();
    // Empty when no benchmark ran, as with a filter that matches nothing; then there is nothing to
    // remove.
    if (!g_dir.empty()) {
        // The -wal and -shm files exist only in write-ahead mode, and unlink() simply fails on a
        // missing one. They must go first, since rmdir() removes only an empty directory.
        for (const char *suffix : {"", "-wal", "-shm"})
            unlink((g_db + suffix).c_str());
        rmdir(g_dir.c_str());
    }
    return 0;
}
