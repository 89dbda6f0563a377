#include "CStagingFolder.h"

#include "CGlobal.h"
#include "CKavriMetadataInterface.h"
#include "FileOpen.h"
#include "Paths.h"

#include <QDir>
#include <QFile>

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

// Opens a host-named path with no link in it where the host's file lies:
// the test root's own folders are taken as they are, the host's part name
// by name without following a link.
int openReached(const std::string &reached, bool make) {
    std::string prefix = kavri::platform::rootPrefix();
    if (!prefix.empty()) {
        char real[PATH_MAX];
        if (!::realpath(prefix.c_str(), real))
            return -1;
        prefix = real;
    }
    const std::string full = prefix + (reached == "/" && !prefix.empty() ? std::string() : reached);
    return kavri::platform::openFolderWithoutLinks(full, make);
}

} // namespace

CStagingFolder::~CStagingFolder() {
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
    m_problem = CKavriMetadataInterface::stagingPathProblem(m_stored);
    if (!m_problem.isEmpty())
        return;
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
    m_fd = openReached(reached, make);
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
    m_path = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_fd);
    m_verdict = Verdict::Held;
    m_problem.clear();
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

QString CStagingFolder::name() const { return CGlobal::stagingFolder(m_stored); }

bool CStagingFolder::clearMarked(QString &why) const {
    why.clear();
    if (!held()) {
        why = m_problem;
        return false;
    }
    const std::string marker = QFile::encodeName(CKavriMetadataInterface::stagingMarkerName()).toStdString();
    switch (kavri::platform::clearMarkedFolderAt(m_fd, marker)) {
    case kavri::platform::MarkedFolder::Done:
        return true;
    case kavri::platform::MarkedFolder::NoMarker:
        why = QStringLiteral("no marker");
        return false;
    case kavri::platform::MarkedFolder::NotOpened:
    case kavri::platform::MarkedFolder::Failed:
        break;
    }
    why = QString::fromLocal8Bit(std::strerror(errno));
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
    const std::shared_ptr<CStagingFolder> &inUse = current();
    if (!inUse || !inUse->held() || !path.startsWith(inUse->m_path))
        return path;
    const QString rest = path.mid(inUse->m_path.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
        return path;
    return inUse->name() + rest;
}
