/*
 * Copies the controller's debug queue in two reads: a fixed-size description, then the data whose
 * size that description gives. process() checks support, reads the description, opens the output
 * file, bounds the size and reads the data, with both reads going through sendTTYLogCmd(). The
 * output is built in a ReplaceFile, committed once both parts are written and discarded when a
 * later step fails.
 */
#include "DeqLgCp.h"

#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "UserFile.h"
#include "TzDcmd.h"

namespace {

// Bytes asked for as the description. process() takes fields up to offset 28 from it, so the
// length must stay above that.
const unsigned kConfigLength = 192;
// Queue data larger than this is a firmware description that cannot be
// right.
const U64 kMaxQueueBytes = 64ull << 20;
const char *const kReadError = "Error reading firmware term log data.\n";

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. Widening
// before the shift keeps the top bit of p[3] out of a signed int.
U32 le32(const U8 *p) {
    return static_cast<U32>(p[0]) | static_cast<U32>(p[1]) << 8 | static_cast<U32>(p[2]) << 16 |
           static_cast<U32>(p[3]) << 24;
}

} // namespace

DeqLgCp *DeqLgCp::create(unsigned short ctrlType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == ctrlType)
            return new DeqLgCp();
    return nullptr;
}

ArrayList<unsigned short> *DeqLgCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_DQLOG);
    return ids;
}

// mbox1 picks what is read: process() passes 1 for the description and 2 for the queue data. The
// buffer must have room for length bytes.
int DeqLgCp::sendTTYLogCmd(unsigned int length, unsigned int offset, unsigned int mbox1, unsigned char *buffer,
                           CpController *cpControllerPtr) {
    DcmdZfiDpParams req(TZ_DCMD_CTRL_TTY_READ, offset, mbox1, 0, buffer, length, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

int DeqLgCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering DeqLgCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    std::vector<U8> config(kConfigLength, 0);
    U32 supported = 0;
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    Adapter *adp = nullptr;
    if (rm != nullptr) {
        rm->initialize();
        // A failure at any of these steps leaves support at 0, and the test below accepts exactly
        // 1.
        if (rm->getAdapter(&adp) != 0 || adp == nullptr || adp->isDeqLogSupported(&supported) != 0)
            supported = 0;
    }
    if (supported != 1)
        return handleOuput(-1, "This feature is not supported");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    KeyValue *fileKv = attrs.get(TOKEN_FILEPATH, 0);
    const std::string fileName = fileKv != nullptr ? fileKv->getValue() : std::string();
    if (cmd->getTokenId() != TOKEN_SHOW) {
        handleOuput(0, "");
        return 0;
    }
    // Read before the output file is opened, so a failure here does not touch the file.
    int st = sendTTYLogCmd(kConfigLength, 0, 1, config.data(), cpControllerPtr);
    if (st != 0) {
        handleOuput(1, kReadError);
        return st;
    }
    ReplaceFile out;
    if (!fileName.empty()) {
        // A refused name (a link, a special file) is said, not passed over
        // in silence.
        if (!out.open(fileName))
            return handleOuput(-1, "Failed to open the file");
        if (!out.write(config.data(), config.size())) {
            out.discard();
            handleOuput(-1, "File write failed.");
            return -1;
        }
    }
    // metaStrColumn x metaStrRowSize + actualSize, in 64 bits and bounded.
    const U64 size = static_cast<U64>(config[28]) * le32(config.data() + 24) + le32(config.data() + 20);
    // With 4 at byte 28, 1024 at offset 24 and 8192 at offset 20 the size is 4 * 1024 + 8192 =
    // 12288. In 32 bits a large product could wrap and slip under this bound.
    if (size > kMaxQueueBytes) {
        DEBUG_LOG(1, "DeqLgCp: debug queue of %llu bytes refused", static_cast<unsigned long long>(size));
        out.discard();
        handleOuput(1, kReadError);
        return -1;
    }
    std::vector<U8> data(static_cast<size_t>(size), 0);
    // An empty queue sends no second command; the file then holds the description alone.
    if (size > 0) {
        st = sendTTYLogCmd(static_cast<unsigned>(size), 0, 2, data.data(), cpControllerPtr);
        if (st != 0) {
            out.discard();
            handleOuput(1, kReadError);
            return st;
        }
    }
    if (!fileName.empty() && (!out.write(data.data(), data.size()) || !out.commit())) {
        out.discard();
        handleOuput(-1, "File write failed.");
        return -1;
    }
    errorHandled = true; // a successful copy prints nothing
    return 0;
}
