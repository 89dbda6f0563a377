// The factory's deploy, deploy-finish and verify wirings: which executor
// each command gets and the verification field it writes first.
#include "FakeLinks.h"

#include "CCommandExecutorFactory.h"
#include "CHighSecurityOfflineDeployCommandExecutor.h"
#include "CInstallCommandExecutor.h"
#include "CInstallFinishCommandExecutor.h"
#include "CRecoverCommandExecutor.h"
#include "CVerifyCommandExecutor.h"
#include "CGlobal.h"
#include "TempRoot.h"
#include "../CommonLayerScope.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

// Builds one command parameter in the form the factory reads: an intent holding a name and a value
// under fixed keys. The value defaults to an empty string, for words given without one, such as
// "force".
HSharedPtr param(const char *name, const char *value = "") {
    HSharedPtr p(new CHIntent());
    p->setString("parameter_name", name);
    p->setString("parameter_value", value);
    return p;
}

} // namespace

using appcoretest::is;

// The fakes append each write to a list, so an expected list covers all calls since the last
// clear. The pointer e is reused, so each type check belongs right after the call that filled it.
TEST(DeployFactory, ExecutorsAndVerifyField) {
    appcoretest::FakeFacade facade;
    appcoretest::FakeRest rest;
    appcoretest::FakeSync sync;
    CCommandExecutorFactory factory(&facade, &rest, &sync, false, false, false, false);
    CCommandExecutorSharedPtr e;

    ASSERT_TRUE(factory.createExecutors(CommandIndex::Deploy, HIntentList(), e, false));
    EXPECT_TRUE(is<CInstallCommandExecutor>(e));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::Deploy, HIntentList{param("NoAutoVerify")}, e, false));
    // One entry per Deploy call, in call order: the empty list gave autoVerify, NoAutoVerify gave
    // noAutoVerify.
    EXPECT_EQ(sync.namespaceWrites, (QStringList{"QARNKAVRI.Verify=autoVerify", "QARNKAVRI.Verify=noAutoVerify"}));

    // DEPLOYREBOOT looks at its first parameter only, through the facade.
    ASSERT_TRUE(factory.createExecutors(CommandIndex::DeployReboot, HIntentList(), e, false));
    // Here noautoverify stands second, behind "other", so it must not switch verification off.
    ASSERT_TRUE(factory.createExecutors(CommandIndex::DeployReboot, HIntentList{param("other"), param("noautoverify")},
                                        e, false));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::DeployReboot, HIntentList{param("noautoverify")}, e, false));
    EXPECT_TRUE(is<CInstallCommandExecutor>(e));
    // Three DeployReboot calls leave just two writes, and the single noAutoVerify is the last one,
    // from the call that had the word in first place.
    EXPECT_EQ(facade.writes, (QStringList{"QARNKAVRI.Verify=autoVerify", "QARNKAVRI.Verify=noAutoVerify"}));

    // Without this clear the two Deploy entries above would still be listed and the emptiness
    // check below would fail.
    sync.namespaceWrites.clear();
    ASSERT_TRUE(factory.createExecutors(CommandIndex::Deploy, HIntentList{param("offlinehighsecurity")}, e, false));
    EXPECT_TRUE(is<CHighSecurityOfflineDeployCommandExecutor>(e));
    EXPECT_TRUE(sync.namespaceWrites.isEmpty());

    ASSERT_TRUE(factory.createExecutors(CommandIndex::Verify, HIntentList{param("force")}, e, false));
    EXPECT_TRUE(is<CVerifyCommandExecutor>(e));
    ASSERT_TRUE(
        factory.createExecutors(CommandIndex::DeployFinish, HIntentList{param("kavrireturncode", "2")}, e, false));
    EXPECT_TRUE(is<CInstallFinishCommandExecutor>(e));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::Recovery, HIntentList(), e, false));
    EXPECT_TRUE(is<CRecoverCommandExecutor>(e));

    // Queued mode wants the task-queue executor: nothing is built, the
    // field is written all the same.
    CCommandExecutorFactory queued(&facade, &rest, &sync, false, false, false, true);
    // A fresh pointer is needed, as e still holds the recovery executor and could not show that
    // nothing was built.
    CCommandExecutorSharedPtr none;
    sync.namespaceWrites.clear();
    EXPECT_FALSE(queued.createExecutors(CommandIndex::Deploy, HIntentList(), none, false));
    EXPECT_FALSE(queued.createExecutors(CommandIndex::DeployFinish, HIntentList(), none, false));
    EXPECT_TRUE(none.isNull());
    // Two refused calls, one entry: Deploy writes the field before it fails, while DeployFinish
    // adds nothing here.
    EXPECT_EQ(sync.namespaceWrites, QStringList{"QARNKAVRI.Verify=autoVerify"});
}

// Deploy-finish reaches the application's settings import and queue runner
// through the hooks the application hands its factories.
TEST(DeployFactory, FinishUsesTheApplicationHooks) {
    testsupport::TempRoot root;
    const kavritest::CommonLayerScope common;
    // All three files must exist beforehand, or the checks at the end that they are gone would
    // prove nothing.
    root.writeFile("/usr/local/kavri/kavri_cfg_bkp.dat", "backup");
    root.writeFile("/usr/local/kavri/kavri_cfg.dat", "user");
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "");
    QStringList imports;
    QStringList runs;
    CCommandExecutorFactory::ApplicationHooks hooks;
    // Records the bare file name, since the folder in front of it changes with the test root. The
    // suffix would reveal a call with the last flag set; the expected list has none.
    hooks.importBackupConfiguration = [&](bool, IKavriMetadataAccess *, IControllerRestAccess *, IStateSyncAccess *,
                                          bool, const QString &file, bool everything) {
        imports << QFileInfo(file).fileName() + (everything ? " everything" : "");
        return 0;
    };
    hooks.runZuvQueuedUpdate = [&](bool internalCall, IKavriMetadataAccess *, IControllerRestAccess *,
                                   IStateSyncAccess *, bool, const QString &returnCode) {
        // The bool is formatted as a number, so an internal call with return code 2 is recorded as
        // "1 2".
        runs << QStringLiteral("%1 %2").arg(internalCall).arg(returnCode);
        return 42;
    };

    appcoretest::FakeFacade facade;
    facade.updateMode = 88;
    appcoretest::FakeRest rest;
    appcoretest::FakeSync sync;
    CCommandExecutorFactory factory(&facade, &rest, &sync, false, false, true, false, hooks);
    CCommandExecutorSharedPtr e;
    ASSERT_TRUE(
        factory.createExecutors(CommandIndex::DeployFinish, HIntentList{param("kavrireturncode", "2")}, e, false));
    // The hook's 42 must come back unchanged as the executor's own result.
    EXPECT_EQ(e->execute(), 42);
    // The order counts: the backup is imported before the user's file.
    EXPECT_EQ(imports, (QStringList{"kavri_cfg_bkp.dat", "kavri_cfg.dat"}));
    EXPECT_EQ(runs, QStringList{"1 2"});
    // The stub hooks delete nothing, so the removal is the work of the code under test.
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_cfg_bkp.dat"));
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_cfg.dat"));
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
}
