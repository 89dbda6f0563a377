// The factory's chains of the imports, the automatic deploy, the
// controller-managed status and DEREGISTER: which executor each index gets.
#include "FakeLinks.h"

#include "CCommandExecutorFactory.h"
#include "CHalvarnStatusCommandExecutor.h"
#include "CScheduleCommandExecutor.h"
#include "ConfigCommandExecutors.h"
#include "SettingsFileExecutors.h"

#include <gtest/gtest.h>

using appcoretest::is;

// Drives one factory, built with four flags off, over in-memory doubles and checks the dynamic
// type that each request leaves in one shared pointer. The pointer is reused from call to call, so
// each request is asserted first: after a refused one the type check could be looking at the
// executor of the request before it.
TEST(ConfigFactory, EveryCommandButTheQueuedUpdateGetsItsExecutor) {
    appcoretest::FakeFacade facade;
    appcoretest::FakeRest rest;
    appcoretest::FakeSync sync;
    CCommandExecutorFactory factory(&facade, &rest, &sync, false, false, false, false);
    CCommandExecutorSharedPtr e;

    ASSERT_TRUE(factory.createExecutors(CommandIndex::ImportConfig, HIntentList(), e, false));
    EXPECT_TRUE(is<CImportConfigCommandExecutor>(e));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::ImportConfigFromTrova, HIntentList(), e, false));
    EXPECT_TRUE(is<CImportConfigFromTrovaCommandExecutor>(e));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::Deregister, HIntentList(), e, false));
    EXPECT_TRUE(is<CDeregisterCommandExecutor>(e));

    // The automatic deploy writes the verification field first.
    ASSERT_TRUE(factory.createExecutors(CommandIndex::AutoDeploy, HIntentList(), e, false));
    EXPECT_TRUE(is<CScheduleCommandExecutor>(e));
    // The whole list is compared, so this also shows that the two imports and DEREGISTER wrote
    // nothing through the facade.
    EXPECT_EQ(facade.writes, QStringList{"QARNKAVRI.Verify=autoVerify"});

    // Turned on after the factory was built: a factory that copied the answer in its constructor
    // would still take the mode as not queued here.
    sync.queued = true;
    ASSERT_TRUE(factory.createExecutors(CommandIndex::Status, HIntentList(), e, false));
    EXPECT_TRUE(is<CHalvarnStatusCommandExecutor>(e));
}
