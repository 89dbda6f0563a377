// The factory's chains of the settings, schedule, activation, service and
// status commands.
#include "CCommandExecutorFactory.h"

#include "CIsoMounter.h"
#include "CRebootCommandExecutor.h"
#include "CServiceCommandExecutors.h"
#include "ConfigCommandExecutors.h"
#include "CSetCommandExecutor.h"
#include "CStatusCommandExecutor.h"

#include "Files.h"

#include <QCoreApplication>

bool CCommandExecutorFactory::isSettingsIndex(int commandIndex) {
    switch (commandIndex) {
    case CommandIndex::Status:
    case CommandIndex::Set:
    case CommandIndex::Register:
    case CommandIndex::Activate:
    case CommandIndex::Stop:
    case CommandIndex::Start:
    case CommandIndex::Version:
        return true;
    default:
        return false;
    }
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildSetExecutor(const HIntentList &parameters, bool quiet,
                                                                    bool restore) {
    const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    const CCommandExecutorSharedPtr start(
        new CStartCommandExecutor(m_serviceRun, quiet, manager, m_facade, m_queuedMode));
    const CCommandExecutorSharedPtr registration(new CRegisterCommandExecutor(
        m_serviceRun, quiet, manager, start, kavri::files::programFile(), m_facade, false, false));
    // On the way back to on-demand mode the service is stopped and its host
    // registration removed; the provider registration stays.
    const CCommandExecutorSharedPtr stop(new CStopCommandExecutor(m_serviceRun, quiet, manager, m_facade));
    const CCommandExecutorSharedPtr deregister(
        new CDeregisterCommandExecutor(m_serviceRun, quiet, manager, stop, m_rest, m_facade, false, false));
    return CCommandExecutorSharedPtr(new CSetCommandExecutor(
        m_serviceRun, quiet, m_facade, parameters, registration, deregister,
        createBackupExporter(m_serviceRun, true, QStringLiteral("backup_cfg.dat"), m_facade, false), restore));
}

bool CCommandExecutorFactory::createSettingsExecutor(int commandIndex, const HIntentList &parameters,
                                                     CCommandExecutorSharedPtr &executor) {
    const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    const auto start = [&] {
        return CCommandExecutorSharedPtr(
            new CStartCommandExecutor(m_serviceRun, m_quiet, manager, m_facade, m_queuedMode));
    };
    const auto registration = [&] {
        return CCommandExecutorSharedPtr(new CRegisterCommandExecutor(
            m_serviceRun, m_quiet, manager, start(), kavri::files::programFile(), m_facade, false, false));
    };
    switch (commandIndex) {
    case CommandIndex::Status:
        // The server-settings screen looks for the high-security install set
        // on the host's USB mount points.
        CStatusCommandExecutor::setUsbMountPointFinder(getUsbMountPoints);
        executor.reset(new CStatusCommandExecutor(m_serviceRun, m_quiet, m_facade, m_cindra,
                                                  hasParameter(parameters, QStringLiteral("serversettings"))));
        return true;
    case CommandIndex::Set:
        executor = buildSetExecutor(parameters, m_quiet, false);
        return true;
    case CommandIndex::Register:
        executor = registration();
        return true;
    case CommandIndex::Activate:
        // A first parameter "force" activates without asking.
        createActivation(!firstParameterIs(parameters, QStringLiteral("force")), executor);
        return true;
    case CommandIndex::Stop:
        executor.reset(new CStopCommandExecutor(m_serviceRun, m_quiet, manager, m_facade));
        return true;
    case CommandIndex::Start:
        executor = start();
        return true;
    case CommandIndex::Version:
        executor.reset(new CVersionCommandExecutor(m_serviceRun, m_quiet, m_facade,
                                                   firstParameterIs(parameters, QStringLiteral("short"))));
        return true;
    default:
        return false;
    }
}
