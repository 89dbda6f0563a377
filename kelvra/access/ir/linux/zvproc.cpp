// The host number of a controller served by the legacy driver, from the
// driver's entries under the host's proc file system.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KlvSeams.h"
#include "zvir.h"

namespace parvelir {

U32 zv_proc_get_host_no(U32 ctrlId, U32 *hostNo) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const std::string dir = kelvra::seams::hostPath("/proc/scsi/zmtscsih");
    struct dirent **names = nullptr;
    const int n = scandir(dir.c_str(), &names, nullptr, alphasort);
    if (n < 0) {
        DebugLog("zv_proc_add_new_ld: scandir failed, errno %d\n", errno);
        return ZV_ERR_INVALID_PARAMETER;
    }
    int entries = 0;
    for (int i = 0; i < n; ++i)
        entries += names[i]->d_name[0] != '.';
    U32 st = entries == 0 ? U32(ZV_ERR_INVALID_PARAMETER) : U32(0x8024);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        const char *name = names[i]->d_name;
        if (!found && name[0] != '.') {
            char path[1024];
            std::snprintf(path, sizeof path, "%s/%s", dir.c_str(), name);
            char text[257] = {};
            if (FILE *f = std::fopen(path, "r")) {
                const size_t got = std::fread(text, 1, 256, f);
                text[got] = 0;
                std::fclose(f);
            }
            if (std::strstr(text, "ioc") && std::strstr(text, "VARIRE")) {
                char *end = nullptr;
                const unsigned long ioc = std::strtoul(text + 3, &end, 10);
                if (end != text + 3 && ioc == c->m_handle) {
                    *hostNo = static_cast<U32>(std::strtoul(name, nullptr, 10));
                    DebugLog("zv_proc_get_host_no: hostno %d\n", static_cast<int>(*hostNo));
                    st = 0;
                    found = true;
                } else {
                    DebugLog("zv_proc_get_host_no: pCtrl->m_handle match failed");
                }
            } else {
                DebugLog("zv_proc_get_host_no: strstr failed");
            }
        }
        std::free(names[i]);
    }
    std::free(names);
    return st;
}

} // namespace parvelir
