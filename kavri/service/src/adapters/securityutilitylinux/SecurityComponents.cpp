/*
 * Decides whether the components of a staging folder may be used. verifyComponents takes the run
 * lock, checks the .pcxe files by checksum, then has the .rpm files checked by signature and
 * signer, with the checksum list as the second chance for those left over. These steps share
 * m_stagingDirectory, which verifyComponents sets before it calls them. verifyRpmChecksig and
 * verifyRpmKnownKey stand apart and judge one package by its path. The int methods answer 0 for
 * success and 1 for failure, and the bool methods of the class answer true for failure.
 */
#include "CSecurityUtilityLinux.h"
#include "CStagingFolder.h"
#include "KavriSignatureCheckConstants.h"
#include "SecurityCommon.h"

#include <QRegularExpression>

using namespace securityutil;

namespace {

// A line of the signature check that accepts a package: it ends in "OK"
// and holds no "NOT OK", as every version of the package tool words it
// ("digests signatures OK", "rsa sha1 (md5) pgp md5 OK"). An unsigned
// package's line ("digests OK") passes too; the signer check that follows
// finds no signer in it.
const QRegularExpression &checksigLine() {
    static const QRegularExpression re(kavri::signature::kSignatureOkPattern);
    return re;
}

// A line that also reports a checked signature, for the one-package check
// that no signer check follows: "signatures OK", or an older tool's
// signature word ("rsa", "dsa", "pgp", "gpg"; in capitals it names a key
// the tool lacks, and the line says NOT OK).
bool signatureReportedGood(const QString &line) {
    // Only the text after the path is searched, so a package called "rsa.rpm" does not pass by its
    // name. "p.rpm: digests signatures OK" gives true through the first alternative and "p.rpm:
    // rsa sha1 (md5) pgp md5 OK" through the second, while "p.rpm: digests OK" gives false.
    const QRegularExpressionMatch m = checksigLine().match(line);
    if (!m.hasMatch())
        return false;
    static const QRegularExpression good(QStringLiteral("\\bsignatures OK$|\\b(rsa|dsa|pgp|gpg)\\b"));
    return good.match(line.mid(m.capturedEnd(1) + 1)).hasMatch();
}

// The signer's 16-digit key id from the package's signature header tags;
// empty when the package carries no signature.
QString signerKeyId(const QString &packagePath, QString &output, bool &ran) {
    // `ran` tells a query that gave no answer from a package without a signer, since both return
    // an empty id. `output` keeps the query's text for the caller's log.
    int code = 0;
    // The package comes on standard input: rpm expands quotes and patterns in
    // the names it is given.
    ran = runChildWithInput(QStringLiteral("rpm"),
                            QStringList{QStringLiteral("-qp"), QStringLiteral("--qf"),
                                        QStringLiteral("%{RSAHEADER:pgpsig}|%{DSAHEADER:pgpsig}|%{SIGPGP:pgpsig}|"
                                                       "%{SIGGPG:pgpsig}\\n"),
                                        QStringLiteral("-")},
                            packagePath, output, code);
    if (!ran || code != 0)
        return QString();
    // The four tags are printed side by side and the first key id found wins, so a header
    // signature comes before the older kinds. A tag the package lacks prints no "Key ID" and is
    // passed over.
    static const QRegularExpression keyId(QStringLiteral("Key ID ([0-9a-fA-F]{16})"));
    const QRegularExpressionMatch m = keyId.match(output);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

} // namespace

// The staging path should be absolute: verifyUnsignedComponents enters the same folder again while
// this method is already in it, and a relative path would then be looked up below itself.
int CSecurityUtilityLinux::verifyComponents(const QString &stagingDirectory) {
    ConcurrencyLockGuard lock(true);
    if (!lock.held())
        return 1;
    const QStringList pcxes = filesWithSuffix(stagingDirectory, QStringLiteral(".pcxe"));
    // Set before any check runs, since the methods called below take the folder from this member
    // and not from a parameter.
    m_stagingDirectory = stagingDirectory;
    QByteArray list;
    // An unreadable list is only logged here. If there are .pcxe files, verifyUnsignedComponents
    // then finds none of them listed and fails; a folder of well signed packages alone can still
    // pass.
    if (!CGlobal::readToolFile(resourcePath(unsignedListName()), list))
        SEC_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be copied to the stagingDirectory=[%2]. "
                                               "Verification will fail.")
                                    .arg(unsignedListName(), m_stagingDirectory));
    WorkingDirectory cwd(m_stagingDirectory);
    if (!cwd.changed())
        return 1;
    // With no .pcxe files the checksum run is skipped and the step counts as passed.
    if (!pcxes.isEmpty() && verifyUnsignedComponents(pcxes) == 1) {
        SEC_LOG(CLogger::Error, QStringLiteral("SHA512SUM verification of PCXEs has failed."));
        return 1;
    }
    SEC_LOG(CLogger::Info,
            QStringLiteral("SHA512SUM verification of PCXEs has succeeded. Proceeding to RPM verification."));
    if (verifyRpmPackages() == 1) {
        SEC_LOG(CLogger::Error, QStringLiteral("Checksig verification of RPMs has failed."));
        return 1;
    }
    SEC_LOG(CLogger::Info, QStringLiteral("Checksig verification of RPMs has succeeded."));
    return 0;
}

int CSecurityUtilityLinux::verifyRpmPackages() {
    // `open` holds the packages not verified yet. A name leaves it only when both its signature
    // line and its signer are good.
    QStringList open = filesWithSuffix(m_stagingDirectory, QStringLiteral(".rpm"));
    const QString keys = m_stagingDirectory + QStringLiteral("/keys");
    if (CGlobal::createDirectoryPath(keys))
        SEC_LOG(CLogger::Info,
                QStringLiteral("The Keys path is created. Public Keys will be stored at [%1]").arg(keys));
    bool present = false;
    // A failed import does not end the run: the keys may be installed already, and a package whose
    // signer cannot be confirmed still has the checksum list.
    if (importKnownKeys(present))
        SEC_LOG(CLogger::Error, QStringLiteral("The import of the public keys has failed."));
    else
        SEC_LOG(CLogger::Info, QStringLiteral("The import of the public keys is successful."));
    // This test stands after the import, so the known keys are brought in even when the folder
    // holds no packages.
    if (open.isEmpty())
        return 0;

    // The package tool gets each package by the host's checked path for it.
    QStringList paths;
    QString why;
    const QString folder = CStagingFolder::handed(m_stagingDirectory, why);
    if (folder.isEmpty()) {
        SEC_LOG(CLogger::Error, why);
        return 1;
    }
    for (const QString &name : open)
        paths << folder + QLatin1Char('/') + name;
    ScratchFile outfile(QStringLiteral("outfile_rpm_checksig.txt"));
    QString text;
    // The comma drops the command's exit code on purpose of the test: rpm reports failure as soon
    // as one package is bad, yet the lines of the others still count. Only a scratch file that is
    // missing or unreadable makes the condition true.
    if (!outfile.ok() ||
        (CGlobal::runSystemCommand(QStringLiteral("%1 %2 %3 %4 %5")
                                       .arg(QStringLiteral("rpm"), QStringLiteral("--checksig"), quoted(paths),
                                            QStringLiteral(">"), CGlobal::shellQuote(outfile.path())),
                                   false),
         !outfile.read(text))) {
        SEC_LOG(CLogger::Error, QStringLiteral("RPM Checksig verification failed to run. Staging will not proceed."));
    } else {
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (!checksigLine().match(line).hasMatch())
                continue;
            // For "/stage/a.rpm: digests signatures OK" the path is "/stage/a.rpm" and the name
            // "a.rpm". The path must equal the staging folder plus that name, and the name must
            // still be open, so a line about another file or a repeated line changes nothing.
            const QString path = checksigLine().match(line).captured(1);
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (path != m_stagingDirectory + QLatin1Char('/') + name || !open.contains(name))
                continue;
            SEC_LOG(CLogger::Info, QStringLiteral("Checksig verification of %1 has been completed successfully. "
                                                  "Proceeding to Signer verification.")
                                       .arg(name));
            if (verifyRpmSigner(name))
                SEC_LOG(CLogger::Warn, QStringLiteral("Signer could not be verified for %1").arg(name));
            else
                open.removeAll(name);
        }
    }
    if (open.isEmpty())
        return 0;
    SEC_LOG(CLogger::Info,
            QStringLiteral("%1 components could not be verified through signature; verifying them using checksum")
                .arg(open.size()));
    // Whatever is still open gets here, including the whole list when the signature run gave no
    // readable output. One package that the checksums do not confirm makes the answer 1.
    return verifyUnsignedComponents(open);
}

// Confirms that the key which signed the package is installed and is also on the tool's own list
// of imported keys. The answer is true when either cannot be shown.
bool CSecurityUtilityLinux::verifyRpmSigner(const QString &packageName) {
    const QString command = QStringLiteral("rpm -qp --qf <signature tags> ") + packageName;
    QString output;
    bool ran = false;
    const QString fullId = signerKeyId(m_stagingDirectory + QLatin1Char('/') + packageName, output, ran);
    if (!ran) {
        SEC_LOG(CLogger::Error, QStringLiteral("The command=[%1] did not run properly. The signer verification for "
                                               "component [%2] might fail.")
                                    .arg(command, packageName));
        return true;
    }
    // Installed key packages carry the last 8 digits of the id in their names: "0123456789abcdef"
    // is looked for as "89abcdef". An empty id stays empty and is refused next, before it could
    // match every package name.
    const QString keyId = fullId.right(8);
    if (keyId.isEmpty()) {
        SEC_LOG(CLogger::Error,
                QStringLiteral("Unable to determine Signer Information for component [%1]. Could not parse KEY ID.")
                    .arg(packageName));
        return true;
    }
    QString packages;
    int code = 0;
    if (!runChild(QStringLiteral("rpm"), QStringList{QStringLiteral("-qa")}, output, code) || code != 0) {
        SEC_LOG(CLogger::Error, QStringLiteral("RPM Signer verification failed to run. Staging will not proceed."));
        return true;
    }
    QStringList hits;
    // runChild has turned the line ends into blanks, so each word is one installed package.
    for (const QString &name : output.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (name.contains(keyId))
            hits << name;
    packages = hits.join(QLatin1Char(' '));
    if (packages.isEmpty()) {
        SEC_LOG(CLogger::Error, QStringLiteral("The command [%1] did not run correctly. The signer verification for "
                                               "component [%2] might fail.")
                                    .arg(QStringLiteral("rpm -qa | grep ") + keyId, packageName));
        return true;
    }
    const QStringList trusted = readImportedKeys();
    if (trusted.isEmpty()) {
        SEC_LOG(CLogger::Error,
                QStringLiteral("GPG key imported list was empty. Verification failed for [%1]").arg(packageName));
        return true;
    }
    // This compares whole entries. If two installed packages hold the id, the entry must be both
    // names joined by a blank, which is the form importKeysFromDirectory writes. The trailing
    // empty entry of the list cannot match, since `packages` is not empty here.
    if (trusted.contains(packages)) {
        SEC_LOG(CLogger::Info, QStringLiteral("Signer information for the component=[%1] verified.").arg(packageName));
        return false;
    }
    SEC_LOG(CLogger::Error, QStringLiteral("Signer information for the component=[%1] not available in the list of "
                                           "verified DUNMAR public keys. Verification failed.")
                                .arg(packageName));
    return true;
}

// Takes the names by value because it strikes out each one that is verified; what remains at the
// end is the list of failures.
int CSecurityUtilityLinux::verifyUnsignedComponents(QStringList components) {
    // sha512sum looks up relative names of the list in the working directory, so it has to be the
    // staging folder.
    WorkingDirectory cwd(m_stagingDirectory);
    ScratchFile outfile(QStringLiteral("outfile.txt"));
    QString text;
    // The checksum list is a copy of the tool's own installed one (empty
    // where that is missing or refused: nothing is verified by it).
    const TrustedCopy list(resourcePath(unsignedListName()));
    // The exit code is dropped here as well: sha512sum also fails for listed files that are absent
    // or bad but were not asked about. The verdict comes from the lines of the components alone.
    if (!cwd.changed() || !outfile.ok() || list.path().isEmpty() ||
        (CGlobal::runSystemCommand(QStringLiteral("%1 %2 %3 %4 %5")
                                       .arg(QStringLiteral("sha512sum -c"), CGlobal::shellQuote(list.path()),
                                            QStringLiteral(">"), CGlobal::shellQuote(outfile.path()),
                                            QStringLiteral("2>&1")),
                                   false),
         !outfile.read(text))) {
        SEC_LOG(CLogger::Error, QStringLiteral("RPM verification failed to run. Staging will not proceed."));
        return 1;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < components.size();) {
        const QString &name = components[i];
        bool listed = false, good = false;
        for (const QString &line : lines) {
            // The colon is part of the comparison so that "a.rpm" does not take the line of
            // "a.rpm.old". For "a.rpm" the line "a.rpm: OK" verifies it, while "a.rpm: FAILED"
            // only marks it as listed.
            if (!line.startsWith(name + QLatin1Char(':')))
                continue;
            listed = true;
            if (line == name + QStringLiteral(": OK"))
                good = true;
        }
        if (!listed) {
            SEC_LOG(CLogger::Error,
                    QStringLiteral("The component [%1] was not found in the RPM checksig command output.").arg(name));
            ++i;
        } else if (good) {
            SEC_LOG(CLogger::Info,
                    QStringLiteral(
                        "The verification of the component=[%1] succeeded. It has been removed from componentList.")
                        .arg(name));
            // The index stays, since the next name moves into this place. The log line comes first
            // because `name` refers to the element that is removed here.
            components.removeAt(i);
        } else {
            ++i;
        }
    }
    if (components.isEmpty()) {
        SEC_LOG(CLogger::Info, QStringLiteral("The verification of the entire component list has succeeded."));
        return 0;
    }
    SEC_LOG(CLogger::Error, QStringLiteral("The verification failed. The components not verified are=[%1].")
                                .arg(components.join(QStringLiteral("##"))));
    return 1;
}

bool CSecurityUtilityLinux::verifyRpmChecksig(const QString &packagePath) {
    const QString command = QStringLiteral("rpm --checksig ") + packagePath;
    SEC_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(command));
    QString output;
    int code = 0;
    // The "--" ends the options, so a path that begins with a dash is still read as a package.
    if (!runChild(QStringLiteral("rpm"), QStringList{QStringLiteral("--checksig"), QStringLiteral("--"), packagePath},
                  output, code)) {
        SEC_LOG(CLogger::Error, childFailureText(QStringLiteral("rpm"), command));
        return true;
    }
    SEC_LOG(CLogger::Debug, QStringLiteral("rpm query output : [%1]").arg(output));
    // Both tests are needed: a package that carries digests alone can exit with 0, and
    // signatureReportedGood turns it down.
    if (code == 0 && signatureReportedGood(output))
        return false;
    SEC_LOG(
        CLogger::Error,
        QStringLiteral("RPM Checksig verification failed for rpm : [%1] with output [%2]").arg(packagePath, output));
    return true;
}

// Looks only at which key the package's signature names; whether the signature holds is the
// business of verifyRpmChecksig.
bool CSecurityUtilityLinux::verifyRpmKnownKey(const QString &packagePath) {
    SEC_LOG(CLogger::Debug, QStringLiteral("Checking the component for known key"));
    const QString command = QStringLiteral("rpm -qp --qf <signature tags> ") + packagePath;
    SEC_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(command));
    QString output;
    bool ran = false;
    const QString id = signerKeyId(packagePath, output, ran);
    if (!ran) {
        SEC_LOG(CLogger::Error, childFailureText(QStringLiteral("rpm"), command));
        return true;
    }
    for (const KnownKey &k : knownKeys())
        if (!id.isEmpty() && id.endsWith(k.id))
            return false;
    SEC_LOG(CLogger::Error, QStringLiteral("RPM %1 key is unknown, rpm query output is [%2]").arg(packagePath, output));
    return true;
}
