/*
 * Keeps two replaceable hooks behind one mutex: one names a message id, the other uploads logs.
 * The setters store a hook; its user copies it under the lock and calls the copy once the lock is
 * let go, so a slow hook, or one that sets a hook itself, holds up nobody here.
 */
#include "CGlobal.h"

#include <mutex>

namespace {
// Built on first use, so a setter called while other static objects are still being made finds a
// ready mutex.
std::mutex &hookMutex() {
    static std::mutex m;
    return m;
}
CGlobal::MessageNameResolver &resolver() {
    static CGlobal::MessageNameResolver r;
    return r;
}
CGlobal::OfflineLogUploader &uploader() {
    static CGlobal::OfflineLogUploader u;
    return u;
}
} // namespace

void CGlobal::setMessageNameResolver(MessageNameResolver r) {
    std::lock_guard<std::mutex> lock(hookMutex());
    resolver() = std::move(r);
}

int CGlobal::buildMessageId(int messageId, QString &id) {
    MessageNameResolver r;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        r = resolver();
    }
    const QString name = r ? r(messageId) : QString();
    const QString prefix = (supportedHardware ? QStringLiteral("kavri") : QStringLiteral("qarnkavri")).toUpper();
    // A resolver giving "X1" makes KAVRI.6.2.0.X1 on supported hardware; without a resolver the id
    // ends at its last dot.
    id = prefix + QStringLiteral(".") + QStringLiteral("6.2.0") + QStringLiteral(".") + name;
    return 0;
}

void CGlobal::setOfflineLogUploader(OfflineLogUploader u) {
    std::lock_guard<std::mutex> lock(hookMutex());
    uploader() = std::move(u);
}

void CGlobal::gatherLogsOnError(const QString &applicationDir, bool cindra, bool supportedHardware, bool miniIso) {
    if (!cindra)
        return;
    OfflineLogUploader u;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        u = uploader();
    }
    if (!u) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Offline log upload is not available: nothing was uploaded"));
        return;
    }
    u(applicationDir, supportedHardware, miniIso, tempDir.filePath(QStringLiteral("stagingdirectory")),
      QStringLiteral("Error"));
}
