// The SQLite layer: statements, connections, the pool and busy databases.
#include "StoreFixture.h"

#include "RunProgram.h"
#include "ScopedEnv.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "WaitFor.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class ConnectionTest : public StoreTest {};

TEST_F(ConnectionTest, StatementLifecycle) {
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    ASSERT_TRUE(c->isOpen());
    // The query is valid but yields no row, which separates running a statement from having data
    // to read.
    CDBStatement *s = c->prepare(QStringLiteral("SELECT 1 WHERE 0"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->execute());
    // The count follows the current row, not the query text: one column is selected, yet without a
    // row the count is 0.
    EXPECT_EQ(s->columnCount(), 0);
    bool ok = true;
    s->getInt(0, ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(s->next());
    // Executing a finished statement does not restart it. SQLite's code 101, which marks the end
    // of the rows, is then reported as an error.
    const std::string again = capturedStdout([&] { EXPECT_FALSE(s->execute()); });
    EXPECT_EQ(again, "Error while executing the statement  101 :: no more rows available\n");
    // The query has no parameters, so binding fails and looking up a name gives 0; SQLite numbers
    // real parameters from 1.
    EXPECT_FALSE(s->bindInt(1, 1));
    EXPECT_EQ(s->parameterIndex(QStringLiteral(":x")), 0);
    EXPECT_TRUE(c->releaseStatement(s));
    // Releasing also clears the caller's pointer, which is why the variable can be reused below.
    EXPECT_EQ(s, nullptr);

    // Bad SQL still gives a statement object. The syntax error shows only when it is executed, so
    // a non-null result of prepare does not prove the text valid.
    s = c->prepare(QStringLiteral("SELEC nonsense"));
    ASSERT_TRUE(s);
    const std::string bad = capturedStdout([&] { EXPECT_FALSE(s->execute()); });
    EXPECT_EQ(bad.rfind("Error while executing the statement  1 :: ", 0), 0u) << bad;
    c->releaseStatement(s);

    s = c->prepare(QStringLiteral("SELECT NULL, 'a' || char(0) || 'b', 2.5"));
    // The first row can be read straight after execute, without a call to next.
    ASSERT_TRUE(s->execute());
    EXPECT_EQ(s->columnCount(), 3);
    // A NULL column reads as an empty text or as 0 with ok true; ok turns false only for a column
    // that does not exist, such as index 3 here.
    EXPECT_EQ(s->getText(0, ok), QString());
    EXPECT_TRUE(ok);
    EXPECT_EQ(s->getInt(0, ok), 0);
    EXPECT_TRUE(ok);
    // The text holds a zero byte between a and b. Size 3 shows that the stored length is used and
    // the text is not cut at the zero.
    EXPECT_EQ(s->getText(1, ok).size(), 3);
    EXPECT_EQ(s->getDouble(2, ok), 2.5);
    EXPECT_EQ(s->columnType(2), 2);
    s->getInt(3, ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(s->columnName(3).isEmpty());
    c->releaseStatement(s);
    CDBConnectionPool::instance().releaseConnection(c);
}

TEST_F(ConnectionTest, PoolHandsBackConnectionsInOrder) {
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    DBConnectionPtr a = pool.getConnection();
    DBConnectionPtr b = pool.getConnection();
    pool.releaseConnection(a);
    pool.releaseConnection(b);
    // The free connections are handed out first in, first out: a was released before b and so
    // comes back first.
    EXPECT_EQ(pool.getConnection().data(), a.data());
    EXPECT_EQ(pool.getConnection().data(), b.data());
    const int before = pool.freeCount();
    // With the second argument true the connection is not put back among the free ones, so their
    // number stays the same.
    pool.releaseConnection(a, true);
    EXPECT_EQ(pool.freeCount(), before);
}

TEST_F(ConnectionTest, InitOnAnotherFileNeverServesTheOldOne) {
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    DBConnectionPtr a = pool.getConnection();
    // The connection to the first file is free when init switches files. A pool that kept its free
    // list would hand it out again below.
    pool.releaseConnection(a);
    const std::string other = root.at("/opt/kavri/vital/other.pdb");
    pool.init(QString::fromStdString(other));
    DBConnectionPtr b = pool.getConnection();
    EXPECT_EQ(b->path(), QString::fromStdString(other));
    EXPECT_NE(b.data(), a.data());
}

TEST_F(ConnectionTest, PathlessPoolGivesClosedConnections) {
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    // After close the pool has no path. It still returns an object rather than null, but one that
    // is closed and prepares no statement.
    pool.close();
    const std::string out = capturedStdout([&] {
        DBConnectionPtr c = pool.getConnection();
        EXPECT_FALSE(c->isOpen());
        EXPECT_EQ(c->prepare(QStringLiteral("SELECT 1")), nullptr);
    });
    // The message carries no line end, so the two of them run together.
    EXPECT_EQ(out, "ERROR :: Database not yet initializedERROR :: Database not yet initialized");
}

TEST_F(ConnectionTest, BackupAndDiagnostics) {
    CTestChild c;
    c.setString(QStringLiteral("Name"), QStringLiteral("kept"));
    ASSERT_GT(c.insert(), 0);
    DBConnectionPtr conn = CDBConnectionPool::instance().getConnection();
    const std::string copy = root.at("/opt/kavri/vital/copy.pdb");
    EXPECT_EQ(conn->backup(QString::fromStdString(copy)), 0);
    // An empty target path is refused with 1, while 0 means that the copy was made.
    EXPECT_EQ(conn->backup(QString()), 1);
    // The copy is read with the sqlite3 program, apart from the pool, so the row must really be in
    // the new file.
    auto r = testsupport::runProgram("/usr/bin/sqlite3", {copy, "SELECT Name_h_STRING FROM CTestChild;"});
    EXPECT_EQ(r.out, "kept\n");
    const std::string stats = capturedStdout([&] { conn->printStatistics(); });
    // Only the fixed beginning is compared, since the figures that follow vary from run to run.
    EXPECT_EQ(stats.rfind("Database usage statistics for file " + dbPath() + "\n", 0), 0u) << stats;
    EXPECT_NE(stats.find("Cache write :: pCurrent="), std::string::npos);
    const std::string lib = capturedStdout([] { CDBConnection::printLibraryStatistics(); });
    EXPECT_EQ(lib.rfind("SQLlite usage statistics\n---------------------------\nMemory used :: pCurrent=", 0), 0u)
        << lib;
    CDBConnectionPool::instance().releaseConnection(conn);
}

TEST_F(ConnectionTest, InitReportsADatabaseThatCannotBeConfigured) {
    // SQLite can create a database file but not the folders above it, so a path below a missing
    // folder cannot be opened. The failure surfaces at the step that sets the journal mode.
    const std::string out = capturedStdout(
        [&] { CDBConnectionPool::instance().init(QString::fromStdString(root.at("/missing/dir/x.pdb"))); });
    EXPECT_NE(out.find("Failed to enable WAL journal mode\n"), std::string::npos) << out;
}

TEST_F(ConnectionTest, DatabaseIsPrivateAndInWalMode) {
    // WAL mode is recorded in the database file itself, not just in the connection that set it.
    EXPECT_EQ(sqlite("PRAGMA journal_mode;"), "wal\n");
    struct stat st {};
    ASSERT_EQ(stat(dbPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The database made private on the file opened: a link at its name never
// carries the change of mode to the file it leads to.
TEST_F(ConnectionTest, PrivacyIsSetOnTheFileNeverThroughALink) {
    // The file behind the link starts as 0644, so a change of mode that followed the link would
    // show as 0600.
    const std::string other = root.writeFile("/elsewhere/other.pdb", "", 0644);
    const std::string linked = root.at("/opt/kavri/vital/linked.pdb");
    ASSERT_EQ(::symlink(other.c_str(), linked.c_str()), 0);
    // Whether init succeeds on a link is left open here; only the mode of the file it leads to is
    // checked.
    capturedStdout([&] { CDBConnectionPool::instance().init(QString::fromStdString(linked)); });
    CDBConnectionPool::instance().close();
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Another process holds the write lock for `holdSeconds`.
class Locker {
public:
    // The script touches the marker only after the line that takes the lock, so the marker tells
    // that the lock step has been reached. The constructor waits for it for about 5 seconds (500
    // tries of 10 ms) and then returns regardless, which is why the tests check that the marker
    // exists.
    Locker(const std::string &db, const std::string &marker, const char *holdSeconds)
        : proc_({"sqlite3", db},
                "BEGIN EXCLUSIVE;\n.shell touch " + marker + "\n.shell sleep " + holdSeconds + "\nCOMMIT;\n") {
        for (int i = 0; i < 500 && access(marker.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returns once the sqlite3 program has ended, and so after its COMMIT.
    int wait() { return proc_.wait(); }

private:
    ChildProcess proc_;
};

class BusyTest : public StoreTest {
protected:
    // The pauses between tries are short; the 30 s bound stays whole, since
    // the other writer's time is not the program's to shorten.
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
};

TEST_F(BusyTest, SaveWaitsForAnotherWriter) {
    // The lock is held for 1.5 seconds, well within the bound, so the insert has to wait and then
    // succeed.
    Locker lock(dbPath(), root.at("/locked"), "1.5");
    ASSERT_TRUE(root.exists("/locked"));
    CTestChild c;
    c.setString(QStringLiteral("Name"), QStringLiteral("after"));
    const int id = c.insert();
    EXPECT_GT(id, 0);
    lock.wait();
    EXPECT_EQ(sqlite("SELECT Name_h_STRING FROM CTestChild;"), "after\n");
}

TEST_F(BusyTest, SaveGivesUpAfterTheBound) {
    // A writer that keeps the lock longer than the bound, set short here.
    const testsupport::ScopedEnv bound{"KAVRI_TEST_DB_BUSY_LIMIT_MS", "3000"};
    // The lock lasts 6 seconds against a bound of 3, so it is still held when the insert gives up.
    Locker lock(dbPath(), root.at("/locked"), "6");
    ASSERT_TRUE(root.exists("/locked"));
    CTestChild c;
    int id = -1;
    const std::string out = capturedStdout([&] { id = c.insert(); });
    // The id starts at -1, so the 0 must come from insert. Code 5 in the message is SQLite's busy
    // error.
    EXPECT_EQ(id, 0);
    EXPECT_NE(out.find("Error while executing the statement  5 :: database is locked\n"), std::string::npos) << out;
    lock.wait();
    EXPECT_EQ(rows("CTestChild"), 0);
}

// What the wait says, as the program's reporter gets it; the first line.
std::string s_said;
// Set by the thread that waits and read by the one that requests the stop, hence atomic. The text
// is stored before the flag is raised, so whoever sees the flag finds the text complete.
std::atomic<bool> s_saidOnce{false};
void keepSaid(const std::string &line) {
    if (!s_saidOnce) {
        s_said = line;
        s_saidOnce = true;
    }
}

// The wait for another writer says what it waits for once it lasts, and a
// stop ends it: the save fails at once, as at the bound.
TEST_F(BusyTest, AStopEndsTheWaitForAnotherWriter) {
    Locker lock(dbPath(), root.at("/locked"), "8");
    ASSERT_TRUE(root.exists("/locked"));
    // The message names the path without the temporary root of the test, unlike dbPath().
    const std::string said = "waiting for the local store /opt/kavri/vital/kavri.pdb, in use by another program";
    // The save runs in a forked child, so the stop request and the reporter set there do not reach
    // the tests that follow in this process.
    const pid_t child = ::fork();
    if (child == 0) {
        kavri::platform::setWaitReporter(&keepSaid);
        // The stop is requested only after the wait has been reported, or after about 20 seconds
        // if it never is; the insert would otherwise be stopped before it had said anything.
        std::thread stop([] {
            // Far longer than the wait takes to say it.
            for (int i = 0; i < 2000 && !s_saidOnce; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kavri::platform::requestStop();
        });
        CTestChild c;
        c.setString(QStringLiteral("Name"), QStringLiteral("stopped"));
        int id = -1;
        capturedStdout([&] { id = c.insert(); });
        // The thread must be joined before the child leaves. The child then reports through its
        // exit code alone: 0 needs both a failed insert and the exact message, and _exit skips the
        // exit handlers inherited from the test program.
        stop.join();
        ::_exit(id == 0 && s_said == said ? 0 : 1);
    }
    int status = -1;
    // The child is polled so that a hanging save cannot hang the test run. A save that ignored the
    // stop would more likely get the lock once the 8 seconds are over, return a positive id and
    // make the child exit with 1.
    const bool ended = testsupport::waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "the wait went on after the stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail at the stop, or said not "
                                                                  "what it waited for";
    // The rows are counted after the other program has finished, so nothing can still be pending.
    lock.wait();
    EXPECT_EQ(rows("CTestChild"), 0);
}

} // namespace
