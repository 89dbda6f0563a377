#pragma once
// Base of every kavri command executor: the console pair (service run,
// quiet), the metadata facade, and the shared message and install-state
// operations.
#include "KavriServiceLinks.h"
#include "RunMark.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

class CCommandExecutor {
public:
    CCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    virtual ~CCommandExecutor();

    virtual int execute() = 0;
    virtual int performShutdown();
    virtual void setResetServerTask(bool reset);
    virtual void setParameters(const HIntentList &parameters);
    virtual void setRebootFlag(bool reboot);
    virtual bool checkActivationState();
    virtual void showMessage(const QString &text, bool simplify, bool newline, int severity, int auditKind);
    virtual bool isCommandAllowed();

    void setGranularStatus(int code, const QString &argumentText, bool flag);
    HIntentList buildAdditionalMessageList(const QList<int> &codes, const QList<QStringList> &argumentLists,
                                           const QString &engineMessageId);
    int updateInstallState(const QString &state, int code, QList<int> &extraCodes, QList<QStringList> &argumentLists,
                           const QString &engineMessageId);
    int setAdditionalMessageIds(const QList<int> &codes);

    IKavriMetadataAccess *facade() const { return m_facade; }

protected:
    int syncToAppliance();
    // The request a run mark names: the stored requestor and baseline.
    CRunMark::Request storedRunRequest() const;

    bool m_serviceRun;
    bool m_quiet;
    IKavriMetadataAccess *m_facade;
};

using CCommandExecutorSharedPtr = QSharedPointer<CCommandExecutor>;

// A collaborator an executor cannot work without (an inner executor, a
// runner): passed through, or std::invalid_argument "<what> is missing".
template <class T>
T requireLink(T link, const char *what) {
    if (!link)
        throw std::invalid_argument(std::string(what) + " is missing");
    return link;
}
