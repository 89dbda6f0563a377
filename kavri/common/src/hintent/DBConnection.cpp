#include "DBConnection.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Paths.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

// Statement ------------------------------------------------------------------

CDBStatement::CDBStatement(const QString &text, CDBConnection *connection)
    : m_text(text.toUtf8()), m_connection(connection) {}

CDBStatement::~CDBStatement() {
    if (!m_handle)
        return;
    if (m_connection)
        m_connection->keepCompiled(m_text, m_handle);
    else
        sqlite3_finalize(m_handle);
}

bool CDBStatement::compile() {
    sqlite3 *db = m_connection ? m_connection->handle() : nullptr;
    if (!db) {
        m_lastResult = SQLITE_MISUSE;
        return false;
    }
    m_handle = m_connection->takeCompiled(m_text);
    if (m_handle) {
        m_lastResult = SQLITE_OK;
        return true;
    }
    m_lastResult = sqlite3_prepare_v2(db, m_text.constData(), m_text.size() + 1, &m_handle, &m_tail);
    return m_lastResult == SQLITE_OK;
}

bool CDBStatement::execute() {
    if (m_lastResult != SQLITE_OK || !m_handle) {
        std::printf("Error while executing the statement  %d :: %s\n", m_lastResult,
                    errorMessage().toUtf8().constData());
        return false;
    }
    m_lastResult = sqlite3_step(m_handle);
    if (m_lastResult == SQLITE_BUSY || m_lastResult == SQLITE_LOCKED) {
        // Wait out another writer with short random pauses, up to a bound
        // that is another program's time (the time scale leaves it whole),
        // unless a stop ends the wait: the statement then fails as busy.
        const std::string file = kavri::platform::hostForm(QFile::encodeName(m_connection->path()).toStdString());
        kavri::platform::StopAwareWait wait(
            [file] { return "the local store " + file + ", in use by another program"; },
            kavri::platform::patience(std::chrono::milliseconds(CDBConnectionPool::kBusyLimitMs),
                                      "KAVRI_TEST_DB_BUSY_LIMIT_MS"));
        while ((m_lastResult == SQLITE_BUSY || m_lastResult == SQLITE_LOCKED) &&
               wait.pause(kavri::platform::scaled(std::chrono::milliseconds(QRandomGenerator::global()->bounded(250)))))
            m_lastResult = sqlite3_step(m_handle);
    }
    if (m_lastResult == SQLITE_ROW) {
        m_columnCount = sqlite3_data_count(m_handle);
        return true;
    }
    if (m_lastResult == SQLITE_DONE || m_lastResult == SQLITE_OK) {
        m_columnCount = 0;
        return true;
    }
    m_columnCount = 0;
    std::printf("Error while executing the statement  %d :: %s\n", m_lastResult, errorMessage().toUtf8().constData());
    return false;
}

bool CDBStatement::next() {
    if ((m_lastResult != SQLITE_OK && m_lastResult != SQLITE_ROW) || !m_handle)
        return false;
    m_lastResult = sqlite3_step(m_handle);
    if (m_lastResult == SQLITE_ROW) {
        m_columnCount = sqlite3_data_count(m_handle);
        return true;
    }
    m_columnCount = 0;
    if (m_lastResult == SQLITE_DONE)
        return false;
    std::printf("Failed getting the next row %d :: %s\n", m_lastResult, errorMessage().toUtf8().constData());
    return false;
}

QString CDBStatement::columnName(int index) const {
    if (!readable(index))
        return QString();
    return QString::fromUtf8(sqlite3_column_name(m_handle, index));
}

int CDBStatement::columnType(int index) const { return readable(index) ? sqlite3_column_type(m_handle, index) : 0; }

int CDBStatement::getInt(int index, bool &ok) const {
    ok = readable(index);
    return ok ? sqlite3_column_int(m_handle, index) : 0;
}

qint64 CDBStatement::getInt64(int index, bool &ok) const {
    ok = readable(index);
    return ok ? sqlite3_column_int64(m_handle, index) : 0;
}

double CDBStatement::getDouble(int index, bool &ok) const {
    ok = readable(index);
    return ok ? sqlite3_column_double(m_handle, index) : 0.0;
}

QString CDBStatement::getText(int index, bool &ok) const {
    ok = readable(index);
    if (!ok)
        return QString();
    const unsigned char *t = sqlite3_column_text(m_handle, index);
    const int n = sqlite3_column_bytes(m_handle, index);
    return t ? QString::fromUtf8(reinterpret_cast<const char *>(t), n) : QString();
}

QByteArray CDBStatement::getBlob(int index, bool &ok) const {
    ok = readable(index);
    if (!ok)
        return QByteArray();
    const void *b = sqlite3_column_blob(m_handle, index);
    const int n = sqlite3_column_bytes(m_handle, index);
    return b ? QByteArray(static_cast<const char *>(b), n) : QByteArray();
}

int CDBStatement::parameterIndex(const QString &name) const {
    if (m_lastResult != SQLITE_OK || !m_handle)
        return 0;
    return sqlite3_bind_parameter_index(m_handle, name.toUtf8().constData());
}

bool CDBStatement::bindInt(int index, int value) {
    if (!bindable())
        return false;
    m_lastResult = sqlite3_bind_int(m_handle, index, value);
    return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindInt64(int index, qint64 value) {
    if (!bindable())
        return false;
    m_lastResult = sqlite3_bind_int64(m_handle, index, value);
    return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindDouble(int index, double value) {
    if (!bindable())
        return false;
    m_lastResult = sqlite3_bind_double(m_handle, index, value);
    return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindText(int index, const char *utf8, int length) {
    if (!bindable())
        return false;
    m_lastResult = sqlite3_bind_text(m_handle, index, utf8 ? utf8 : "", utf8 ? length : 0, SQLITE_TRANSIENT);
    return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindBlob(int index, const void *bytes, int length) {
    if (!bindable())
        return false;
    m_lastResult = sqlite3_bind_blob(m_handle, index, bytes, length, SQLITE_TRANSIENT);
    return m_lastResult == SQLITE_OK;
}

QString CDBStatement::errorMessage() const {
    sqlite3 *db = m_connection ? m_connection->handle() : nullptr;
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

void CDBStatement::printError(const QString &context) const {
    std::printf("%s Error %d :: %s\n", context.toUtf8().constData(), m_lastResult, errorMessage().toUtf8().constData());
}

// Connection -------------------------------------------------------------------

CDBConnection::~CDBConnection() {
    shrinkMemory();
    close();
}

bool CDBConnection::open() {
    if (m_path.isEmpty() || m_openResult != -1)
        return false;
    const QByteArray p = QFile::encodeName(m_path);
    m_openResult = sqlite3_open_v2(p.constData(), &m_handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (m_openResult == SQLITE_OK) {
        // Private to the tool, set on the file itself: never through a link.
        const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
            ::fchmod(fd, 0600);
        if (fd >= 0)
            ::close(fd);
        return true;
    }
    std::printf("ERROR %d :: %s\n", m_openResult, m_handle ? sqlite3_errmsg(m_handle) : "out of memory");
    return false;
}

CDBStatement *CDBConnection::prepare(const QString &sql) {
    if (m_openResult == -1) {
        std::printf("ERROR :: Database not yet initialized");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto *s = new CDBStatement(sql, this);
    s->setId(++m_counter);
    m_statements.insert(s->id(), s);
    s->compile();
    return s;
}

bool CDBConnection::releaseStatement(CDBStatement *&statement) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!statement || m_openResult == -1) {
        std::printf("ERROR :: Database not yet initialized");
        return false;
    }
    if (m_statements.remove(statement->id()) == 0)
        return false;
    delete statement;
    statement = nullptr;
    return true;
}

void CDBConnection::finalizeStatements() {
    if (m_openResult == -1)
        return;
    qDeleteAll(m_statements);
    m_statements.clear();
    finalizeCompiled();
}

sqlite3_stmt *CDBConnection::takeCompiled(const QByteArray &text) {
    auto it = m_compiled.find(text);
    if (it == m_compiled.end())
        return nullptr;
    sqlite3_stmt *h = it.value();
    m_compiled.erase(it);
    return h;
}

void CDBConnection::keepCompiled(const QByteArray &text, sqlite3_stmt *handle) {
    if (m_closing || !m_handle) {
        sqlite3_finalize(handle);
        return;
    }
    sqlite3_reset(handle);
    sqlite3_clear_bindings(handle);
    m_compiled.insert(text, handle);
}

void CDBConnection::finalizeCompiled() {
    for (sqlite3_stmt *h : qAsConst(m_compiled))
        sqlite3_finalize(h);
    m_compiled.clear();
}

void CDBConnection::shrinkMemory() {
    CDBStatement *s = prepare(QStringLiteral("PRAGMA shrink_memory"));
    if (!s)
        return;
    if (!s->execute())
        std::printf("Warning :: Failed to shrink memory");
    releaseStatement(s);
}

bool CDBConnection::close() {
    if (m_openResult == -1)
        return true;
    m_closing = true;
    qDeleteAll(m_statements);
    m_statements.clear();
    finalizeCompiled();
    m_closing = false;
    const int rc = sqlite3_close(m_handle);
    if (rc == SQLITE_BUSY) {
        std::printf("Warning :: Sqlite database at %s is busy. Please try again.\n", m_path.toUtf8().constData());
        return false;
    }
    if (rc == SQLITE_OK) {
        m_handle = nullptr;
        m_openResult = -1;
        return true;
    }
    std::printf("ERROR %d :: %s\n", rc, sqlite3_errmsg(m_handle));
    return false;
}

int CDBConnection::backup(const QString &target) {
    if (target.isEmpty())
        return SQLITE_ERROR;
    sqlite3 *to = nullptr;
    int rc = sqlite3_open(QFile::encodeName(target).constData(), &to);
    if (rc == SQLITE_OK) {
        sqlite3_backup *b = sqlite3_backup_init(to, "main", m_handle, "main");
        if (b) {
            sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
        }
        rc = sqlite3_errcode(to);
    }
    sqlite3_close(to);
    return rc;
}

void CDBConnection::printStatistics() {
    if (m_openResult == -1) {
        std::printf("Database not yet initialized");
        return;
    }
    static const char *const labels[] = {
        "Lookaside used",      "Cache used",          "Schema overflow", "Statements used", "Lookaside hit",
        "Lookaside miss size", "Lookaside miss full", "Cache hit",       "Cache miss",      "Cache write"};
    std::printf("Database usage statistics for file %s\n", m_path.toUtf8().constData());
    std::printf("-----------------------------------------\n");
    for (int op = 0; op < 10; ++op) {
        int cur = 0, hi = 0;
        sqlite3_db_status(m_handle, op, &cur, &hi, 0);
        std::printf("%s :: pCurrent=%d , Max reached = %d\n", labels[op], cur, hi);
    }
}

void CDBConnection::printLibraryStatistics() {
    static const char *const labels[] = {"Memory used",      "Pagecache used", "Pagecache overflow", "Scratch used",
                                         "Scratch overflow", "Malloc size",    "Parser stack",       "Pagecache size",
                                         "Scratch size",     "Malloc count"};
    std::printf("SQLlite usage statistics\n");
    std::printf("---------------------------\n");
    for (int op = 0; op < 10; ++op) {
        int cur = 0, hi = 0;
        sqlite3_status(op, &cur, &hi, 0);
        std::printf("%s :: pCurrent=%d , Max reached = %d\n", labels[op], cur, hi);
    }
}

// Pool -------------------------------------------------------------------------

CDBConnectionPool &CDBConnectionPool::instance() {
    static CDBConnectionPool pool;
    return pool;
}

CDBConnectionPool::~CDBConnectionPool() { m_free.clear(); }

void CDBConnectionPool::init(const QString &path) {
    // Connections opened on an earlier file must not be handed out for this one.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.clear();
    }
    m_path = path;
    m_initialised = configureConnection();
    if (!m_initialised)
        std::printf("Failed to enable WAL journal mode\n");
}

static bool pragmaReads(const DBConnectionPtr &c, const char *set, const char *get, const char *want) {
    CDBStatement *s = c->prepare(QString::fromLatin1(set));
    if (s) {
        const bool ran = s->execute();
        c->releaseStatement(s);
        if (!ran)
            return false;
    }
    s = c->prepare(QString::fromLatin1(get));
    if (!s)
        return false;
    bool good = s->execute();
    if (good && s->columnCount() >= 1) {
        bool ok = false;
        const QString v = s->getText(0, ok).toLower();
        good = ok && v == QLatin1String(want);
    }
    c->releaseStatement(s);
    return good;
}

bool CDBConnectionPool::configureConnection() {
    DBConnectionPtr c = getConnection();
    if (!c)
        return false;
    if (!pragmaReads(c, "PRAGMA journal_mode = WAL", "PRAGMA journal_mode", "wal"))
        return false;
    return pragmaReads(c, "PRAGMA cache_size = 10000", "PRAGMA cache_size", "10000");
}

DBConnectionPtr CDBConnectionPool::getConnection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.isEmpty()) {
        DBConnectionPtr c(new CDBConnection(m_path));
        c->open();
        return c;
    }
    return m_free.takeFirst();
}

void CDBConnectionPool::releaseConnection(const DBConnectionPtr &connection, bool discard) {
    if (discard || !connection)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    connection->shrinkMemory();
    connection->finalizeStatements();
    connection->setLinkFault(false);
    m_free.append(connection);
}

void CDBConnectionPool::close() {
    m_path.clear();
    m_initialised = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.clear();
}

int CDBConnectionPool::freeCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}
