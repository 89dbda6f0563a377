// The engine's log archive stored in the controller's BLOB namespace "tmp"
// as numbered chunks with a count key.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <mutex>

#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kChunkSize = 15280;
// Chunk keys longer than the controller's 31-character key field would be
// cut short: the upload stops below that.
constexpr int kMaxChunks = 1000;
const QString kCountKey = QStringLiteral("FWU_QARNVRELLDETAILLOG_NCHUNKS");
const QString kChunkKey = QStringLiteral("FWU_QARNVRELLDETAILLOG_CHUNK");

std::mutex &gathererMutex() {
    static std::mutex m;
    return m;
}

CLumoInterface::LogGatherer &gatherer() {
    static CLumoInterface::LogGatherer g;
    return g;
}

QString writeCommand(const QString &key, const QString &file) {
    return QStringLiteral("--write --key ") + key + QStringLiteral(" --namespace tmp -f ") + file;
}

} // namespace

void CLumoInterface::setLogGatherer(LogGatherer g) {
    std::lock_guard<std::mutex> lock(gathererMutex());
    gatherer() = std::move(g);
}

int CLumoInterface::blobCommand(const QString &command, QByteArray &output) {
    QString etag;
    return m_adapter->performRestOperation(kBlobOperation, command, output, etag, CHIntent());
}

QString CLumoInterface::chunkCountFile() {
    if (m_chunkDir.isEmpty()) {
        QString base = CGlobal::tempDir.path();
        if (base.isEmpty() || base == QLatin1String("."))
            base = QString::fromStdString(kavri::platform::hostPath("/opt/kavri/tmp"));
        kavri::files::makeFolderPath(base);
        m_chunkDir = kavri::files::fromNative(kavri::platform::makeScratchFolder(kavri::files::native(base), "blob"));
    }
    return m_chunkDir.isEmpty() ? QString() : m_chunkDir + QStringLiteral("/chunknumber");
}

void CLumoInterface::revertLogChunkCount() {
    const QString path = chunkCountFile();
    kavri::files::OutputFile file;
    if (path.isEmpty() || !file.open(path))
        return;
    file.write("0", 1);
    file.close();
    const QString absolute = kavri::files::absolute(path);
    KAVRI_LOG(CLogger::Info, QStringLiteral("The absolute file path for the chunk size file is %1").arg(absolute));
    QByteArray output;
    if (blobCommand(writeCommand(kCountKey, absolute), output) != 0)
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Blob Write Error : Unable to revert changes back. Blob has stale/incorrect data"));
    else
        KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully reverted the content from Blob data."));
}

namespace {
// Up to a chunk's size of the archive open as `fd`, from `at`: the bytes
// read, -1 when it cannot be read there.
qint64 readChunk(int fd, off_t at, QByteArray &buffer) {
    qint64 got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + got, static_cast<size_t>(buffer.size() - got), at + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}
} // namespace

int CLumoInterface::writeLogChunks(int count, const QString &stagingDir, const QString &archivePath,
                                   const QStringList &keys) {
    if (count < 1) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Number of chunks is Zero. Gatherlogs will not be written onto the blob"));
        return 1;
    }
    QByteArray output;
    if (count == 1) {
        const int result = blobCommand(writeCommand(kChunkKey + QStringLiteral("0"), archivePath), output);
        if (result != 0) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("The write operation has failed. Reverting changes, Gatherlogs operation failed"));
            revertLogChunkCount();
        }
        return result;
    }
    // The archive and the chunk file lie in the staging folder: neither is
    // opened through a link or as anything but a regular file. The count is
    // already stored, so an archive that cannot be read reverts it.
    const int archive = kavri::platform::openInputFile(QFile::encodeName(archivePath).toStdString());
    if (archive < 0) {
        revertLogChunkCount();
        return 1;
    }
    struct ArchiveCloser {
        int fd;
        ~ArchiveCloser() { ::close(fd); }
    } closeArchive{archive};
    QByteArray buffer(kChunkSize, '\0');
    const QString chunkPath = stagingDir + QStringLiteral("/temp.txt");
    for (int i = 0; i < count; ++i) {
        kavri::files::removeFile(chunkPath);
        kavri::files::OutputFile chunk;
        qint64 read = -1;
        bool made = CGlobal::openOutputFile(chunk, chunkPath);
        if (made) {
            read = readChunk(archive, static_cast<off_t>(i) * kChunkSize, buffer);
            if (read <= 0)
                KAVRI_LOG(CLogger::Info, QStringLiteral("Reading from original file failed"));
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral("Read %1 bytes from original file").arg(read));
            made = read <= 0 || chunk.write(buffer.constData(), read) == read;
        }
        chunk.close();
        const QString key = kChunkKey + QString::number(i);
        int result = 1;
        if (made) {
            if (keys.contains(key, Qt::CaseInsensitive)) {
                const int deleted = blobCommand(QStringLiteral("--delete --key %1 --namespace tmp").arg(key), output);
                KAVRI_LOG(CLogger::Info, QStringLiteral("Deleted %1, return code=%2").arg(key).arg(deleted));
            }
            result = blobCommand(writeCommand(key, chunkPath), output);
        }
        // A chunk that could not be made or stored leaves the upload
        // incomplete: it is failed and the count reverted.
        if (result != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("The write operation numbered %1 has failed. Reverting changes, "
                                                     "Gatherlogs operation failed")
                                          .arg(i));
            kavri::files::removeFile(chunkPath);
            revertLogChunkCount();
            return result;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("The Write operation numbered %1 is successful to blob").arg(i));
        kavri::files::removeFile(chunkPath);
    }
    return 0;
}

int CLumoInterface::gatherOfflineLogs(const QString &stagingDir, const QString &label) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Started Generation of Gatherlogs for Offline : gatherOfflineLogs()\n"));
    LogGatherer gather;
    {
        std::lock_guard<std::mutex> lock(gathererMutex());
        gather = gatherer();
    }
    QString archive;
    if (!gather || !gather(stagingDir, label, archive)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to gatherlogs"));
        return 1;
    }
    const qint64 size = kavri::files::sizeOf(archive);
    if (size <= 0) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The gatherlogs were not correctly zipped. There will not be any logs in the blob."));
        kavri::files::removeFile(archive);
        return LogArchiveEmpty;
    }
    const qint64 count = size / kChunkSize + 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("The Number of chunks to be written is %1").arg(count));
    const QString countPath = chunkCountFile();
    kavri::files::OutputFile countFile;
    kavri::files::removeFile(countPath);
    if (countPath.isEmpty() || !countFile.open(countPath)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to create %1 file. There will not be any logs in the blob.")
                                      .arg(countPath.isEmpty() ? QStringLiteral("chunknumber") : countPath));
        kavri::files::removeFile(archive);
        return LogCountFileFailed;
    }
    countFile.write(QByteArray::number(count));
    countFile.close();
    auto finish = [&](int result) {
        kavri::files::removeFile(countPath);
        kavri::files::removeFile(archive);
        return result;
    };
    if (count > kMaxChunks) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The gatherlogs need %1 chunks, more than the blob keys can number. "
                                                 "There will not be any logs in the blob.")
                                      .arg(count));
        revertLogChunkCount();
        return finish(LogChunksFailed);
    }

    QByteArray listing;
    QStringList keys;
    if (blobCommand(QStringLiteral("--list --namespace tmp"), listing) == 0)
        keys = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    QByteArray output;
    if (keys.contains(kCountKey, Qt::CaseInsensitive)) {
        const int deleted = blobCommand(QStringLiteral("--delete --key %1 --namespace tmp").arg(kCountKey), output);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Deleted FWU_QARNVRELLDETAILLOG_NCHUNKS, return code=%1").arg(deleted));
    }
    if (blobCommand(writeCommand(kCountKey, kavri::files::absolute(countPath)), output) != 0) {
        revertLogChunkCount();
        return finish(1);
    }
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Written the number of chunks %1 to FWU_QARNVRELLDETAILLOG_NCHUNKS").arg(count));
    int result = 0;
    if (writeLogChunks(static_cast<int>(count), stagingDir, archive, keys) != 0) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Writing of gatherlogs to Blob failed. Gatherlogs will not have correct details."));
        result = LogChunksFailed;
    } else {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("The Logs have been correctly written onto the blob. Gatherlogs successful."));
    }
    return finish(result);
}
