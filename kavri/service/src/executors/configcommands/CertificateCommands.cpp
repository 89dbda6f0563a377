// Certificate login: adding and clearing the stored certificate credentials.
#include "ConfigCommandExecutors.h"

#include "CGlobal.h"

namespace {

bool isOneOf(const QString &state, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (state.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Looked at where the certificate login reads it.
bool isFile(const QString &path) { return !path.isEmpty() && kavri::files::isFile(CGlobal::hostFile(path)); }

} // namespace

CAddCertificateCommandExecutor::CAddCertificateCommandExecutor(bool serviceRun, bool quiet,
                                                               IKavriMetadataAccess *facade,
                                                               IControllerRestAccess *rest,
                                                               const HIntentList &parameters)
    : CCommandExecutor(serviceRun, quiet, facade), m_rest(rest), m_parameters(parameters) {}

bool CAddCertificateCommandExecutor::isCommandAllowed() {
    int generation = 0;
    float version = 0;
    if (!m_rest || m_rest->getFirmwareVersion(generation, version, false) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to get Zuv version"));
        return false;
    }
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Zuv version is %1, %2").arg(generation).arg(static_cast<double>(version), 0, 'g', 6));
    // Firmware versions compare as numbers (2.1 and 2.10 are one version);
    // the small margin absorbs the float's rounding.
    const bool allowed = generation >= 6 || (generation == 5 && version >= 2.1f - 1e-4f);
    if (!allowed)
        showMessage(QStringLiteral(
                        "Adding certificates is supported only for Zuv 5 with version greater than or equal to 2.10"),
                    true, true, 0, CLogger::ServiceLogs);
    return allowed;
}

int CAddCertificateCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 15;
    if (!m_parameters.isEmpty() && m_parameters.first()) {
        bool ok = false;
        const QString name = m_parameters.first()->getString(QStringLiteral("parameter_name"), ok);
        if (ok && name == QLatin1String("FILENAME"))
            m_certificatePath = m_parameters.first()->getString(QStringLiteral("parameter_value"), ok);
    }
    if (!isFile(m_certificatePath)) {
        sayMissing(m_certificatePath);
        return 1;
    }
    m_privateKeyPath = CGlobal::readMaskedInput(QStringLiteral("Enter private key path :"), true).trimmed();
    if (!isFile(m_privateKeyPath)) {
        sayMissing(m_privateKeyPath);
        return 1;
    }
    const QString answer =
        CGlobal::readMaskedInput(QStringLiteral("Does private key has an associated password(yes/no) :"), true);
    if (answer.contains(QLatin1String("yes"), Qt::CaseInsensitive))
        m_privateKeyPassword = CGlobal::promptPassword(QStringLiteral("Enter private key password :")).trimmed();
    const int rc = addCertificate();
    m_privateKeyPassword.fill(QLatin1Char('\0'));
    m_privateKeyPassword.clear();
    return rc;
}

void CAddCertificateCommandExecutor::sayMissing(const QString &path) {
    showMessage(QStringLiteral("The file %1 is not present in the provided location").arg(path), true, true, 1, 0);
    const QString why = CGlobal::absentFileReason(path, CGlobal::hostFile(path));
    if (!why.isEmpty())
        showMessage(why, true, true, 1, 0);
}

int CAddCertificateCommandExecutor::addCertificate() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Adding the certificate"));
    m_rest->setControllerCertificate(m_certificatePath, m_privateKeyPath, m_privateKeyPassword);
    QString response;
    QString text;
    int rc = 1;
    if (m_rest->testConnection(response)) {
        if (m_rest->saveControllerCertificate(m_certificatePath, m_privateKeyPath, m_privateKeyPassword) == 0) {
            rc = 0;
            text = QStringLiteral("Successfully connected to Zuv. Use the command kavri -clearcertificate to clear "
                                  "stored Zuv certificate.");
        } else {
            text = QStringLiteral("Error while saving certificate to database.");
        }
    } else {
        text = QStringLiteral("Zuv connection was unsuccessful. Try again or verify Zuv is in CAC mode and that this "
                              "certificate has been imported");
    }
    // A failed test or save is reported as a failure of the command.
    CGlobal::printMessage(text, true);
    KAVRI_LOG(CLogger::Info, text);
    return rc;
}

CDeleteCertificateCommandExecutor::CDeleteCertificateCommandExecutor(bool serviceRun, bool quiet,
                                                                     IKavriMetadataAccess *facade,
                                                                     IControllerRestAccess *rest)
    : CCommandExecutor(serviceRun, quiet, facade), m_rest(rest) {}

bool CDeleteCertificateCommandExecutor::isCommandAllowed() {
    const QString state =
        m_facade ? m_facade->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus")) : QString();
    if (!isOneOf(state, {"Staging", "Installing", "Activating"}))
        return true;
    showMessage(
        QStringLiteral("Current deploy status is %1. Zuv certificates cannot be cleared in this state").arg(state),
        true, true, 0, 0);
    return false;
}

int CDeleteCertificateCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    if (m_rest && m_rest->removeStoredCertificate() == 0) {
        showMessage(QStringLiteral("Removed Zuv certificate details from database."), true, true, 0, 0);
        return 0;
    }
    showMessage(QStringLiteral("Unable to remove Zuv certificate details from database."), true, true, 0, 0);
    return 1;
}
