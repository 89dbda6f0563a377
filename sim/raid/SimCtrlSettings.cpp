#include "SimCtrlSettings.h"

#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kInvalidParameter = 0x03;
const uint32_t kInvalidCommand = 0x01;

void patch(std::vector<uint8_t> &b, const Json *rec) {
    if (rec == nullptr)
        return;
    for (const Json &p : rec->list("patch"))
        if (p.arr.size() == 3)
            putLe(b, static_cast<size_t>(p.arr[0].num), static_cast<size_t>(p.arr[1].num),
                  static_cast<uint64_t>(p.arr[2].num));
}

std::vector<uint8_t> currentAutoCfg(const Json &view) {
    std::string stored = view.s("autoCfgRecord");
    if (!stored.empty()) {
        std::vector<uint8_t> b = unhex(stored);
        b.resize(16, 0);
        return b;
    }
    std::vector<uint8_t> b(16, 0);
    putLe(b, 0, 2, 16);
    const Json *rec = view.get("autoCfg");
    putLe(b, 2, 2, rec ? rec->u("seqNum", 1) : 1);
    patch(b, rec);
    putLe(b, 6, 2, view.u("autoConfig", 0));
    return b;
}

} // namespace

bool autoConfigRequest(Json &view, const uint8_t *mbox, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                       bool &read, bool &changed, uint32_t &status) {
    status = 0;
    changed = false;
    read = true;
    uint32_t how = wordLe(mbox);
    std::vector<uint8_t> current = currentAutoCfg(view);
    if (how == 0 || how == 3) {
        // Another writer may change the record after a given read.
        uint64_t reads = view.u("autoCfgReads", 0) + 1;
        const Json *rec = view.get("autoCfg");
        if (rec != nullptr && rec->u("raceAfterRead", 0) == reads) {
            std::vector<uint8_t> raced = current;
            patch(raced, rec->get("race"));
            putLe(raced, 2, 2, (current[2] | current[3] << 8) + 1);
            setMember(view, "autoCfgRecord", jsonString(hexOf(raced.data(), raced.size())));
        }
        // Set after the look-ups above: a new member may move the others.
        setMember(view, "autoCfgReads", jsonNumber(static_cast<double>(reads)));
        changed = true;
    }
    if (how == 0 && mbox[4] == 0) {
        reply = current;
    } else if (how == 0) {
        reply = current;
        putLe(reply, 6, 2, mbox[4]);
        patch(reply, view.get("autoCfgBase"));
    } else if (how == 3) {
        reply.assign(16, 0);
        putLe(reply, 0, 2, 16);
        patch(reply, view.get("autoCfgSupported"));
    } else if (how == 1 || how == 2) {
        read = false;
        if (data == nullptr || len < 16) {
            status = kInvalidParameter;
            return true;
        }
        if ((data[2] | data[3] << 8) != (current[2] | current[3] << 8)) {
            status = kFwStaleSequence;
            return true;
        }
        std::vector<uint8_t> next(data, data + 16);
        putLe(next, 2, 2, (current[2] | current[3] << 8) + 1);
        setMember(view, "autoCfgRecord", jsonString(hexOf(next.data(), next.size())));
        setMember(view, "autoConfig", jsonNumber(next[6] | next[7] << 8));
        changed = true;
    } else {
        status = kInvalidParameter;
    }
    return true;
}

bool settingsRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                     std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status) {
    switch (opcode) {
    case 0x01190500:
    case 0x011B0100:
    case 0x011C0200:
    case 0x010E0202:
    case 0x0C020000:
    case 0x0C030000:
        break;
    default:
        return false; // not one of these: the outputs stay as they are
    }
    status = 0;
    changed = false;
    read = false;
    switch (opcode) {
    case 0x01190500: // firmware debug attributes
        if (data == nullptr || len < 80) {
            status = kInvalidParameter;
            return true;
        }
        arrayMember(view, "debugWrites")->arr.push_back(jsonString(hexOf(data, 80)));
        changed = true;
        return true;
    case 0x011B0100: // maintenance mode
        setMember(view, "maintenanceModeSet", jsonNumber(mbox[0]));
        changed = true;
        return true;
    case 0x011C0200: { // personality, profile
        const Json *p = view.get("personality");
        if (p != nullptr && p->has("setStatus")) {
            status = static_cast<uint32_t>(p->u("setStatus"));
            if (status != 116)
                return true;
        }
        Json *set = arrayMember(view, "personalitySet");
        set->arr.clear();
        set->arr.push_back(jsonNumber(mbox[0] | mbox[1] << 8));
        set->arr.push_back(jsonNumber(mbox[2] | mbox[3] << 8));
        if (Json *pers = member(view, "personality"))
            setMember(*pers, "requested", jsonNumber(mbox[0]));
        changed = true;
        return true;
    }
    case 0x010E0202: // manufacturing defaults
        if (data == nullptr || len < 80) {
            status = kInvalidParameter;
            return true;
        }
        setMember(view, "mfcRecord", jsonString(hexOf(data, 80)));
        changed = true;
        return true;
    case 0x0C020000: { // PCIe link configurations
        const Json *lc = view.get("linkConfig");
        if (lc == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        const std::vector<Json> &configs = lc->list("configs");
        reply.assign(48 + 32 * (configs.empty() ? 1 : configs.size()), 0);
        putLe(reply, 0, 4, reply.size());
        putLe(reply, 4, 4, lc->u("support", 1));
        putLe(reply, 47, 1, configs.size());
        for (size_t k = 0; k < configs.size(); ++k)
            putLe(reply, 48 + 32 * k, 1, configs[k].u("index", k));
        patch(reply, lc);
        read = true;
        return true;
    }
    case 0x0C030000: { // a link configuration chosen for a lane group
        const Json *lc = view.get("linkConfig");
        if (lc == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        status = static_cast<uint32_t>(lc->u("setStatus", 116));
        Json *set = arrayMember(view, "linkConfigSet");
        set->arr.clear();
        set->arr.push_back(jsonNumber(mbox[0]));
        set->arr.push_back(jsonNumber(mbox[1]));
        changed = true;
        return true;
    }
    default:
        return false;
    }
}

} // namespace parvelsim
