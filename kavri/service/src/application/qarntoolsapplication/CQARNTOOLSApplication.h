#pragma once
// The one application object of kavri: it holds the controller, facade and
// synchroniser links for the life of the process, runs the service loop and
// the on-demand command run.
#include "CCommandExecutorFactory.h"
#include "KavriServiceLinks.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <optional>

class CCommandLineParser;
class CControllerRestAccess;
class CJsonInterface;
class CServiceLinks;
class IControllerClock;

class CQARNTOOLSApplication : public QCoreApplication {
public:
    CQARNTOOLSApplication(int &argc, char **argv, bool cindra, bool supportedHardware, bool miniIso);
    ~CQARNTOOLSApplication() override;

    // Service loop; false when the service was refused or the pid file could
    // not be written, and the service never ran.
    bool startOnLinuxAsService();
    // The service's start-up gate: true, with the reason on the console and
    // in the log, when this process may not run as the service (another
    // service runs, the instance lock cannot be had, or the pid file's name
    // holds no regular file).
    static bool refuseServiceStart();
    static void killSignalHandler(int signalNumber);
    static bool installSignalHandlers();
    // The same signals for an on-demand run: the first asks the run to stop
    // (its waits end and a task it took over is left for the next walk), a
    // second one ends the process at once.
    static void installCommandSignalHandlers();
    static bool isStopRequested();
    void waitPollingInterval();
    // Closes the controller channels the service keeps between polls.
    void releaseControllerChannels();
    void waitInSteps(int limitMs);
    static void waitMilliseconds(int milliseconds);

    void pollOnce();
    void runServiceCycle();
    bool isSelfUpdateInProgress();
    int setServiceState(const QString &state);
    void logSystemDetails();
    void readFirewallState(bool &loaded, bool &enabled);
    bool shouldLeaveServiceMode();

    int runOnDemand();
    void commandLineArguments(QStringList &arguments);
    void closeControllerSession();
    void handleZUVCredentials(int commandIndex, HIntentList &parameters);
    int recoverInitialisation();

    void seedLocalStore();
    int runAutoMode();
    // Runs the automatic schedule chain when a schedule is pending in an automatic mode.
    int runPendingSchedule();
    void initializeProvider(bool serviceRun);
    static bool isProviderVersionBelow250(const QString &version);
    static bool loadSchemaDefaults(const QString &path, HSharedPtr &record);
    static int importBackupConfiguration(bool serviceRun, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                         IStateSyncAccess *stateSync, bool cindra, const QString &file,
                                         bool importEverything);
    static void restoreInstallingBackup(bool serviceRun, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                        IStateSyncAccess *stateSync, bool cindra);
    static void runSetAutoStage(IKavriMetadataAccess *facade, IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                                bool cindra, bool queuedMode);
    static int runZuvQueuedUpdate(bool queuedMode, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                  IStateSyncAccess *stateSync, bool cindra, const QString &returnCode);

    // The application's steps the deploy executors of every factory call.
    static CCommandExecutorFactory::ApplicationHooks applicationHooks();

    // Wires in another controller REST adapter, metadata facade and state
    // synchroniser (not owned) in place of the program's own.
    void setServiceLinks(IControllerRestAccess &rest, IKavriMetadataAccess &facade, IStateSyncAccess &stateSync);

    // The state synchroniser every run of this object uses.
    IStateSyncAccess *stateSynchroniser() const { return m_stateSync; }

    // The on-demand run asked for the logs to be gathered when the program ends.
    bool logUploadRequested() const { return m_logUploadRequested; }

private:
    // Overwrites the password words of the process arguments in place.
    void scrubPasswordArguments();
    int readPollingInterval();
    // Steps of the on-demand run.
    struct OnDemandCommand;
    void readOnDemandArguments(OnDemandCommand &run);
    bool parseOnDemandCommand(CCommandLineParser &parser, OnDemandCommand &run);
    // False (the command refused and told so) when another process holds
    // the run lock that the command's executor needs.
    bool takeRunLock(OnDemandCommand &run);
    bool passesControllerGate(const OnDemandCommand &run);
    bool passesRecoveryCheck(OnDemandCommand &run);
    bool applyUpdateMode(OnDemandCommand &run);
    // The recovery of service start-up, for a stage or deploy that ended
    // without finishing; skipped while a run holds the run lock. False when
    // the recovery itself failed.
    bool recoverInterruptedRun(bool serviceRun);
    // An on-demand command that finds a Staging or Installing request that a
    // run of this host left, no process running it any more, recovers it
    // first; a run mark the request has left is removed.
    void recoverStaleRequest(const OnDemandCommand &run);
    void executeOnDemandCommand(OnDemandCommand &run);
    int finishOnDemand(const OnDemandCommand &run);
    // The controller is there and the run is neither offline nor mini-ISO.
    bool isConnectedRun() const;
    // Tells the administrator how to give the tool access to the controller.
    void logAccessGuidance();

    // The program's own controller access; destroyed after the local store.
    std::unique_ptr<CControllerRestAccess> m_controller;
    // The links every run uses; never null: the program's own, set by the
    // constructor, or those of setServiceLinks.
    IControllerRestAccess *m_rest = nullptr;
    IKavriMetadataAccess *m_facade = nullptr;
    IStateSyncAccess *m_stateSync = nullptr;
    // The controller's clock as the local store reads it.
    std::unique_ptr<IControllerClock> m_clock;
    std::unique_ptr<CJsonInterface> m_store;
    // The facade chain over the controller access and the store; destroyed
    // before both.
    std::unique_ptr<CServiceLinks> m_links;
    // The poll cycle's clocks, kept from poll to poll for the life of the
    // service loop.
    struct PollState {
        kavri::platform::Stopwatch cycle;
        bool cycleStarted = false;
        qint64 sinceLastCycle = 0;
        bool selfUpdate = false;
        kavri::platform::Stopwatch selfUpdateWatch;
        // The stored polling interval last replaced, while it is stored.
        std::optional<int> replacedInterval;
    };
    PollState m_poll;
    bool m_logUploadRequested = false;
    bool m_cindra;
    bool m_supportedHardware;
    bool m_miniIso;
    int &m_argc;
    char **m_argv;
};

extern CQARNTOOLSApplication *g_application;
