/*
 * Compares a version or id given on the command line with what the controller reports, and answers
 * with a success or failure message. The process method resolves the controller, reads its
 * information and then handles one kind of check, the first present in the order firmware, BIOS,
 * subsystem ids, firmware product id. The first three need only the controller information, while
 * the last uploads an image and looks inside it. Ids are parsed as hexadecimal by convStr2U64;
 * versions are compared as exact text.
 */
#include "ITtestCp.h"

#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "ITGetImageCp.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"

// Returns null for a controller type this processor does not serve; otherwise the caller receives
// a new object.
ITtestCp *ITtestCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITtestCp() : nullptr;
}

ArrayList<unsigned short> *ITtestCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_COMPARE);
    list->add(TOKEN_CPID_CTRL_TEST);
    return list;
}

// Reads hexadecimal with or without a prefix by skipping every lowercase x: "0x1F" gives 0, 1, 15
// and so 31. Returns 1 on another character or a 17th digit, leaving the digits read so far in the
// value. Null or empty text gives 0 and success.
int ITtestCp::convStr2U64(const char *text, U64 *value) {
    *value = 0;
    for (int n = 0; text && *text; ++text) {
        if (*text == 'x')
            continue;
        // Sixteen digits fill the 64 bits, so stopping here keeps the shift from pushing out the
        // top digit. Leading zeros count too.
        if (n == 16)
            return 1;
        const char c = *text;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 1;
        *value = (*value << 4) | static_cast<U64>(d);
        ++n;
    }
    return 0;
}

int ITtestCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITtestCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ITUtils::ctrlOf(cpController, ctrlType, ctrlId) || !cmd || !cmd->getAttributeList())
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter kv(*cmd->getAttributeList());
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    ITUtils::getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (!RaidManager::getInstance(cpController->getController()))
        return handleOuput(-1, "Failed to get RAID Manager Instance");
    const bool firmware = kv.count(TOKEN_FIRMWARE) > 0, bios = kv.count(TOKEN_BIOS) > 0;
    const bool ssid = kv.count(TOKEN_SSID) > 0, fwprodid = kv.count(TOKEN_FWPRODID) > 0;
    // With no check requested, the command succeeds with an empty message, before a version is
    // demanded.
    if (!(firmware || bios || ssid || fwprodid))
        return handleOuput(0, "");
    // Every form compares against the value given.
    if (kv.count(TOKEN_VER) == 0)
        return handleOuput(-1, "Version value is missing.");
    const std::string ver = kv.get(TOKEN_VER, 0)->getValue();
    std::string current;
    if (firmware) {
        // A controller that reports no firmware component has nothing to match.
        if (!ITUtils::lastComponent(info, "APP", current) || current != ver)
            return handleOuput(-1, "Firmware Version check FAILED.");
        return handleOuput(0, "Firmware Version check SUCCESSFUL.");
    }
    if (bios) {
        // Unlike the firmware check, a missing component has its own message here.
        if (!ITUtils::lastComponent(info, "BIOS", current))
            return handleOuput(-1, "BIOS Image Component not found.");
        if (current != ver)
            return handleOuput(-1, "BIOS Version check FAILED.");
        return handleOuput(0, "BIOS Version check SUCCESSFUL.");
    }
    if (ssid) {
        // "1000:3020" gives 0x1000 and 0x3020, compared with the subsystem vendor and device ids.
        // Empty parts are skipped and a part not given stays 0, so "1000" alone matches only a
        // subsystem device id of 0.
        U64 ids[2] = {0, 0};
        size_t n = 0, p = 0;
        while (n < 2 && p < ver.size()) {
            size_t colon = ver.find(':', p);
            if (colon == std::string::npos)
                colon = ver.size();
            if (colon > p)
                convStr2U64(ver.substr(p, colon - p).c_str(), &ids[n++]);
            p = colon + 1;
        }
        if (ids[0] == info.pci.subVendorId && ids[1] == info.pci.subDevId)
            return handleOuput(0, "Current adapter verified for SSVID:SSDID.");
        return handleOuput(-1, "SSVID:SSDID Version check Failed");
    }
    // Tested before the upload, so no image is fetched for this type.
    if (ctrlType == 15)
        return handleOuput(-1, "Un-supported Command");
    std::vector<U8> image;
    const int st = ITGetImageCp::uploadImage(*this, ctrlType, ctrlId, 0, image);
    if (st != 0)
        return st;
    U64 wanted = 0;
    convStr2U64(ver.c_str(), &wanted);
    // An image too short to hold its product id matches nothing.
    const kelvra::util::ByteReader r(image.data(), image.size());
    // The length test must come first, as it guards the read of bytes 34 and 35. The 16-bit id is
    // compared with the full 64-bit value, so "12221" does not match an id of 0x2221.
    if (r.has(34, 2) && r.le16(34) == wanted)
        return handleOuput(0, "Firmware Product ID Version check SUCCESSFUL.");
    return handleOuput(-1, "Firmware Product ID Version check FAILED.");
}
