#pragma once
// Thin layer over SQLite: a process-wide pool of connections, connections
// with their open statements, and prepared statements.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <mutex>

struct sqlite3;
struct sqlite3_stmt;
class CDBConnection;

class CDBStatement {
public:
    CDBStatement() = default;
    CDBStatement(const QString &text, CDBConnection *connection);
    ~CDBStatement();
    CDBStatement(const CDBStatement &) = delete;
    CDBStatement &operator=(const CDBStatement &) = delete;

    bool compile();
    bool execute();
    bool next();
    int columnCount() const { return m_columnCount; }
    int lastResult() const { return m_lastResult; }
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QString columnName(int index) const;
    int columnType(int index) const;
    int getInt(int index, bool &ok) const;
    qint64 getInt64(int index, bool &ok) const;
    double getDouble(int index, bool &ok) const;
    QString getText(int index, bool &ok) const;
    QByteArray getBlob(int index, bool &ok) const;
    int parameterIndex(const QString &name) const;
    bool bindInt(int index, int value);
    bool bindInt64(int index, qint64 value);
    bool bindDouble(int index, double value);
    bool bindText(int index, const char *utf8, int length);
    bool bindBlob(int index, const void *bytes, int length);
    QString errorMessage() const;
    void printError(const QString &context) const;

private:
    bool readable(int index) const { return m_lastResult == 100 && index >= 0 && index < m_columnCount; }
    bool bindable() const { return m_lastResult == 0 && m_handle; }

    QByteArray m_text;
    sqlite3_stmt *m_handle = nullptr;
    CDBConnection *m_connection = nullptr;
    int m_id = 0;
    int m_lastResult = 0;
    int m_columnCount = 0;
    const char *m_tail = nullptr;
};

class CDBConnection {
public:
    CDBConnection() = default;
    explicit CDBConnection(const QString &path) : m_path(path) {}
    virtual ~CDBConnection();
    CDBConnection(const CDBConnection &) = delete;
    CDBConnection &operator=(const CDBConnection &) = delete;

    bool open();
    bool isOpen() const { return m_openResult != -1; }
    sqlite3 *handle() const { return m_handle; }
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    CDBStatement *prepare(const QString &sql);
    bool releaseStatement(CDBStatement *&statement);
    void finalizeStatements();
    void shrinkMemory();
    bool close();
    int backup(const QString &target);
    void printStatistics();
    static void printLibraryStatistics();

    // Set when a link row names a table that is no registered record class;
    // the operation that owns the transaction then rolls it back.
    void setLinkFault(bool fault) { m_linkFault = fault; }
    bool linkFault() const { return m_linkFault; }

    // Compiled statements of released statements wait here for the next
    // prepare of the same text, until the connection goes back to the pool.
    sqlite3_stmt *takeCompiled(const QByteArray &text);
    void keepCompiled(const QByteArray &text, sqlite3_stmt *handle);

private:
    void finalizeCompiled();

    QMultiHash<QByteArray, sqlite3_stmt *> m_compiled;
    bool m_closing = false;
    QString m_path;
    sqlite3 *m_handle = nullptr;
    QHash<int, CDBStatement *> m_statements;
    int m_counter = 0;
    int m_openResult = -1;
    std::mutex m_mutex;
    bool m_linkFault = false;
};

using DBConnectionPtr = QSharedPointer<CDBConnection>;

class CDBConnectionPool {
public:
    static CDBConnectionPool &instance();
    virtual ~CDBConnectionPool();

    void init(const QString &path);
    bool configureConnection();
    DBConnectionPtr getConnection();
    void releaseConnection(const DBConnectionPtr &connection, bool discard = false);
    void close();
    QString path() const { return m_path; }
    int freeCount();

    // Longest time a statement waits out a busy database (real time, whatever
    // the test time scale).
    static constexpr int kBusyLimitMs = 30000;

private:
    CDBConnectionPool() = default;
    QList<DBConnectionPtr> m_free;
    QString m_path;
    bool m_initialised = false;
    std::mutex m_mutex;
};
