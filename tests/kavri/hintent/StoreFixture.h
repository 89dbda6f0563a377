#pragma once
// Record classes and a store on a fresh database file for the store's tests.
#include "DBConnection.h"
#include "HIntent.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

class CTestChild : public CHIntentInheritor {
public:
    CTestChild();
    CHIntent *clone() const override { return new CTestChild(*this); }
    CHIntent *newInstance() const override { return new CTestChild(); }
};

class CTestOther : public CHIntentInheritor {
public:
    CTestOther();
    CHIntent *clone() const override { return new CTestOther(*this); }
    CHIntent *newInstance() const override { return new CTestOther(); }
};

class CTestHolder : public CHIntentInheritor {
public:
    CTestHolder();
    CHIntent *clone() const override { return new CTestHolder(*this); }
    CHIntent *newInstance() const override { return new CTestHolder(); }
};

// Holds one record of each of two classes whose ids run independently.
class CTestPair : public CHIntentInheritor {
public:
    CTestPair();
    CHIntent *clone() const override { return new CTestPair(*this); }
    CHIntent *newInstance() const override { return new CTestPair(); }
};

// A record class that is never registered.
class CTestLoose : public CHIntentInheritor {
public:
    CTestLoose();
    CHIntent *clone() const override { return new CTestLoose(*this); }
    CHIntent *newInstance() const override { return new CTestLoose(); }
};

void registerTestClasses();

// Output that printf wrote while `fn` ran.
template <typename F>
std::string capturedStdout(F fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A child process with its standard input fed from a text; killed and
// reaped when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string> &argv, const std::string &input);
    ~ChildProcess();
    pid_t pid() const { return pid_; }
    int wait();
    void kill9();

private:
    pid_t pid_ = -1;
};

class StoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dbPath() const { return root.at("/opt/kavri/vital/kavri.pdb"); }
    // Runs the sqlite3 program on the database and returns its output.
    std::string sqlite(const std::string &sql) const;
    int rows(const std::string &table) const;

    testsupport::TempRoot root;
};
