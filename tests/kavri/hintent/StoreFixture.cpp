/*
 * Supplies the sample records, the child process helper and the database fixture that the store
 * tests share. The record constructors declare members with their default values, and
 * registerTestClasses hands one prototype of each registered class to CHIntent. SetUp needs that
 * registration before it opens the pool and creates the tables. Checks then read the file through
 * the separate sqlite3 program, so they see what was really written and not what a record holds in
 * memory.
 */
#include "StoreFixture.h"

#include "RunProgram.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

CTestChild::CTestChild() {
    setClassName(QStringLiteral("CTestChild"));
    setLongLong(QStringLiteral("Level"), 0);
    setString(QStringLiteral("Name"), QString());
    enablePersistence();
}

CTestOther::CTestOther() {
    setClassName(QStringLiteral("CTestOther"));
    setString(QStringLiteral("Value"), QString());
    enablePersistence();
}

CTestHolder::CTestHolder() {
    setClassName(QStringLiteral("CTestHolder"));
    setString(QStringLiteral("Title"), QStringLiteral("none"));
    setLongLong(QStringLiteral("Count"), 0);
    setDouble(QStringLiteral("Ratio"), 0.5);
    setBool(QStringLiteral("Enabled"), false);
    setBool(QStringLiteral("Active"), true);
    setStringList(QStringLiteral("Tags"), QStringList());
    setIntList(QStringLiteral("Nums"), IntList());
    setDoubleList(QStringLiteral("Vals"), DoubleList());
    setBoolList(QStringLiteral("Flags"), BoolList());
    // This local ends with the constructor, so the holder cannot depend on its address afterwards.
    CTestChild child;
    setHIntentObject(QStringLiteral("Child"), &child, true);
    setHIntentList(QStringLiteral("Items"), HIntentList(), false);
    enablePersistence();
}

CTestPair::CTestPair() {
    setClassName(QStringLiteral("CTestPair"));
    CTestChild a;
    CTestOther b;
    setHIntentObject(QStringLiteral("A"), &a, true);
    setHIntentObject(QStringLiteral("B"), &b, true);
    enablePersistence();
}

CTestLoose::CTestLoose() {
    setClassName(QStringLiteral("CTestLoose"));
    setString(QStringLiteral("Value"), QString());
    enablePersistence();
}

void registerTestClasses() {
    // Registration is done once per process, however many tests ask for it.
    static bool done = false;
    if (done)
        return;
    done = true;
    CHIntent::registerClass(QStringLiteral("CTestChild"), HSharedPtr(new CTestChild()));
    CHIntent::registerClass(QStringLiteral("CTestOther"), HSharedPtr(new CTestOther()));
    CHIntent::registerClass(QStringLiteral("CTestHolder"), HSharedPtr(new CTestHolder()));
    CHIntent::registerClass(QStringLiteral("CTestPair"), HSharedPtr(new CTestPair()));
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &input) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // A failed fork leaves -1 here, and wait() then returns -1 without waiting.
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        // The child must drop its own copy of the write end, or its standard input would never
        // reach end of file.
        close(fds[1]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. Code 127 arrives
        // in wait() as the raw status 127 * 256 = 32512.
        _exit(127);
    }
    close(fds[0]);
    if (!input.empty() && ::write(fds[1], input.data(), input.size()) < 0) {
    }
    close(fds[1]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    // A signal can interrupt waitpid before the child ends, so EINTR only repeats the call.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may belong to another process; -1 keeps the destructor and kill9 from
    // signalling it.
    pid_ = -1;
    return status;
}

void ChildProcess::kill9() {
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

void StoreTest::SetUp() {
    registerTestClasses();
    root.mkdirs("/opt/kavri/vital");
    CDBConnectionPool::instance().init(QString::fromStdString(dbPath()));
    CHIntent::createAllTables();
}

void StoreTest::TearDown() { CDBConnectionPool::instance().close(); }

std::string StoreTest::sqlite(const std::string &sql) const {
    // The test process has the same database open, so sqlite3 waits up to 5000 ms for a lock
    // before it fails.
    auto r = testsupport::runProgram("/usr/bin/sqlite3", {"-cmd", ".timeout 5000", dbPath(), sql});
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

int StoreTest::rows(const std::string &table) const {
    // atoi stops at the newline, so "4\n" gives 4; empty output gives 0, but sqlite() has then
    // already reported a failing exit code.
    return std::atoi(sqlite("SELECT count(*) FROM " + table + ";").c_str());
}
