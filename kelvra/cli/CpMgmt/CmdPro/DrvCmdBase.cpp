#include "DrvCmdBase.h"

#include <cstdio>

#include "CpController.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"

RaidManager *DriveCpBase::manager(CpController *cpController) {
    rmPtr_ = cpController != nullptr ? RaidManager::getInstance(cpController->getController()) : nullptr;
    return rmPtr_;
}

void DriveCpBase::resultRow(const std::string &name, int result, U8 &status) {
    if (result == 0) {
        buildDrvCmdStatus(name.c_str(), "-", 0);
        return;
    }
    status = static_cast<U8>(drvcmd::low8(result));
    char text[256];
    getFWErrorMsg(static_cast<unsigned>(result), text, sizeof text);
    buildDrvCmdStatus(name.c_str(), text, result);
}

void DriveCpBase::refuseRow(const std::string &name, const std::string &text, U8 &status) {
    buildDrvCmdStatus(name.c_str(), text.c_str(), -1);
    status = 255;
}

std::string drvcmd::bayName(U16 encl, U8 slot) {
    char name[65];
    if (encl == 0xFFFF)
        std::snprintf(name, sizeof name, "/c%d/s%d", MWCliRootCp::getctrlId(), slot);
    else
        std::snprintf(name, sizeof name, "/c%d/e%d/s%d", MWCliRootCp::getctrlId(), encl, slot);
    return name;
}

std::string drvcmd::driveName(PhysicalDevice *pd) {
    U16 encl = 0;
    U8 slot = 0;
    pd->getEnclDeviceId(&encl);
    pd->getSlotNumber(&slot);
    return bayName(encl, slot);
}

std::string drvcmd::value(KeyValueAdapter &kv, U16 token) {
    KeyValue *v = kv.get(token, 0);
    return v != nullptr ? v->getValue() : std::string();
}

int drvcmd::bitPattern(const std::string &text, U8 *out) {
    if (text.size() > 8)
        return 1;
    U8 v = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            return 2;
        v = static_cast<U8>(v * 2 + (c - '0'));
    }
    *out = v;
    return 0;
}

void drvcmd::wipe(std::string &text) {
    volatile char *p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; p != nullptr && i < text.size(); ++i)
        p[i] = '\0';
    text.clear();
}

std::string drvcmd::sizeText(U64 blocks, U16 blockSize) {
    U64 bytes = blockSize == 0 ? 512 : blockSize;
    U64 kib = bytes == 512 ? blocks / 2 : blocks / 1024 * bytes + blocks % 1024 * bytes / 1024;
    char text[64] = {};
    if (runOptions().isOEMqarn)
        ConvertVdSizetoGiBUnits(kib, text);
    else
        ConvertSizetoUnits(kib, text);
    return text;
}

int DriveCpBase::recordStatus(int status, const std::string &description, const std::string &okText,
                              const std::string &failText) {
    std::string text = description;
    if (status == 0) {
        if (text.empty())
            text = okText;
    } else if (!text.empty()) {
        std::string fw = getfwerrordescription(status);
        if (!fw.empty())
            text = fw;
    } else if (errorCode != 0 && !errorDesc.empty()) {
        text = errorDesc;
    } else {
        text = getfwerrordescription(status);
        if (text.empty())
            text = failText;
    }
    setError(status, text);
    return status;
}
