#pragma once
// STATUS while the controller queues the updates: the status table, then an
// inventory report built from the controller's update task queue and
// component repository.
#include "CCommandExecutor.h"

#include <QMap>
#include <QSharedPointer>
#include <QStringList>

// Prints the ordinary status table.
class IStatusReport {
public:
    virtual ~IStatusReport() = default;
    virtual void generateStatusReport(bool offline) = 0;
};

class CHalvarnStatusCommandExecutor : public CCommandExecutor {
public:
    // The status report is required.
    CHalvarnStatusCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool reportFlag,
                                  bool serverSettings, QSharedPointer<IStatusReport> statusReport);
    int execute() override;
    bool isCommandAllowed() override { return true; }

    void getExpandedUpdateTask();
    void getExpandedComponentInfo();
    void printInventoryReport();

private:
    HSharedPtr readCollection(const QString &uri);

    bool m_reportFlag;
    bool m_serverSettings;
    QSharedPointer<IStatusReport> m_statusReport;
    int m_taskCount = 0;
    int m_runtimeAgentCount = 0;
    int m_controllerCount = 0;
    int m_firmwareCount = 0;
    int m_rebootRequired = 0;
    QStringList m_fileNames;
    QMap<QString, HSharedPtr> m_components;
};
