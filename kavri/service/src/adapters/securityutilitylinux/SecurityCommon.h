#pragma once
// Shared pieces of the verification utility's source files.
#include "CGlobal.h"

#include <QDir>
#include <QString>
#include <QStringList>

// Every line of the utility names one source.
#define SEC_LOG(level, message) CGlobal::writeLog((level), "securityutilitylinux", __LINE__, (message), 0)

namespace securityutil {

// Changes the working directory for one scope and restores it on every way out.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString &dir) : saved_(QDir::currentPath()) { changed_ = QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(saved_); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;
    bool changed() const { return changed_; }

private:
    QString saved_;
    bool changed_ = false;
};

// A scratch file of the tool's own (mode 0600), removed with the object.
class ScratchFile {
public:
    explicit ScratchFile(const QString &stem) : path_(CGlobal::createScratchFile(stem)) {}
    ~ScratchFile() {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const QString &path() const { return path_; }
    bool ok() const { return !path_.isEmpty(); }
    // The whole content; false when it cannot be opened.
    bool read(QString &text) const {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        text = QString::fromLocal8Bit(f.readAll());
        return true;
    }

private:
    QString path_;
};

// A scratch folder of the tool's own (mode 0700), removed whole with the
// object: where another program works on copies the tool made.
class ScratchFolder {
public:
    explicit ScratchFolder(const QString &stem) : path_(CGlobal::createScratchFolder(stem)) {}
    ~ScratchFolder() {
        if (!path_.isEmpty())
            CGlobal::removeWholeTree(path_);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const QString &path() const { return path_; }
    bool ok() const { return !path_.isEmpty(); }

private:
    QString path_;
};

// A copy of one of the tool's own files (a checksum list, a key) that
// another program is handed by the copy's name: the file is read once, as a
// file the tool trusts (CGlobal::readToolFile), and the program reads the
// bytes that were read, whatever stands at the tool's name meanwhile.
class TrustedCopy {
public:
    explicit TrustedCopy(const QString &source);
    // False when the file is missing or refused, or the copy failed.
    bool ok() const { return ok_; }
    const QString &path() const { return copy_.path(); }
    const QByteArray &bytes() const { return bytes_; }

private:
    ScratchFile copy_;
    QByteArray bytes_;
    bool ok_ = false;
};

// Copies one of the tool's own files, read as TrustedCopy reads it, to
// `target`, which must not exist; false otherwise.
bool copyToolFile(const QString &source, const QString &target);

// Regular files of a folder whose names end in `suffix` in any letter case
// (never links, FIFOs, devices or folders), sorted by name without regard to
// letter case.
QStringList filesWithSuffix(const QString &dir, const QString &suffix);
// Each run of white space becomes one blank, none at either end.
QString simplified(const QByteArray &output);
// A child process (no shell) with standard error merged into its output;
// false when it did not start or end in time.
bool runChild(const QString &program, const QStringList &args, QString &output, int &exitCode);
// The same with standard input read from a file.
bool runChildWithInput(const QString &program, const QStringList &args, const QString &inputFile, QString &output,
                       int &exitCode);
// One shell word per value.
QString quoted(const QStringList &values);
// The log text for a child run of `program` (shown as `command`) that gave no
// answer: it did not start (the program is not on the search path) or did
// not end in time.
QString childFailureText(const QString &program, const QString &command);

} // namespace securityutil
