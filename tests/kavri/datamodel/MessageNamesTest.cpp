// Registry message names and the full message ids built from them.
#include "CGlobal.h"
#include "ClassRegistration.h"
#include "MessageId.h"

#include <gtest/gtest.h>

// Checks the lookup from a numeric message id to its registry name, and the full id that
// CGlobal::buildMessageId() forms from a prefix and that name. The first two tests sample values
// with and without a name and count the named ones over a range. The last test composes full ids,
// whose prefix follows the static flag CGlobal::supportedHardware. That flag is shared by the
// whole process, so the test sets it before each group of calls and leaves it true.
TEST(MessageNames, TableMatchesTheRegistry) {
    const struct {
        int value;
        const char *name;
    } rows[] = {{7, "ComponentFailedToDeploy"},
                {8, "QarnVrellUnSupportedOSError"},
                {17, "StateChangedInServerSettings"},
                {34, "Success"},
                {46, "QarnVrellExecutionError"},
                {59, "UnknownDataInQarnServerSettings"},
                {64, "ScheduleMissed"},
                {68, "StagedInAutoMode"},
                {70, "DeployedInAutoMode"},
                {71, "RetryStageAtScheduleTime"},
                {73, "VrellSecurityVerficationFailed"},
                {82, "WaitingForUpdateManagerInstruction"},
                {101, "VrellExecutionError"},
                {108, "VrellVersionMismatchInHighSecurityMode"},
                {111, "FailedDependencyComponent"},
                {115, "VirtualMediaMountSuccesfull"},
                {126, "ComponentUptoDate"},
                {130, "ShuttingDown"}};
    for (const auto &r : rows)
        EXPECT_EQ(messageIdToName(r.value).toStdString(), r.name) << r.value;
    EXPECT_EQ(messageIdToName(MessageId::ZuvQueuedUpdateDisabled), "ZuvQueuedUpdateDisabled");
}

TEST(MessageNames, ValuesWithoutNameGiveEmptyText) {
    int named = 0;
    for (int v = -5; v <= 200; ++v)
        named += messageIdToName(v).isEmpty() ? 0 : 1;
    // A changed count shows a name added to or lost from -5 to 200 even where neither list of
    // samples holds its value.
    EXPECT_EQ(named, 77);
    for (int v : {0, 6, 9, 42, 60, 63, 72, 84, 85, 92, 100, 110, 112, 124, 125, 127, 128, 131})
        EXPECT_TRUE(messageIdToName(v).isEmpty()) << v;
}

TEST(MessageNames, FullMessageIdByControllerGeneration) {
    kavri::datamodel::ensureClassesRegistered();
    QString id;
    CGlobal::supportedHardware = true;
    EXPECT_EQ(CGlobal::buildMessageId(MessageId::Success, id), 0);
    EXPECT_EQ(id, "KAVRI.6.2.0.Success");
    CGlobal::supportedHardware = false;
    CGlobal::buildMessageId(MessageId::Success, id);
    EXPECT_EQ(id, "QARNKAVRI.6.2.0.Success");
    CGlobal::supportedHardware = true;
    // 9 has no name, so just the prefix with its closing dot remains.
    CGlobal::buildMessageId(9, id);
    EXPECT_EQ(id, "KAVRI.6.2.0.");
    CGlobal::buildMessageId(131, id);
    EXPECT_EQ(id, "KAVRI.6.2.0.");
}
