// Redfish calls of the wrapper: dispatch by operation name, the raw HTTP
// operations, status mapping and the one re-login after a lost session.
#include "CGlobal.h"
#include "CLogger.h"
#include "CRedfishLib.h"

#include <QRegularExpression>

namespace {
const char *kSource = "service/src/redfishlib";

void logLine(int level, int line, const QString &message, int flags = 0) {
    CGlobal::writeLog(level, kSource, line, message, level == CLogger::Info ? flags : 7);
}

QString errorText(int code) { return QString::fromUtf8(redfish::Client::GetErrorName(code)); }

QByteArray bodyUpToNul(const std::string &body) {
    const size_t nul = body.find('\0');
    return QByteArray(body.data(), (int)(nul == std::string::npos ? body.size() : nul));
}
} // namespace

int CRedfishLib::mapChannelResult(int code) {
    switch (code) {
    case 0:
        return REST_OK;
    case -13:
        return REST_CHANNEL_IO;
    case -8:
        return REST_ACCESS_DENIED;
    case -5:
        return REST_DRIVER_MISSING;
    default:
        return REST_FAILED;
    }
}

int CRedfishLib::mapNetworkResult(int code) {
    if (code == 0)
        return REST_OK;
    return code == -11 ? REST_NOT_CONNECTED : REST_FAILED;
}

int CRedfishLib::mapResult(int code) const {
    if (m_controllerDetected && m_controllerType != 7)
        return mapChannelResult(code);
    return mapNetworkResult(code);
}

QString CRedfishLib::maskedBody(const QString &body) {
    QString text = body;
    // Values of keys that name a secret.
    static const QRegularExpression secret(
        QStringLiteral("(\"[^\"]*(?:password|passwd|token|secret|key)[^\"]*\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(secret, QStringLiteral("\\1\"<********>\""));
    // The URIs in it as in any logged text: a quoted value ends at its '"'.
    return CGlobal::maskSecrets(text);
}

int CRedfishLib::failureTail(int code) {
    const int mapped = mapResult(code);
    if (m_LastError == -12) {
        logLine(CLogger::Error, __LINE__, QString("HTTP status: %1").arg(m_response.statusCode));
        logLine(CLogger::Info, __LINE__,
                QString("HTTP status output is: %1").arg(QString::fromStdString(m_response.statusText)), 7);
    }
    return mapped;
}

int CRedfishLib::rawGet(const QString &link) {
    m_response = qarnsrv::HttpResponse();
    m_response.resultCode = 0;
    const QByteArray path = link.toUtf8();
    const int rc = Transaction("GET", path.constData(), nullptr, nullptr, 0, &m_response);
    if (rc == 0)
        return 0;
    logLine(CLogger::Error, __LINE__,
            QString("Error value from Transaction is : %1 and error name is: %2 on thr link: %3")
                .arg(rc)
                .arg(errorText(rc))
                .arg(link));
    return failureTail(rc);
}

int CRedfishLib::rawWrite(const QString &method, const QString &link, const QString &body) {
    m_response = qarnsrv::HttpResponse();
    m_response.resultCode = 0;
    const QByteArray m = method.toUtf8();
    const QByteArray path = link.toUtf8();
    const QByteArray data = body.toUtf8();
    const int rc =
        Transaction(m.constData(), path.constData(), &m_headers, data.constData(), (size_t)data.size(), &m_response);
    if (rc == 0)
        return 0;
    logLine(CLogger::Error, __LINE__,
            QString("Error value from Transaction is : %1 and error name is is: %2 on the link: %3")
                .arg(rc)
                .arg(errorText(rc))
                .arg(link));
    logLine(CLogger::Info, __LINE__, QString("Content provided for the Transaction is : %1").arg(maskedBody(body)));
    return failureTail(rc);
}

int CRedfishLib::rawDelete(const QString &link) {
    m_response = qarnsrv::HttpResponse();
    m_response.resultCode = 0;
    const QByteArray path = link.toUtf8();
    const int rc = Transaction("DELETE", path.constData(), &m_headers, nullptr, 0, &m_response);
    if (rc == 0)
        return 0;
    logLine(CLogger::Error, __LINE__,
            QString("Error value from Transaction is : %1 and error name is is: %2 on the link: %3 ")
                .arg(rc)
                .arg(errorText(rc))
                .arg(link));
    return failureTail(rc);
}

int CRedfishLib::putCompressedJson(const QString &link, const char *data, int length, bool isRedfishGeneration) {
    reopenChannel();
    qarnsrv::HttpHeaderList headers;
    headers.Set("X-CHRP-LUMO-PROVIDER-ID", isRedfishGeneration ? "KAVRI-PROVIDER" : "QARNKAVRI-PROVIDER", true);
    headers.Set("Content-Encoding", "gzip", true);
    headers.Set("Content-Type", "application/json", true);
    const QByteArray path = link.toUtf8();
    const int rc = Transaction("PUT", path.constData(), &headers, data, length > 0 ? (size_t)length : 0, &m_response);
    if (rc == 0)
        return validateOutput("rawput", m_response.statusCode, bodyUpToNul(m_response.body));
    logLine(CLogger::Error, __LINE__,
            QString("Error value from Transaction is : %1 and error name is is %2").arg(rc).arg(errorText(rc)));
    return failureTail(rc);
}

int CRedfishLib::validateOutput(const QString &operation, int httpStatus, const QByteArray &response) {
    logLine(CLogger::Info, __LINE__,
            QString("In validateOutput(),operation=%1 httpreturncode = %2").arg(operation).arg(httpStatus));
    int code;
    if (operation.compare("qarngooey", Qt::CaseInsensitive) == 0 ||
        operation.compare("downloadcomp", Qt::CaseInsensitive) == 0) {
        code = REST_OK;
    } else {
        switch (httpStatus) {
        case 200:
            code = (operation == QLatin1String("rawget") && !response.contains('{')) ? REST_NOT_JSON : REST_OK;
            break;
        case 201:
            code = REST_OK;
            break;
        case 412:
            code = REST_PRECONDITION_FAILED;
            break;
        case 500:
            code = REST_SERVER_ERROR;
            break;
        case 204:
            code = REST_NO_CONTENT;
            break;
        case 400:
            code = REST_BAD_REQUEST;
            break;
        case 401:
            code = REST_UNAUTHORIZED;
            break;
        case 404:
            code = REST_NOT_FOUND;
            break;
        case 415:
            code = REST_UNSUPPORTED_MEDIA;
            break;
        default:
            code = REST_OTHER_STATUS;
            break;
        }
    }
    logLine(CLogger::Info, __LINE__, QString("Return value from validateOutput() is %1").arg(code));
    return code;
}

int CRedfishLib::executeRedfishCall(const QString &operation, const QString &link, const QString &body,
                                    QByteArray &response, QString &etag, int retry) {
    logLine(CLogger::Info, __LINE__,
            QString("In executeRedfishCall(), the operation is %1 the link is %2").arg(operation).arg(link), 7);
    reopenChannel();
    const QString op = operation.toLower();
    const bool special = op == QLatin1String("qarngooey") || op == QLatin1String("downloadcomp");
    int rc;
    if (op == QLatin1String("rawget")) {
        rc = rawGet(link);
    } else if (op == QLatin1String("rawpost")) {
        rc = rawWrite("POST", link, body);
    } else if (op == QLatin1String("rawpatch")) {
        rc = rawWrite("PATCH", link, body);
    } else if (op == QLatin1String("rawput")) {
        rc = rawWrite("PUT", link, body);
    } else if (op == QLatin1String("rawdelete")) {
        rc = rawDelete(link);
    } else if (op == QLatin1String("downloadcomp")) {
        if (isControllerType7())
            rc = downloadComponentOverRedfish(link, body);
        else if (m_controllerDetected && (m_controllerType == 5 || m_controllerType == 6))
            rc = downloadComponentOverChannel(link, body);
        else
            rc = REST_FAILED;
    } else if (op == QLatin1String("qarngooey")) {
        rc = blobCommand(link, response);
    } else {
        logLine(CLogger::Error, __LINE__, "The provided operation does not correspond to any of the existing calls");
        return REST_FAILED;
    }

    // ETag of the reply, without quotes.
    QString value;
    for (size_t i = 0; i < m_response.headers.Count(); ++i) {
        const auto &h = m_response.headers.At(i);
        if (QString::fromStdString(h.first).compare("ETag", Qt::CaseInsensitive) == 0) {
            value = QString::fromStdString(h.second);
            break;
        }
    }
    const int q1 = value.indexOf('"');
    if (q1 >= 0) {
        const int q2 = value.indexOf('"', q1 + 1);
        etag = q2 > q1 ? value.mid(q1 + 1, q2 - q1 - 1) : value.mid(q1 + 1);
    } else {
        etag = value;
    }

    if (isControllerType7()) {
        if (!special) {
            if (rc == REST_NOT_CONNECTED)
                return rc;
            response = bodyUpToNul(m_response.body);
            rc = validateOutput(operation, m_response.statusCode, response);
        }
        if (rc != REST_UNAUTHORIZED)
            return rc;
        const int lrc = login();
        if (lrc == 0) {
            if (retry > 0)
                return REST_UNAUTHORIZED;
            response.clear();
            return executeRedfishCall(operation, link, body, response, etag, 1);
        }
        logLine(CLogger::Error, __LINE__,
                QString("Error value from re-login is : %1 and error name is: %2").arg(lrc).arg(errorText(lrc)));
        if (!m_userName.isEmpty() && !m_password.isEmpty())
            logLine(CLogger::Error, __LINE__, "Invalid Credentials.");
        return REST_UNAUTHORIZED;
    }
    if (m_controllerDetected && (m_controllerType == 5 || m_controllerType == 6)) {
        if (!special && rc != REST_DRIVER_MISSING && rc != REST_ACCESS_DENIED && rc != REST_CHANNEL_IO) {
            response = bodyUpToNul(m_response.body);
            rc = validateOutput(operation, m_response.statusCode, response);
        }
        QString state;
        getSecurityState(state);
        const bool relogin = rc == REST_UNAUTHORIZED || rc == REST_DRIVER_MISSING ||
                             (rc == REST_ACCESS_DENIED &&
                              ((!m_userName.isEmpty() && !m_password.isEmpty()) || !m_certificatePath.isEmpty())) ||
                             (rc == REST_CHANNEL_IO && state != QLatin1String("Production"));
        if (!relogin)
            return rc;
        Reset();
        if (login() != 0) {
            logLine(CLogger::Error, __LINE__, "Unable to login to Zuv");
            return rc;
        }
        if (retry > 0)
            return rc;
        response.clear();
        return executeRedfishCall(operation, link, body, response, etag, 1);
    }
    logLine(CLogger::Error, __LINE__, "Invalid zuV type detected.");
    return rc;
}
