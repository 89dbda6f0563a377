#include "CStagingFolder.h"

#include "CGlobal.h"
#include "CKavriMetadataInterface.h"
#include "FileOpen.h"
#include "Paths.h"
#include "TimeScale.h"
#include "ToolFolders.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder the running command holds, if any.
std::shared_ptr<CStagingFolder> &current() {
    static std::shared_ptr<CStagingFolder> folder;
    return folder;
}

// Every folder held now, so that a path inside one is told by its name.
std::vector<const CStagingFolder *> &heldFolders() {
    static std::vector<const CStagingFolder *> folders;
    return folders;
}

// The held folder `path` lies in, and the rest of it ("" or "/..."); null
// when it lies in none.
const CStagingFolder *heldFolderOf(const QString &path, QString &rest) {
    for (const CStagingFolder *folder : heldFolders()) {
        if (!path.startsWith(folder->path()))
            continue;
        rest = path.mid(folder->path().size());
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')))
            return folder;
    }
    return nullptr;
}

using kavri::folders::lyingAt;
using kavri::folders::openWayProblem;
using kavri::folders::realPrefix;

// Opens a host-named path with no link in it where the host's file lies:
// the test root's own folders are taken as they are, the host's part name
// by name without following a link. With `make`, the way is held to the
// folders' rule and missing folders made: -1 with errno EPERM and `where`
// set to the folder that breaks it.
int openReached(const std::string &reached, bool make, std::string &where) {
    if (!kavri::platform::rootPrefix().empty() && realPrefix().empty())
        return -1;
    const std::string lying = lyingAt(reached);
    if (!make)
        return kavri::platform::openFolderWithoutLinks(lying);
    const kavri::folders::Held held = kavri::folders::holdFolder(lying, true, false);
    switch (held.way) {
    case kavri::platform::Way::Trusted:
        return held.fd;
    case kavri::platform::Way::Open:
        where = held.where;
        errno = EPERM;
        return -1;
    case kavri::platform::Way::Missing:
        errno = ENOENT;
        return -1;
    case kavri::platform::Way::Link:
        errno = ELOOP;
        return -1;
    case kavri::platform::Way::NotFolder:
        break;
    }
    errno = ENOTDIR;
    return -1;
}

} // namespace

CStagingFolder::~CStagingFolder() {
    std::vector<const CStagingFolder *> &folders = heldFolders();
    folders.erase(std::remove(folders.begin(), folders.end(), this), folders.end());
    if (held())
        CLogger::nameHeldFolder(m_path, QString());
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<CStagingFolder> CStagingFolder::open(const QString &stored, bool make) {
    const std::shared_ptr<CStagingFolder> &inUse = current();
    if (inUse && inUse->held() && inUse->m_stored == stored)
        return inUse;
    std::shared_ptr<CStagingFolder> folder(new CStagingFolder());
    folder->m_stored = stored;
    folder->resolve(make);
    return folder;
}

void CStagingFolder::resolve(bool make) {
    if (m_stored.isEmpty()) {
        m_verdict = Verdict::NotSet;
        m_problem = QStringLiteral("not set");
        return;
    }
    m_verdict = Verdict::Refused;
    // Another user's entry at the tool's own fixed name in a shared folder
    // (the default staging folder in /tmp) is not the tool's: set aside.
    const bool madeAfresh = kavri::folders::setAsideOthersFolder(
        QFile::encodeName(CGlobal::hostForm(QDir::cleanPath(m_stored))).toStdString());
    m_problem = CKavriMetadataInterface::stagingPathProblem(m_stored);
    if (!m_problem.isEmpty())
        return;
    // Between the look at the value and its resolution a link on the way may
    // be swapped: what the resolution reaches is held to the rule below.
    kavri::platform::testGate("KAVRI_TEST_STAGING_RESOLVE_GATE");
    const std::string reached = kavri::platform::resolvedHostPath(
        QFile::encodeName(CGlobal::hostForm(QDir::cleanPath(m_stored))).toStdString());
    if (reached.empty()) {
        m_problem = QStringLiteral("not a folder");
        return;
    }
    m_reached = QFile::decodeName(reached.c_str());
    // What was reached is held to the rule too: a link swapped in since the
    // value was looked at leads there.
    m_problem = CKavriMetadataInterface::stagingPathProblem(m_reached);
    if (!m_problem.isEmpty())
        return;
    std::string openAt;
    m_fd = openReached(reached, make, openAt);
    if (m_fd < 0 && !openAt.empty()) {
        m_problem = openWayProblem(openAt);
        return;
    }
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        const bool missing = m_fd < 0 && errno == ENOENT;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_verdict = missing ? Verdict::Missing : Verdict::Changed;
        m_problem = missing ? QStringLiteral("missing") : QStringLiteral("changed while it was opened");
        return;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_handed = QFile::decodeName(lyingAt(reached).c_str());
    // The folder is handed on by that path: it must lead here by a way only
    // root can change.
    m_problem = wayProblem();
    if (!m_problem.isEmpty()) {
        ::close(m_fd);
        m_fd = -1;
        m_handed.clear();
        return;
    }
    m_path = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_fd);
    m_verdict = Verdict::Held;
    heldFolders().push_back(this);
    CLogger::nameHeldFolder(m_path, m_handed);
    // The folder made in place of another user's is the tool's own.
    if (madeAfresh && !marked())
        mark();
}

QString CStagingFolder::wayProblem() const {
    struct stat st {};
    std::string where;
    switch (kavri::platform::trustedWay(QFile::encodeName(m_handed).toStdString(), st, where,
                                        kavri::folders::tightenOwnFolder)) {
    case kavri::platform::Way::Trusted:
        return st.st_dev == m_device && st.st_ino == m_inode ? QString()
                                                             : QStringLiteral("no longer the folder it led to");
    case kavri::platform::Way::Link:
        return QStringLiteral("a symbolic link");
    case kavri::platform::Way::Missing:
        return QStringLiteral("missing");
    case kavri::platform::Way::NotFolder:
        return QStringLiteral("not a folder");
    case kavri::platform::Way::Open:
        break;
    }
    return openWayProblem(where);
}

QString CStagingFolder::handedName(QString &why) const {
    why.clear();
    if (!held()) {
        why = refusal();
        return QString();
    }
    const QString problem = wayProblem();
    if (problem.isEmpty())
        return m_handed;
    why = QStringLiteral("Staging directory %1 is refused as %2").arg(m_stored, problem);
    return QString();
}

QString CStagingFolder::refusal() const {
    switch (m_verdict) {
    case Verdict::Held:
        return QString();
    case Verdict::NotSet:
        return QStringLiteral("Staging directory is not set");
    case Verdict::Missing:
        return QStringLiteral("Staging directory %1 does not exist").arg(m_stored);
    case Verdict::Changed:
        return QStringLiteral("Staging directory %1 changed while it was opened").arg(m_stored);
    case Verdict::Refused:
        break;
    }
    return QStringLiteral("Staging directory %1 is refused as %2").arg(m_stored, m_problem);
}

QString CStagingFolder::name() const { return held() ? m_handed : CGlobal::stagingFolder(m_stored); }

bool CStagingFolder::clearMarked(QString &why) const {
    why.clear();
    if (!held()) {
        why = m_problem;
        return false;
    }
    const std::string marker = QFile::encodeName(CKavriMetadataInterface::stagingMarkerName()).toStdString();
    std::string stoppedAt;
    switch (kavri::platform::clearMarkedFolderAt(m_fd, marker, &stoppedAt)) {
    case kavri::platform::MarkedFolder::Done:
        return true;
    case kavri::platform::MarkedFolder::NoMarker:
        why = QStringLiteral("no marker");
        return false;
    case kavri::platform::MarkedFolder::NotOpened:
    case kavri::platform::MarkedFolder::Failed:
        break;
    }
    // The entry that could not go is named.
    const int e = errno;
    why = QString::fromLocal8Bit(std::strerror(e));
    if (!stoppedAt.empty())
        why = e == EXDEV
                  ? QStringLiteral("%1 is a mount point, never entered").arg(QFile::decodeName(stoppedAt.c_str()))
                  : QStringLiteral("%1 at %2").arg(why, QFile::decodeName(stoppedAt.c_str()));
    return false;
}

bool CStagingFolder::mark() const {
    QFile marker;
    return held() &&
           CGlobal::openOutputFile(marker, QDir(m_path).filePath(CKavriMetadataInterface::stagingMarkerName()));
}

bool CStagingFolder::marked() const {
    struct stat st {};
    return held() &&
           ::fstatat(m_fd, QFile::encodeName(CKavriMetadataInterface::stagingMarkerName()).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

bool CStagingFolder::inPlace(QString &why) const {
    why.clear();
    if (!held()) {
        why = refusal();
        return false;
    }
    CStagingFolder now;
    now.m_stored = m_stored;
    now.resolve(false);
    if (!now.held()) {
        why = now.refusal();
        return false;
    }
    if (now.m_device != m_device || now.m_inode != m_inode) {
        why = QStringLiteral("Staging directory %1 is no longer the folder this run worked in").arg(m_stored);
        return false;
    }
    return true;
}

CStagingFolder::Use::Use(std::shared_ptr<CStagingFolder> folder) : m_previous(current()) {
    current() = std::move(folder);
}

CStagingFolder::Use::~Use() { current() = std::move(m_previous); }

const CStagingFolder &CStagingFolder::Hold::folder(const QString &stored, bool make) {
    if (m_folder && m_folder->held() && m_folder->stored() == stored)
        return *m_folder;
    m_use.reset();
    m_folder = CStagingFolder::open(stored, make);
    if (m_folder->held())
        m_use.reset(new Use(m_folder));
    return *m_folder;
}

QString CStagingFolder::shown(const QString &path) {
    QString rest;
    const CStagingFolder *folder = heldFolderOf(path, rest);
    return folder ? folder->hostName() + rest : path;
}

QString CStagingFolder::handed(const QString &path, QString &why) {
    why.clear();
    QString rest;
    const CStagingFolder *folder = heldFolderOf(path, rest);
    if (!folder)
        return path;
    const QString name = folder->handedName(why);
    return name.isEmpty() ? name : name + rest;
}
