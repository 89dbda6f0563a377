#pragma once
// The utility class of the kavri common layer: static operations and static
// data only, never instantiated.
#include "CLogger.h"
#include "Files.h"
#include "StopAwareWait.h"

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/types.h>

struct evp_cipher_ctx_st;

// Logs through the global logger into the current log file; does nothing
// before the common layer is started.
#define KAVRI_LOG(level, message) CGlobal::writeLog((level), __FILE__, __LINE__, (message), 0)
#define KAVRI_LOG_AUDIT(level, message, kind) CGlobal::writeLog((level), __FILE__, __LINE__, (message), (kind))

// Process-wide millisecond stopwatch of a stage run: started by the stage
// command, read by the tree copy. A stopwatch never started reads 0.
class StageTimer {
public:
    void start();
    void invalidate();
    qint64 elapsed() const;

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
};
extern StageTimer stageTimer;

// Cleared by the direct installer when a component apply ends with exit
// code 1; read by the package search.
extern bool componentBundleAllowed;

class CGlobal {
public:
    CGlobal() = delete;

    // ---- start-up and log files ------------------------------------------
    static CLogger *globalLogger;
    static QString globalLogFileName;

    // From here on every wait says what it waits for on the console, and
    // in the log once it is up (initialize calls it too).
    static void reportWaits();
    static void initialize(const QString &base);
    static void initGlobalLogger(const QString &base);
    static QString getLogFileName(const QString &folder, const QString &base);
    static void deleteGlobalLogger();
    static void closeLogging();
    // Opens the local database and registers "database.log"; defined by the
    // persistence store library, which owns the database.
    static int initDatabase();
    // Holds the store's folder to the folders' rule (made when missing),
    // private to the tool; the refusal, or empty. Defined by the store too.
    static QString holdStoreFolder();
    static void writeLog(int level, const char *file, int line, const QString &message, int auditKind);

    // ---- folders and files -----------------------------------------------
    static kavri::files::Folder tempDir;
    static kavri::files::Folder engineTempDir;
    static kavri::files::Folder installDir;
    static kavri::files::Folder applicationDir;

    // Holds the tool's temporary folder to the folders' rule (ToolFolders.h),
    // made when missing; false when it is refused (toolFolderRefusal).
    static bool initTempDirectories();
    // Holds the tool's other folders that stand to the rule; the refusal of
    // the first one that breaks it (or of the temporary folder), else empty.
    static QString checkToolFolders();
    // Why the tool's folders may not be used in this run; empty when they may.
    static QString toolFolderRefusal;
    static bool setTempDirectory(const QString &unused);
    static bool getSystemTempPath(QString &path);
    static bool getTempPath(QString &path);
    static bool readFile(QString &text, const QString &path);
    // Reads a file of the tool's own that it trusts (a key, a list of keys
    // or checksums): only a regular file of root that only root may change,
    // never through a link or from a FIFO. False when it is missing or
    // refused; a refusal is logged and said on standard error, once a run.
    static bool readToolFile(const QString &path, QByteArray &bytes);
    // "The tool's file F is refused as PROBLEM; only a regular file of root
    // (with no other name, `oneName`) that only root may change is used there".
    static QString toolFileRefusal(const QString &path, const std::string &problem, bool oneName = false);
    // The text readFile gives for a file that holds `bytes`.
    static QString textOf(const QByteArray &bytes);
    // Replaces `path` whole; a file that is there keeps its mode, a new one
    // takes `newFileMode`.
    static bool writeFile(const QString &text, const QString &path, mode_t newFileMode = 0644);
    // Opens `file` on `path` for writing through the platform's output
    // opener: no link is followed and an entry that is no regular file is
    // refused and left as it is. Created with `mode` when absent.
    static bool openOutputFile(kavri::files::OutputFile &file, const QString &path, bool append = false,
                               unsigned mode = 0644);
    static int readFileLines(const QString &path, QStringList &lines);
    // The buffer is allocated with malloc and released by the caller (free).
    static int readBinaryFile(const QString &path, char *&buffer, int &length);
    static bool copyFile(const QString &source, const QString &target, bool removeTargetFirst);
    static bool removeFile(const QString &path);
    // Makes the folder `path` names, taken below the folder `dir` when
    // relative; a folder below the tool's root "/opt/kavri/" is made where
    // it names, and both texts are left relative to that root.
    static bool makeToolPath(QString &dir, QString &path);
    // Creates a folder with its missing parents (true when it exists
    // afterwards): an absolute path as named, a relative one below the
    // folder `dir` (makeToolPath, leaving the arguments unchanged).
    static bool createDirectoryPath(const QString &path);
    static bool createDirectoryPath(const QString &dir, const QString &path);
    // Creates a folder with its missing parents; a path beginning with "."
    // is taken below the tool's installation folder "/opt/kavri/".
    static bool toAbsoluteToolPath(const QString &directory);
    // Folder trees are removed through descriptors (FolderTree.h): no link
    // followed at any depth, never onto another device. removeDirectory
    // leaves hidden entries (a folder holding one stays, false);
    // removeWholeTree takes them too. `why`, when given, says where and why a
    // removal that failed stopped ("F is a mount point, never entered").
    static bool removeDirectory(const QString &path, QString *why = nullptr);
    static bool removeWholeTree(const QString &path);
    static bool recreateDirectory(const QString &path);
    static bool removeVrellTempDirectory(bool systemTemp);
    static void calculateDirectorySize(const QString &path, const QStringList &nameFilters, quint64 &total);
    static QString getLastPathComponent(const QString &path);
    // The absolute path with its links resolved; for a path that does not
    // exist (yet), its nearest existing parent resolved with the missing
    // names after it. Empty when nothing of it can be resolved.
    static QString resolvedPath(const QString &path);
    static bool stripEnclosing(QString &text, const QString &opening, const QString &closing);
    static QString strippedEnclosing(const QString &text, const QString &opening, const QString &closing);
    static void maskUriCredentials(QString &uri);
    // The parts of the URI whose authority begins at `start` (right after
    // "://") that are or may be user information, each from its first
    // character through its closing "@", in order; none when there is none.
    // The host a fetch contacts is never inside one. Within one value
    // (`blanksEnd` false) a blank is part of it. `inText`: the URI stands in
    // a logged text, where a quoted value ends at a '"' that no backslash
    // escapes.
    using TextSpans = QVector<QPair<int, int>>;
    static TextSpans uriSecretSpans(const QString &text, int start, bool blanksEnd = true, bool inText = false);
    // A baseline URI value with its user information masked, whatever its
    // scheme, slashes or blanks ("scheme:" with "/" or "\\" kept in front).
    static QString maskBaselineValue(const QString &value);
    // Masks every secret in a text about to be logged: credentials inside
    // http(s) URIs, ZUVPASSWORD / ZUV_PASSWORD values and the value after -p.
    static QString maskSecrets(const QString &text);
    // Notes the secret values among the program's arguments (the one after -p,
    // the value of ZUVPASSWORD= / ZUV_PASSWORD=), so that maskSecrets masks
    // each one whole, blanks inside it included, once the arguments are
    // joined into one text.
    static void noteSecretArguments(const QStringList &arguments);
    // Notes a secret text of this run (the user information of a baseline
    // URI, with its closing "@"), so that maskSecrets masks it wherever it
    // stands, in any case and also as a JSON string spells it.
    static void noteSecretText(const QString &text);
    // Quotes a value as one shell word ('...' with ' written as '\'').
    static QString shellQuote(const QString &value);
    // A fixed absolute path as this host opens it (see kavri::platform::hostPath).
    static QString hostFile(const QString &path);
    // A path as the host names it, given raw or inside the test root (see
    // kavri::platform::hostForm); rules on a path's shape decide on it.
    static QString hostForm(const QString &path);
    // The folder a path names, each run of slashes one and a trailing one
    // dropped ("/" stays); "." and ".." are kept as they are.
    static QString singleSlashed(const QString &path);
    // The stored staging folder as it is opened, made, listed, cleared or
    // removed: every file operation in it goes through this (see
    // kavri::platform::openedPath). The stored value stays for messages.
    static QString stagingFolder(const QString &stored);
    // A file the user named to be read (the settings import), as it is
    // opened: made absolute from the working folder, then where the export
    // of the same path writes (see kavri::platform::openedPath).
    static QString userFile(const QString &named);
    // Why no file stands where a file the user named (`named`) was looked
    // for (`looked`): the place as the host names it, the folder a relative
    // name was taken in, and the system's reason; empty when something
    // stands there.
    static QString absentFileReason(const QString &named, const QString &looked);
    // Where a host command's console log goes: the folder given (the staging
    // folder by the host's checked path for it), or the tool's own temporary
    // folder while none is known (never the working folder).
    static QString consoleLogFolder(const QString &folder);
    // A scratch file of the tool's own, created with mode 0600 in the tool's
    // temporary folder (empty when it cannot be created).
    static QString createScratchFile(const QString &stem);
    // The same, left open (read and write) for the caller, who closes it;
    // `path` names it. -1 when it cannot be made.
    static int openScratchFile(const QString &stem, QString &path);
    // A scratch folder of the tool's own, made anew with mode 0700 in the
    // tool's temporary folder, for another program to work in on copies the
    // tool made (empty when it cannot be made). Its caller removes it
    // (removeWholeTree).
    static QString createScratchFolder(const QString &stem);

    // ---- child processes and shell commands --------------------------------
    // Every child runs in a process group of its own, its standard input
    // /dev/null (or what the runner gives it), never kavri's; after an end
    // request (StopRequest.h) the one running is ended with its group, and
    // none is started.
    static bool executeProcess(const QString &workingDir, const QString &program, const QStringList &args,
                               QByteArray &output, int timeoutMs);
    static bool executeProcessWithErrors(const QString &workingDir, const QString &program, const QStringList &args,
                                         QByteArray &output, QByteArray &errors, int timeoutMs);
    static bool executeProcessWithTimeout(const QString &workingDir, const QString &program, const QStringList &args,
                                          QByteArray &output, QByteArray &errors, int &exitCode, int timeoutMs);
    // `onStop`, when given, runs once on the caller's thread when a stop is
    // requested while the engine runs.
    static bool executeVrellProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                    const QByteArray &input, QByteArray &output, QByteArray &errors, int &exitCode,
                                    int timeoutMs, const QString &engineRoot, bool newEngine,
                                    bool *killedBySignal = nullptr, const std::function<void()> &onStop = {});
    // As executeProcessWithErrors, standard error merged into the output,
    // with the file `inputFile` as standard input.
    static bool executeProcessWithInputFile(const QString &workingDir, const QString &program, const QStringList &args,
                                            const QString &inputFile, QByteArray &output, int &exitCode, int timeoutMs);
    static bool startDetachedProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                     qint64 &pid);
    static int runSystemCommand(const QString &commandLine, bool log);
    // As above; `signalled` tells whether a signal ended the command. The
    // command runs as the children above do, with the stop handlers in
    // place.
    static int runSystemCommand(const QString &commandLine, bool log, bool &signalled);
    // As runSystemCommand, the command's standard output and standard error
    // written to `outputFile`: made anew in a folder only root can change
    // (openFreshOutputFile), never opened by its name again; `output` gets
    // what the command wrote there. -1, with `why` (also logged), when the
    // file cannot be made.
    static int runSystemCommandToFile(const QString &commandLine, const QString &outputFile, QByteArray &output,
                                      bool log, QString *why = nullptr);
    static bool executeShellCommand(const QString &commandLine, QByteArray &output);
    static bool isProcessAlive(int pid);
    // A pause that a stop request ends early (-1); other signals do not.
    // Once it lasts it says `subject`, as a wait does.
    static int sleepMilliseconds(int milliseconds, const kavri::platform::WaitSubject &subject);
    // A pause of the given time that handles the application's pending
    // events before it sleeps; other signals do not cut it short, a stop
    // request ends it at once (false).
    static bool waitWithEvents(int milliseconds, const kavri::platform::WaitSubject &subject);

    // ---- host checks -----------------------------------------------------
    // Basic regular expression for one `lspci -p` line of a supported
    // management controller (vendor, device id digits, subsystem vendor,
    // subsystem device characters).
    static QString pciIdPattern;
    static void isSupportedHardware();
    static bool isZuvVibInstalled();
    static bool getFreeDiskSpace(const QString &path, quint64 &freeBytes);
    // The console log goes into `folder` (see consoleLogFolder).
    static bool isMaintenanceModeSet(const QString &folder);
    static bool getSystemUptime(QDateTime &bootTime);
    static bool isProcessRunning(const QString &processName);
    static bool isVrellServiceRunning();
    // True when an update engine process (either generation) runs.
    static bool isQarnVrellRunning();
    static bool getVrellServiceProcessNames() { return isVrellServiceRunning(); }
    static bool countServiceInstances(int &count);
    static bool isKavriServiceRunning();
    static bool runCommandToFile(QString &commandLine, QByteArray &bytes, const QString &outputFile, bool remove);
    static bool isVMwareEsxi(QString &osName, QString &version);
    // Checks a detached signature (".compsig": the raw or base64 signature
    // of the SHA-256 digest) of a file with the public key of a PEM
    // certificate. `option` is kept for callers; it changes nothing.
    static bool verifyFileSignature(const QString &hashListFile, const QString &signatureFile,
                                    const QString &certificateFile, bool option);
    // The same check; `content` gets the bytes of the hash-list file that
    // the signature was checked over, so that a caller uses those instead
    // of reading the file again.
    static bool verifyFileSignature(const QString &hashListFile, const QString &signatureFile,
                                    const QString &certificateFile, bool option, QByteArray &content);

    // ---- encoding and encryption ---------------------------------------------
    // Text level: keys are hex text (AES-128: 32 digits, AES-256: 64 digits);
    // shorter key texts are refused.
    static int encryptBuffer(const QString &plainText, QString &cipherText, const QString &keyText);
    static bool encryptData(const QString &plainText, const QString &keyText, QString &cipherText, bool plainIsHex);
    static bool decryptData(const QString &cipherText, const QString &keyText, QString &plainText, bool resultAsHex);
    // Results are released with free().
    static char *scrambleText(const char *text);
    static char *unscrambleText(const char *scrambled);
    static QString getApplicationGuid();
    // Results of the hex and AES helpers are released with delete[].
    static char *hexEncode(const unsigned char *bytes, int &length);
    static unsigned char *hexDecode(const char *chars, int &length);
    static char hexDigit(int nibble);
    static int hexDigitValue(char c);
    static bool encryptBytesAes128(const unsigned char *plain, const char *keyText, unsigned char *&cipher,
                                   int &length);
    static bool encryptBytesAes256(const unsigned char *plain, const char *keyText, unsigned char *&cipher,
                                   int &length);
    static bool decryptBytesAes256(const unsigned char *cipher, const char *keyText, unsigned char *&plain,
                                   int &length);
    static bool initAes128Encryption(const unsigned char *key, evp_cipher_ctx_st *ctx);
    static bool initAes256Encryption(const unsigned char *key, evp_cipher_ctx_st *ctx);
    static bool initAes256Decryption(const unsigned char *key, evp_cipher_ctx_st *ctx);
    static unsigned char *encryptBlocks(evp_cipher_ctx_st *ctx, const unsigned char *bytes, int &length);
    static unsigned char *decryptBlocks(evp_cipher_ctx_st *ctx, const unsigned char *bytes, int &length);
    static unsigned char randomNonZeroByte();
    // Base64 results of the two String/Buffer helpers are released with free().
    static int base64Encode(char *out, size_t size, size_t &written, const unsigned char *bytes, size_t count);
    static int base64Decode(unsigned char *out, size_t size, size_t &written, const char *chars, size_t count);
    static char *base64EncodeString(const unsigned char *bytes, size_t count, const char *prefix = nullptr);
    static unsigned char *base64DecodeBuffer(const char *chars, size_t count, size_t &decodedLength);

    // ---- instance hooks and the pid file -------------------------------------
    // Kind 0 (the service): takes the service's instance lock, held until
    // releaseInstanceLock(0) or the process ends: an exclusive lock on the
    // root-only lock file beside the pid file (a regular file of this user,
    // never a link), and a listening socket of a fixed abstract name, a
    // second sign that only a holder of this user makes a start give way to.
    // Answers true unless this process holds it (see serviceStartRefusal).
    // Kind 1: false.
    static bool isAnotherInstanceRunning(int instanceKind);
    // Takes the instance lock as kind 0 does and says why this process may
    // not run as the service, a text for the console and the log naming
    // what holds the lock and what to do: its file or its name held by a
    // process that is no service of this tool, neither of them to be held,
    // or something other than a regular file at the pid file's name (a link,
    // a FIFO, a folder). Empty when nothing stands in the way, and when a
    // service of this tool holds the lock: `anotherService` is then set. A
    // refusal is noted for the command that started the service.
    static QString serviceStartRefusal(bool &anotherService);
    // The refusal note as it stands (an identity, empty when none), and its
    // text when a start was refused after `mark` was taken, else empty.
    static QString serviceRefusalMark();
    static QString serviceRefusalSince(const QString &mark);
    // The service's report to the command that started it, as that command
    // listens for it (see ServiceStartWatch.h): opened first thing in service
    // mode (nothing when no command of this user listens), then its log
    // file, then one end: another service runs, its refusal, the failure it
    // met, or that it runs (its pid file written). The report closes with
    // the end, or with the process, whatever ends it.
    enum class StartReport { Log, Another, Refused, Failed, Running };
    static void beginServiceStartReport();
    static void reportServiceStart(StartReport what, const QString &text = QString());
    // A service of this program (the same file) and user that has not
    // written its pid file: one starting, or ending after its pid file went.
    // 0 when none.
    static qint64 startingServicePid();
    // Kind 0: gives the service's instance lock up. 0 for every kind.
    static int releaseInstanceLock(int instanceKind);
    static bool isUpgradeInProgress();
    // Advisory lock of the process for runs that change the working folder
    // and use fixed scratch names (stage, verification, key import): an
    // flock on a file of the tool's temporary folder that must be a plain
    // file of our own user, never a link. Nested calls within one process
    // count up. Without `wait` a lock held elsewhere answers false at once.
    static bool lockFileForConcurrency(bool wait);
    // What a run that could not take the run lock says: `busy` where another
    // run holds it, else why its file was refused.
    static QString runLockRefusedOr(const QString &busy);
    static void unlockFileForConcurrency();
    static QString concurrencyLockPath();
    // The pid the pid file names when that process is a running kavri
    // service; 0 for a missing file and for a stale one (a process that
    // ended, or another program).
    static qint64 runningServicePid();
    // Writes this process's pid into the pid file: a new file put in place
    // of the old one (a link or other non-regular entry at the name is
    // refused).
    static bool writeLinuxServicePidToFile(QString *error = nullptr);
    // The service holding the instance lock takes its lock file again when
    // it was removed or replaced, and writes its pid file again when the
    // file it wrote was removed or replaced by another; a file it wrote that
    // was rewritten in place is left alone. It also closes what the gates of
    // other starts left queued on the lock.
    static void keepLinuxServicePidFile();
    // Removes the pid file when it names this process; one that names
    // another process, or holds no number, is left alone.
    static void deleteLinuxServicePidFile();
    static bool closeStandardFds();
    static bool isServiceMode();
    static void setServiceMode(bool on);

    // ---- versions --------------------------------------------------------------
    static bool selfVersionChecked;
    static bool selfUpdateNewer;
    static bool isNewerThanToolVersion(const QString &version);
    static bool isToolVersion(const QString &version);
    static bool checkSelfComponentVersion(const QString &componentPath);
    static void resetCommandFlags();
    static int readVrellVersion(const QString &stagingFolder, QStringList &builds);
    static int createVersionDirectory();

    // ---- registry message ids and error-log upload ----------------------------
    // The message names come from the data model, which registers its table
    // here; with none registered every name reads as empty.
    using MessageNameResolver = std::function<QString(int messageId)>;
    static void setMessageNameResolver(MessageNameResolver resolver);
    static int buildMessageId(int messageId, QString &id);
    // The upload of the offline logs to the controller, registered by the
    // controller layer (folder to gather into, state text).
    using OfflineLogUploader = std::function<void(const QString &applicationDir, bool supportedHardware, bool miniIso,
                                                  const QString &folder, const QString &state)>;
    static void setOfflineLogUploader(OfflineLogUploader uploader);
    static void gatherLogsOnError(const QString &applicationDir, bool cindra, bool supportedHardware, bool miniIso);

    // ---- virtual media -----------------------------------------------------
    static void findCdromDevices(QStringList &drives);
    static int findZuvVirtualMediaDevice(QString &drive);
    static int mountVirtualMedia(const QString &devicePath);
    static int mountIsoImage(const QString &devicePath) { return mountVirtualMedia(devicePath); }
    static bool unmountIsoImage(const QString &mountPoint);
    static QString mediaFolder();

    // ---- tree copy, package search, zip extraction ---------------------------
    static bool copyDirectoryContents(const QString &source, const QString &target, const QStringList &nameFilters,
                                      bool recursive, bool addOwnerExecute, bool removeSource,
                                      const QStringList &exclusions, int timeoutMs);
    static int findOfflineBundles(const QString &folder, QString &fileName, int mode);
    static int extractZipFile(const QString &archive, const QString &target);

    // ---- console -----------------------------------------------------------
    static void printMessage(const QString &text, bool lineFeed);
    static int readRawCharacter();
    static QString readMaskedInput(const QString &prompt, bool echo);
    static QString promptPassword(const QString &prompt);

    // ---- process-wide flags ----------------------------------------------
    static bool serviceMode;
    static bool supportedHardware;
    // The offline mini-ISO environment (MINISOCINDRA is 1), set by main.
    static bool miniIso;
};

// Holds the concurrency lock of CGlobal for one scope.
class ConcurrencyLockGuard {
public:
    explicit ConcurrencyLockGuard(bool wait) : held_(CGlobal::lockFileForConcurrency(wait)) {}
    ~ConcurrencyLockGuard() {
        if (held_)
            CGlobal::unlockFileForConcurrency();
    }
    ConcurrencyLockGuard(const ConcurrencyLockGuard &) = delete;
    ConcurrencyLockGuard &operator=(const ConcurrencyLockGuard &) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};
