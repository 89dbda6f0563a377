// The inter-process REST lock, the REST operation with its attempt loop and
// error analysis, and the smaller operations that take the same lock.
#include "CLumoAdapter.h"
#include "Blackbox.h"
#include "CRedfishLib.h"
#include "FileOpen.h"
#include "LumoLog.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"
#include "Vosk.h"

#include "Files.h"

#include <QDir>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// The REST lock as this process holds it: the descriptor and the thread
// that took it; -1 when it is not held.
std::mutex s_heldMutex;
int s_heldFd = -1;
std::thread::id s_holder;
// The adapter whose controller session this process holds.
CLumoAdapter *s_sessionOwner = nullptr;

// While a channel of this process waits for a free channel node, what it
// holds that other kavri processes may wait for is let go: the nodes it
// holds idle (the audit log's while no record is being sent, the
// controller session's while no call runs; each is opened again at its next
// use), so that a process waiting for a second node never keeps another
// from its first; and the REST lock of a call waiting for a node, since the
// node's holder may wait for the lock before it ends the use of its nodes
// (the service in its cycle).
void letGoWhileNoNodeIsFree(bool waiting) {
    if (waiting) {
        ReleaseIdleBlackboxNode();
        CLumoAdapter *owner = nullptr;
        {
            const std::lock_guard<std::mutex> lock(s_heldMutex);
            if (s_heldFd < 0)
                owner = s_sessionOwner;
        }
        if (owner)
            owner->closeIdleControllerChannel();
    }
    int fd;
    {
        const std::lock_guard<std::mutex> lock(s_heldMutex);
        if (s_heldFd < 0 || s_holder != std::this_thread::get_id())
            return;
        fd = s_heldFd;
    }
    if (waiting) {
        LUMO_LOG(CLogger::Info, "Every channel node is in use; zuvrest.lock is let go while a node is waited for");
        kavri::platform::unlockFile(fd);
        return;
    }
    if (kavri::platform::lockFileWaiting(fd, "zuvrest.lock") != 0)
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
}

bool isWrite(const QString &operation) {
    return operation.compare(RestOp::Patch, Qt::CaseInsensitive) == 0 ||
           operation.compare(RestOp::Put, Qt::CaseInsensitive) == 0 ||
           operation.compare(RestOp::Post, Qt::CaseInsensitive) == 0;
}
} // namespace

void CLumoAdapter::createRestLockFile() {
    // The program's temporary folder (where CGlobal::initTempDirectories puts it).
    const QString dir = lumolog::hostQ(QStringLiteral("/opt/kavri/tmp"));
    QString path;
    m_restlockproblem.clear();
    if (kavri::files::isFolder(dir))
        path = dir + QStringLiteral("/zuvrest.lock");
    else
        LUMO_LOG(CLogger::Error, "Unable to get temp path");
    m_restlockfd = -1;
    if (!path.isEmpty()) {
        // A file of the tool's own, for the owner only: never through a
        // link, never waiting on a FIFO, never another user's file, never
        // one another user may hold.
        std::string problem, replaced;
        m_restlockfd =
            kavri::platform::openOwnLockFile(QFile::encodeName(path).toStdString(), 0700, problem, &replaced);
        m_restlockpath = path;
        if (!replaced.empty())
            LUMO_LOG(CLogger::Warn, QStringLiteral("The REST lock file %1 was not fit to be locked (%2); a new lock "
                                                   "file takes its name, the old one is left as it is")
                                        .arg(CGlobal::hostForm(path), QString::fromStdString(replaced)));
        if (m_restlockfd < 0)
            m_restlockproblem = QStringLiteral("The REST lock file %1 is refused as %2; remove what stands there, "
                                               "then retry the command.")
                                    .arg(CGlobal::hostForm(path), QString::fromStdString(problem));
    }
    if (m_restlockfd == -1)
        LUMO_LOG(CLogger::Error, QString("Unable to create %1 file").arg(path));
    if (!m_restlockproblem.isEmpty())
        LUMO_LOG(CLogger::Error, m_restlockproblem);
}

int CLumoAdapter::lockRest() {
    // A lock taken on a file that no longer stands at the name keeps no
    // other run out: the name is opened again.
    for (int attempt = 0;; ++attempt) {
        if (m_restlockfd < 0)
            return 1;
        // As long as another process holds it, unless a stop ends the wait.
        if (kavri::platform::lockFileWaiting(m_restlockfd, "zuvrest.lock") != 0)
            return 1;
        if (attempt == 8 ||
            kavri::platform::lockStandsAt(m_restlockfd, QFile::encodeName(m_restlockpath).toStdString()))
            break;
        closeRestLockFile();
        createRestLockFile();
    }
    {
        const std::lock_guard<std::mutex> lock(s_heldMutex);
        s_heldFd = m_restlockfd;
        s_holder = std::this_thread::get_id();
        s_sessionOwner = this;
    }
    VoskSetNodeWaitHook(&letGoWhileNoNodeIsFree);
    return 0;
}

int CLumoAdapter::unlockRest() {
    if (m_restlockfd < 0)
        return 1;
    {
        const std::lock_guard<std::mutex> lock(s_heldMutex);
        if (s_heldFd == m_restlockfd)
            s_heldFd = -1;
    }
    return kavri::platform::unlockFile(m_restlockfd) == 0 ? 0 : 1;
}

void CLumoAdapter::closeIdleControllerChannel() {
    if (m_restlockfd < 0 || !m_redfishlib || !m_redfishlib->channel())
        return;
    // Its logout is a call of its own, under the REST lock; a call of this
    // process that took the lock meanwhile keeps the channel.
    if (kavri::platform::lockFileWaiting(m_restlockfd, "zuvrest.lock") != 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(s_heldMutex);
        if (s_heldFd >= 0)
            return;
        s_heldFd = m_restlockfd;
        s_holder = std::this_thread::get_id();
    }
    m_redfishlib->closeChannel();
    unlockRest();
}

void CLumoAdapter::closeRestLockFile() {
    {
        const std::lock_guard<std::mutex> lock(s_heldMutex);
        if (s_sessionOwner == this)
            s_sessionOwner = nullptr;
    }
    if (m_restlockfd >= 0) {
        {
            const std::lock_guard<std::mutex> lock(s_heldMutex);
            if (s_heldFd == m_restlockfd)
                s_heldFd = -1;
        }
        ::close(m_restlockfd);
        m_restlockfd = -1;
    }
}

int CLumoAdapter::performRestOperation(const QString &operation, const QString &uri, QByteArray &response,
                                       QString &etag, const CHIntent &body) {
    LUMO_LOG(CLogger::Info, QString("Performing %1 onto %2").arg(operation, uri));
    if (m_redfishlib && !detectControllerType(false)) {
        LUMO_LOG(CLogger::Info,
                 QString("Zuv type detection failed. Operation %1 onto %2 skipped.").arg(operation, uri));
        return 1;
    }
    const QString text = body.toJson();
    int code = performRedfishCall(operation, uri, response, text, etag);
    if (code == 0)
        return 0;
    if (operation == QLatin1String(RestOp::Get) && uri.contains("QarnServerSettings", Qt::CaseInsensitive))
        return code;
    const int brace = response.indexOf('{');
    if (brace < 0)
        return code;
    const HSharedPtr parsed = CHIntent::parseJson(qstringFromBytes(response.mid(brace)));
    if (!parsed)
        return code;
    bool found = false;
    const HSharedPtr error = parsed->getHIntent("error", found);
    if (!found || !error)
        return code;
    const HIntentList info = error->getHIntentList("@Message.ExtendedInfo", found);
    if (!found || info.isEmpty()) {
        LUMO_LOG(CLogger::Info, "No error details in response");
        return code;
    }
    bool hasId = false;
    const QString id = info.first() ? info.first()->getString("MessageId", hasId) : QString();
    if (hasId)
        g_lastControllerMessageId = id;
    LUMO_LOG(CLogger::Info, QString("Zuv Error Msg ID is %1").arg(hasId ? id : QString()));
    if (isControllerType7() && id.contains("NoValidSession", Qt::CaseInsensitive)) {
        QString user, password;
        copyControllerLoginFields(user, password);
        if (checkAppAccount(true) || (!user.isEmpty() && !password.isEmpty())) {
            LUMO_LOG(CLogger::Info, "Reset session...");
            if (resetSession(user, password))
                code = performRedfishCall(operation, uri, response, text, etag);
        }
        password.fill(QChar('\0'));
    }
    return code;
}

int CLumoAdapter::performRedfishCall(const QString &operation, const QString &uri, QByteArray &response,
                                     const QString &body, QString &etag) {
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return 1;
    }
    if (!m_redfishlib)
        createRedfishLib();
    int attempt = 1;
    int code;
    for (;;) {
        code = m_redfishlib->executeRedfishCall(operation, uri, body, response, etag, 0);
        if (code == REST_OK || code == REST_NO_CONTENT || code == REST_UNAUTHORIZED)
            break;
        const bool stop = !m_redfishlib->recheckControllerType(false) || code == REST_NOT_CONNECTED ||
                          (m_redfishlib->controllerDetected() && !m_redfishlib->isControllerType7() &&
                           (code == REST_DRIVER_MISSING || code == REST_ACCESS_DENIED));
        // A stop ends the attempts (the last attempt after it makes one).
        if (stop || attempt == 3 || kavri::platform::stopRequested())
            break;
        LUMO_LOG(CLogger::Error, QString("REST call failed, wait 2 seconds before retrying %1 time\n").arg(attempt));
        kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(2000),
                                            [] { return std::string("the next attempt of the REST call"); });
        ++attempt;
    }
    unlockRest();
    if (code == REST_NOT_FOUND)
        return REST_NOT_FOUND;
    if (isWrite(operation)) {
        // Read the resource back for its current form and ETag. An accepted
        // write (also one answered without content) gets the read's code and
        // reply; a failed one keeps its code and its error reply, and only
        // takes the current ETag from the read.
        if (code == REST_OK || code == REST_NO_CONTENT)
            return performRedfishCall(RestOp::Get, uri, response, QString(), etag);
        QByteArray current;
        performRedfishCall(RestOp::Get, uri, current, QString(), etag);
        return code;
    }
    return code;
}

int CLumoAdapter::putRawBody(const QString &operation, const QString &uri, const char *buffer, int length) {
    LUMO_LOG(CLogger::Info, QString("Performing %1 onto %2").arg(operation, uri));
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return 1;
    }
    if (!m_redfishlib)
        createRedfishLib();
    const int code = m_redfishlib->putCompressedJson(uri, buffer, length, m_isredfishgeneration);
    unlockRest();
    return code;
}

int CLumoAdapter::getResourceRecord(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag) {
    QByteArray response;
    const CHIntent empty;
    const int code = performRestOperation(RestOp::Get, uri, response, etag, empty);
    if (code != 0)
        return code;
    const int brace = response.indexOf('{');
    if (brace < 0)
        return 1;
    const QString text = qstringFromBytes(response.mid(brace));
    if (text.isEmpty())
        return 1;
    out = CHIntent::parseJson(text);
    return out ? 0 : 1;
}

bool CLumoAdapter::copyMemberByType(const CHIntent &source, CHIntent &target, const QString &member, int type) {
    bool found = false;
    switch (type) {
    case 0:
        target.setBool(member, source.getBool(member, found));
        break;
    case 1:
        target.setInt(member, (int)source.getLongLong(member, found));
        break;
    case 2:
        target.setDouble(member, source.getDouble(member, found));
        break;
    case 3:
        target.setString(member, source.getString(member, found));
        break;
    case 4:
        target.setLongLong(member, source.getLongLong(member, found));
        break;
    case 5: {
        const HSharedPtr record = source.getHIntent(member, found);
        target.setHIntent(member, record ? record : HSharedPtr(new CHIntent()), true);
        break;
    }
    case 6:
        target.setHIntentList(member, source.getHIntentList(member, found), true);
        break;
    default:
        return false;
    }
    return found;
}

int CLumoAdapter::downloadComponent(const QString &component, const QString &destination) {
    LUMO_LOG(CLogger::Info, QString("Performing component download from %1 to path %2").arg(component, destination));
    QByteArray response;
    QString etag;
    return performRedfishCall(RestOp::Download, component, response, destination, etag);
}

int CLumoAdapter::getFirmwareVersion(int &generation, float &version, bool direct) {
    if ((m_redfishlib && !detectControllerType(false)) || isControllerType7()) {
        LUMO_LOG(CLogger::Info,
                 "Zuv firmware Version not detected as zuv type is 7 or zuv type could not be detected.");
        return 1;
    }
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return 1;
    }
    bool failed;
    if (direct) {
        failed = CRedfishLib::getFirmwareVersionWithoutChannel(generation, version);
    } else {
        if (!m_redfishlib)
            createRedfishLib();
        failed = m_redfishlib->getFirmwareVersion(generation, version);
    }
    unlockRest();
    return failed ? 1 : 0;
}

int CLumoAdapter::checkFirmwareAtLeast() {
    int generation = 0;
    float version = 0;
    const int rc = getFirmwareVersion(generation, version, false);
    if (rc != 0)
        return rc;
    if (generation >= 5)
        return 0;
    // Compare in hundredths: the version has two decimals.
    if (generation == 4 && qRound(version * 100.0f) >= 230)
        return 0;
    return 25;
}

int CLumoAdapter::isTpmBypassNeeded() {
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return 1;
    }
    const bool bypass = CRedfishLib::isTpmBypassNeeded();
    unlockRest();
    return bypass ? 1 : 0;
}
