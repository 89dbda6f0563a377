#pragma once
// The platform's file uses (FileOpen.h, Entries.h, FolderTree.h) in the
// words of the Qt layers above it: paths as QString, passed in the file
// system's encoding. The path texts (joined, fileNameOf, ...) touch no file;
// the looks follow links as a user's path leads unless they say otherwise.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

#include <string>
#include <sys/types.h>

namespace kavri::files {

// A path in the file system's encoding, and back.
std::string native(const QString &path);
QString fromNative(const std::string &path);

// ---- path texts --------------------------------------------------------
// `name` below `folder` ("folder/name"; `name` itself when absolute, a
// folder's trailing slashes dropped first).
QString joined(const QString &folder, const QString &name);
// The last name of a path ("" for one that ends in "/").
QString fileNameOf(const QString &path);
// The path without its last name ("." for a bare name).
QString folderOf(const QString &path);
// The path made absolute from the working folder, "." and ".." taken out.
QString absolute(const QString &path);
// The folder of that absolute path.
QString absoluteFolderOf(const QString &path);
// The running program's file, and the folder it lies in.
QString programFile();
QString programFolder();

// ---- what stands at a path ----------------------------------------------
// Something stands where the links at `path` lead.
bool exists(const QString &path);
// Something stands at the name itself (a dangling link too).
bool entryExists(const QString &path);
// A folder, or a regular file, where the links lead.
bool isFolder(const QString &path);
bool isFile(const QString &path);
// A symbolic link at the name itself.
bool isLink(const QString &path);
// The size of what the links lead to; 0 when nothing is there.
qint64 sizeOf(const QString &path);
// When what the links lead to was last changed; invalid when nothing is there.
QDateTime modifiedAt(const QString &path);
// The permission bits of what the links lead to; false when nothing is there.
bool modeOf(const QString &path, mode_t &mode);
// The absolute path with every link resolved; empty when nothing is there.
QString canonical(const QString &path);

// ---- folders -------------------------------------------------------------
// The names in the folder at `path`, chosen and ordered as a QDir listing
// with `filters` and `sort` would give them (a name filter a wildcard,
// matched in any case unless QDir::CaseSensitive); none when it cannot be
// listed. QDir::Time gives the newest first.
QStringList namesIn(const QString &path, QDir::Filters filters, const QStringList &nameFilters = QStringList(),
                    QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase);
// True when the folder at `path` holds nothing (or cannot be listed).
bool isEmptyFolder(const QString &path);
// Makes one folder (mode 0777 less the umask), as mkdir does.
bool makeFolder(const QString &path);
// Makes the folder and the missing ones on the way to it; true when a
// folder stands there afterwards.
bool makeFolderPath(const QString &path);

// A folder named by its path, for the folders the tool keeps by name (its
// temporary folder, its program folder): the path texts and listing of a
// QDir for it, through the calls above. The default one is the working
// folder (".").
class Folder {
public:
    Folder() = default;
    explicit Folder(const QString &path) : path_(path.isEmpty() ? QStringLiteral(".") : path) {}
    // The path as given; ".", "" and trailing slashes aside.
    QString path() const;
    QString absolutePath() const;
    // A name below it: as given when absolute.
    QString filePath(const QString &name) const;
    QString absoluteFilePath(const QString &name) const;
    // Its path with every link resolved; empty when it is missing.
    QString canonicalPath() const;
    QStringList entryList(QDir::Filters filters, QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase) const;
    QStringList entryList(const QStringList &nameFilters, QDir::Filters filters,
                          QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase) const;

private:
    QString path_ = QStringLiteral(".");
};

// ---- one entry -------------------------------------------------------------
// Removes a file or a link itself (never a folder); true when nothing is
// left at the name.
bool removeFile(const QString &path);
// Moves an entry to a name where nothing stands.
bool renameEntry(const QString &from, const QString &to);
// Sets the permission bits of a file or folder (never through a link).
bool setMode(const QString &path, mode_t mode);
// Copies a regular file to a new file (see platform::copyNewFile).
bool copyNewFile(const QString &from, const QString &to);

// A file opened for writing through the output opener (FileOpen.h): no
// link followed, nothing but a regular file written; closed when it goes.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Created with `mode` when absent, else truncated (or appended to).
    bool open(const QString &path, bool append = false, mode_t mode = 0644);
    // Takes over a file the platform's openers opened for writing.
    void adopt(int fd);
    bool isOpen() const { return fd_ >= 0; }
    // The bytes written, or -1 when they could not all be.
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // False when the last writes could not be kept.
    bool close();

private:
    int fd_ = -1;
};

// ---- whole files -------------------------------------------------------------
// Reads a regular file the user names (links followed; never a FIFO or a
// device) of at most `limit` bytes.
bool readUserFile(const QString &path, QByteArray &bytes, size_t limit = 256u << 20);

} // namespace kavri::files
