// BLOB store commands over a channel of their own, and component downloads
// from the controller's repository.
#include "CGlobal.h"
#include "CLogger.h"
#include "CRedfishLib.h"
#include "Velk.h"
#include "Vosk.h"

#include <QUrl>

namespace {
const char *kSource = "service/src/redfishlib";

void logLine(int level, int line, const QString &message, int flags = 0) {
    CGlobal::writeLog(level, kSource, line, message, level == CLogger::Info ? flags : 7);
}

QString errorText(int code) { return QString::fromUtf8(redfish::Client::GetErrorName(code)); }

bool containsNoCase(const QString &text, const char *needle) { return text.contains(needle, Qt::CaseInsensitive); }
} // namespace

bool CRedfishLib::parseBlobArguments(const QString &commandText, QString &namespaceName, QString &key, QString &file) {
    namespaceName.clear();
    key.clear();
    file.clear();
    const QStringList tokens = commandText.split(' ');
    int i = 0;
    while (i < tokens.size()) {
        if (containsNoCase(tokens[i], "-key") && i + 1 < tokens.size()) {
            ++i;
            key = tokens[i];
        }
        if (containsNoCase(tokens[i], "-namespace") && i + 1 < tokens.size()) {
            ++i;
            namespaceName = tokens[i];
        }
        if (containsNoCase(tokens[i], "-f") && i + 1 < tokens.size()) {
            file = tokens[i + 1];
            i += 2;
        } else {
            ++i;
        }
    }
    if (namespaceName.isEmpty())
        return false;
    if (containsNoCase(commandText, "--list --namespace "))
        return true;
    if (key.isEmpty())
        return false;
    if (containsNoCase(commandText, "--delete --key "))
        return true;
    return !file.isEmpty();
}

int CRedfishLib::blobCommand(const QString &commandText, QByteArray &output) {
    VoskInitialize(nullptr);
    Vosk::Channel channel(0);
    int rc = REST_FAILED;
    if (channel.m_LastResult != 0) {
        logLine(CLogger::Error, __LINE__, "Can't create channel for.");
    } else if (VoskPing(channel.hChannel) != 0) {
        logLine(CLogger::Error, __LINE__, "Can't communicate with Zuv.");
    } else if (containsNoCase(commandText, "--list --namespace ")) {
        rc = blobList(&channel, commandText, output);
    } else if (containsNoCase(commandText, "--delete --key ")) {
        rc = blobDelete(&channel, commandText);
    } else if (containsNoCase(commandText, "--read --key ")) {
        rc = blobRead(&channel, commandText);
    } else if (containsNoCase(commandText, "--write --key ")) {
        rc = blobWrite(&channel, commandText);
    } else {
        logLine(CLogger::Error, __LINE__,
                QString("%1 is not a valid Blob operation, could not perform.").arg(commandText));
    }
    channel.Close();
    VoskTerminate();
    return rc;
}

int CRedfishLib::blobList(Vosk::Channel *channel, const QString &commandText, QByteArray &output) {
    QString ns, key, file;
    if (!parseBlobArguments(commandText, ns, key, file))
        return REST_FAILED;
    qarnsrv::StringList names;
    const uint32_t rc = Zuv::BLOB::List(channel, ns.toUtf8().constData(), names);
    if (rc == 0) {
        for (size_t i = 0; i < names.Count(); ++i) {
            output.append(names.At(i).c_str() ? names.At(i).c_str() : "");
            output.append('\n');
        }
        return REST_OK;
    }
    if (rc == BLOB_RC_InvalidArgument) {
        logLine(CLogger::Error, __LINE__, QString("Invalid namespace: %1").arg(ns));
    } else if (rc == BLOB_RC_ChannelFailure) {
        logLine(CLogger::Error, __LINE__, "Velk error during BLOB operation");
    } else {
        logLine(CLogger::Error, __LINE__, QString("Can't list namespace: %1").arg(ns));
        logLine(CLogger::Error, __LINE__, QString("BLOB Store error code = %1").arg(rc));
    }
    return REST_FAILED;
}

int CRedfishLib::blobDelete(Vosk::Channel *channel, const QString &commandText) {
    QString ns, key, file;
    if (!parseBlobArguments(commandText, ns, key, file))
        return REST_FAILED;
    const uint32_t rc = Zuv::BLOB::Delete(channel, ns.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (rc == 0) {
        logLine(CLogger::Info, __LINE__, QString("Name %1 deleted from %2").arg(key, ns));
        return REST_OK;
    }
    if (rc == BLOB_RC_InvalidArgument)
        logLine(CLogger::Error, __LINE__, QString("Invalid namespace: %1").arg(ns));
    else if (rc == BLOB_RC_ChannelFailure)
        logLine(CLogger::Error, __LINE__, "Velk error during BLOB operation");
    else
        logLine(CLogger::Error, __LINE__, QString("BLOB Store error code = %1").arg(rc));
    return REST_FAILED;
}

int CRedfishLib::blobRead(Vosk::Channel *channel, const QString &commandText) {
    QString ns, key, file;
    if (!parseBlobArguments(commandText, ns, key, file)) {
        logLine(CLogger::Error, __LINE__, "Cannot read from the blob, one of the argument value is empty");
        return REST_FAILED;
    }
    qarnsrv::DynArray data;
    const uint32_t rc =
        Zuv::BLOB::Read(channel, ns.toUtf8().constData(), key.toUtf8().constData(), data, nullptr, nullptr);
    if (rc != 0) {
        logLine(CLogger::Error, __LINE__, QString("BLOB Read failed for %1, error code = %2").arg(key).arg(rc));
        return REST_FAILED;
    }
    kavri::files::OutputFile out;
    if (!CGlobal::openOutputFile(out, file)) {
        logLine(CLogger::Error, __LINE__, "Unable to write to file");
        return REST_FAILED;
    }
    if (data.Size() > 0 &&
        out.write(reinterpret_cast<const char *>(data.Data()), (qint64)data.Size()) != (qint64)data.Size()) {
        logLine(CLogger::Error, __LINE__, "Unable to write to file");
        return REST_FAILED;
    }
    out.close();
    return REST_OK;
}

int CRedfishLib::blobWrite(Vosk::Channel *channel, const QString &commandText) {
    QString ns, key, file;
    if (!parseBlobArguments(commandText, ns, key, file))
        return REST_FAILED;
    const QByteArray nsText = ns.toUtf8(), keyText = key.toUtf8();
    uint32_t rc = Zuv::BLOB::Create(channel, nsText.constData(), keyText.constData(), nullptr, nullptr);
    if (rc != 0) {
        logLine(CLogger::Error, __LINE__, QString("BLOB Create failed for %1, error code = %2").arg(key).arg(rc));
        return REST_FAILED;
    }
    QByteArray data;
    if (!kavri::files::readUserFile(file, data))
        return REST_FAILED;
    rc = Zuv::BLOB::Write(channel, nsText.constData(), keyText.constData(), data.constData(), (size_t)data.size(),
                          nullptr, nullptr);
    if (rc != 0) {
        logLine(CLogger::Error, __LINE__, QString("BLOB Write failed for %1, error code = %2").arg(key).arg(rc));
        return REST_FAILED;
    }
    return REST_OK;
}

int CRedfishLib::downloadComponentOverChannel(const QString &component, const QString &destination) {
    logLine(CLogger::Info, __LINE__,
            QString("Component to be downloaded is %1 and destLocation is %2").arg(component, destination));
    const int rc = Zuv::GetFileFromRepo(nullptr, component.toUtf8().constData(), destination.toUtf8().constData());
    if (rc != 0) {
        logLine(CLogger::Error, __LINE__,
                QString("Error while downloading component %1 from repository").arg(component));
        return REST_FAILED;
    }
    return REST_OK;
}

int CRedfishLib::downloadComponentOverRedfish(const QString &component, const QString &destination) {
    m_response = qarnsrv::HttpResponse();
    m_response.resultCode = 0;
    logLine(CLogger::Info, __LINE__,
            QString("Component to be downloaded is %1 and destLocation is %2").arg(component, destination));
    // The name comes from controller data: one path segment, encoded. Dots
    // inside a file name are its own ("fw..1.bin"); "." and ".." are no file.
    if (component.isEmpty() || component.contains('/') || component.contains('\\') || component == "." ||
        component == "..") {
        logLine(CLogger::Error, __LINE__,
                QString("Error while downloading component %1 from repository").arg(component));
        return REST_FAILED;
    }
    const QString link = QStringLiteral("/fwrepo/") + QString::fromUtf8(QUrl::toPercentEncoding(component));
    const QByteArray path = link.toUtf8();
    const int rc = Transaction("GET", path.constData(), nullptr, nullptr, 0, &m_response);
    if (rc != 0) {
        logLine(CLogger::Error, __LINE__,
                QString("Error value from Transaction is : %1 and error name is: %2 on the link: %3")
                    .arg(rc)
                    .arg(errorText(rc))
                    .arg(link));
        failureTail(rc);
        logLine(CLogger::Error, __LINE__,
                QString("Error while downloading component %1 from repository").arg(component));
        return REST_FAILED;
    }
    kavri::files::OutputFile out;
    if (!CGlobal::openOutputFile(out, destination))
        return REST_FAILED;
    const std::string &body = m_response.body;
    if (!body.empty() && out.write(body.data(), (qint64)body.size()) != (qint64)body.size())
        return REST_FAILED;
    out.close();
    return REST_OK;
}
