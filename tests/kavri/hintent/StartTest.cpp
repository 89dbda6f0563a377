// Start of the local database through the common layer.
#include "CGlobal.h"
#include "KavriLog.h"
#include "StoreFixture.h"

#include <sys/stat.h>

#include "../CommonLayerScope.h"

namespace {

// Registers the record classes first, then starts the database and checks what initDatabase left
// on disk.
TEST(StartTest, InitDatabaseCreatesThePrivateStoreAndItsLog) {
    testsupport::TempRoot root;
    registerTestClasses();
    const kavritest::CommonLayerScope common;
    EXPECT_EQ(CGlobal::initDatabase(), 0);
    struct stat st {};
    ASSERT_EQ(stat(root.at("/opt/kavri/vital").c_str(), &st), 0);
    // The mask drops the file type bits: a folder's 040700 becomes 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(root.at("/opt/kavri/vital/kavri.pdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(CHIntent::listTables().contains(QStringLiteral("CTestHolder_polymorphic")));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/database.log"));

    HSharedPtr r(new CHIntent());
    r->setString(QStringLiteral("k"), QStringLiteral("v"));
    bool ok = false;
    CHIntent::writeMetadataFile(r, QStringLiteral("CStart"), ok);
    EXPECT_TRUE(ok);
    // Logging is closed before its file is read back.
    CGlobal::closeLogging();
    const std::string log = root.readFile("/opt/kavri/tmp/kavri_1.log");
    EXPECT_TRUE(testsupport::logHolds(log, "Writing to Metadata in File: " + root.at("/opt/kavri/vital/CStart.json")))
        << log;
    // No StoreTest fixture is in use here, so the test closes the pool itself, while the temporary
    // root still exists.
    CDBConnectionPool::instance().close();
}

} // namespace
