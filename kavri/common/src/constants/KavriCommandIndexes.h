#pragma once
// Command indexes: the numbers the command-word table gives the commands and
// the executor factory builds executors for.

namespace CommandIndexes {
enum CommandIndex : int {
    Help = 1,
    Status = 2,
    Stage = 3,
    Deploy = 4,
    DeployReboot = 5,
    Set = 6,
    ImportConfig = 7,
    ExportConfig = 8,
    Register = 9,
    Deregister = 10,
    ClearStaging = 11,
    Activate = 12,
    Stop = 13,
    Start = 14,
    Version = 15,
    DeployFinish = 16,
    Verify = 17,
    // Internal chains without a command word.
    Recovery = 18,
    IsSelfUpdate = 19,
    Configure = 20,
    AutoDeploy = 21,
    ImportKeys = 22,
    ImportConfigFromTrova = 23,
    // 24 has no command and no executor.
    ZuvQueuedUpdate = 25,
    ClearZuvCreds = 26,
    AddCertificate = 27,
    ClearCertificate = 28,
    AppAccountDelete = 29,
    AppAccountCreate = 30,
};
} // namespace CommandIndexes
using CommandIndex = CommandIndexes::CommandIndex;
