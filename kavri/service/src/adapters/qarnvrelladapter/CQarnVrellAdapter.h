#pragma once
// CQarnVrellAdapter: drives the update engine for one command run. It writes
// the engine's encrypted input file, starts the engine from the staging
// directory with the wrapped session key on its standard input, follows it
// with the result watcher, maps its exit code, reads its report files into
// the adapter's lists and the system inventory, and gathers its logs.
#include "HIntent.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

class IKavriMetadataAccess;

class CQarnVrellAdapter {
public:
    // The facade is not owned and outlives the adapter.
    CQarnVrellAdapter(const QString &stagingDirectory, const QString &sourcePath, IKavriMetadataAccess *metadata,
                      bool offline, bool newEngine);
    ~CQarnVrellAdapter();
    CQarnVrellAdapter(const CQarnVrellAdapter &) = delete;
    CQarnVrellAdapter &operator=(const CQarnVrellAdapter &) = delete;

    // Where the adapter says what a stop means while the engine runs (the
    // run waits for it; a second stop ends it): an on-demand run's console.
    // Nothing is said without it.
    void setConsole(std::function<void(const QString &)> show) { console = std::move(show); }

    // ---- engine version and operations ----------------------------------------------
    int getVrellVersion();
    bool isSecurityStateSupported();
    int stage(HIntentList &needsInstall, bool &selfUpdatePresent, QString &selfUpdateFileName, int timeoutMs);
    int install();
    int verify(HIntentList &components);

    QString prepareInputFileContents(const QString &operation);
    // 0 when written and its key exported, 1 when the key could not be,
    // kInputNotWritten when the file itself was not written (what stood at
    // its name, a link, a FIFO or a folder, is left as it is).
    int encryptInputFile(const QString &text, const QString &inputFile, QString &exportedKey);
    static constexpr int kInputNotWritten = 2;
    void buildArguments(QStringList &arguments, const QString &inputFile, const QString &operation);
    void addTpmBypass(QStringList &arguments, QString &text);
    int runQarnVrell(const QStringList &arguments, int timeoutMs, const QString &exportedKey,
                     const QString &engineRoot);
    int validateCommandResponse(int exitCode);
    QString convertToLumoNodeStatus(int exitCode);

    // Where the input file of an operation is written, owner-only: the
    // staging directory. It stays there until the next run of the same
    // operation replaces it (its key is the run's, handed only to the engine).
    QString inputFilePath(const QString &fileName) const;

    // ---- engine files and clean-up ----------------------------------------------------
    static bool isNewVrellBuild(const QString &directory);
    bool compareQarnVrellFiles();
    bool isBundleXmlMissing(const QString &directory);
    bool readBundleVersion(const QString &directory, QString &version);
    bool findBundleXml(const QString &directory, QString &filePath);
    bool getVrellDbPath(bool flag, QString &directory);
    bool removeDbJournalFiles(const QString &directory);
    static QString getVrellLogDirectory(bool newEngine);
    static QString getInstallDetailsFilePath(bool newEngine);
    bool removeInstallDetailsFile(bool newEngine);
    bool hasFailedDependencies() const { return failedDependenciesFound; }
    HIntentList getFailedDependencyComponents() const { return failedDependencyComponents; }

    // ---- combined report ------------------------------------------------------------------
    bool readCombinedReport(HIntentList &needsInstall, bool &selfUpdatePresent, QString &selfUpdateFileName,
                            bool &nothingToInstall, bool verifyRun);
    void blockSelfDowngrade(HIntentList &components);
    bool checkDriverPackages(bool &nothingToInstall);
    // The SATA driver packages a verify run does not count as outstanding.
    static const QStringList &driverPackages();
    // The engine's reason text of a component that failed its signature check.
    static const QString &signatureFailureReason();

    // ---- inventory, deploy and activation results ------------------------------------------
    int getInventoryResults(CHIntent &inventory);
    bool buildComponentInventory(const HIntentList &needsInstall, HIntentList &components, int &softwareAndDriverCount,
                                 int &firmwareCount, bool &rebootRequired);
    int updateDeployResults(CHIntent &inventory);
    void buildDeployedComponentInventory(const HIntentList &results, CHIntent &inventory);
    int mergeDeployedComponentResults(const HIntentList &results, CHIntent &inventory);
    int updateActivationResults(CHIntent &inventory, bool directActivation);
    bool compareComponents(CHIntent &inventory, const QStringList &exclusions);

    // ---- execution details and log gathering ------------------------------------------------
    static QString readExecutionDetailsError();
    static int removeExecutionDetailsFiles();
    static bool gatherlogs(const QString &operationPrefix, bool preferStagedScript, bool move,
                           const QString &stagingDir, QString &archivePath, bool toolLogs, bool debugLogDir);
    // Makes gatherlogs the log gathering of the controller log upload
    // (the program's own script, tool logs included, nothing moved).
    static void registerOfflineLogGatherer();

    // Read by the callers after a run.
    const QStringList &getPendingInstallNames() const { return pendingInstallNames; }
    QString getEngineVersion() const { return engineVersion; }

private:
    QString engineProgram() const;
    QString engineFolder() const;
    // A path as the engine gets it: one inside the staging folder by the
    // host's checked path for it; empty, the refusal logged and kept, when
    // the check fails.
    QString handed(const QString &path);
    // After a run: false, the refusal logged, when the staging folder no
    // longer passes the check.
    bool stillHanded();

    QString sourcePath;
    QString stagingDirectory;
    QString engineVersion;
    QStringList pendingInstallNames;
    IKavriMetadataAccess *metadata;
    HIntentList needsInstallComponents;
    HIntentList failedDependencyComponents;
    HIntentList signatureFailedComponents;
    bool failedDependenciesFound = false;
    bool hasOmittedComponents = false;
    bool offline;
    bool newEngine;
    QStringList engineFiles;
    QTime timeOfDay;
    QString refusal;
    std::function<void(const QString &)> console;
};
