// Host number of a controller of the legacy driver, from its proc folder.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KlvSeams.h"
#include "zvit.h"

namespace parvelit {

U32 zv_proc_get_host_no(U32 ctrlId, U32 *hostNo) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    const std::string dir = kelvra::seams::hostPath("/proc/scsi/zmtscsih");
    struct dirent **names = nullptr;
    int n = scandir(dir.c_str(), &names, nullptr, alphasort);
    if (n < 0) {
        DebugLog(8, "%s: scandir failed, errno 0x%x", __func__, static_cast<U32>(errno));
        return ZV_ERR_INVALID_PARAMETER;
    }
    U32 st = n == 0 ? U32(ZV_ERR_INVALID_PARAMETER) : 0x8024u;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        if (!found && names[i]->d_name[0] != '.') {
            std::string path = dir + "/" + names[i]->d_name;
            DebugLog(2, "%s: path %s", __func__, path.c_str());
            int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            char text[257] = {0};
            if (fd >= 0) {
                ssize_t got = read(fd, text, 256);
                close(fd);
                if (got < 0)
                    got = 0;
                text[got] = 0;
                DebugLog(2, "%s: contents file %s", __func__, text);
            }
            if (std::strstr(text, "ioc") && std::strstr(text, "VARIRE")) {
                U32 ioc = static_cast<U32>(std::strtoul(text + 3, nullptr, 10));
                DebugLog(2, "%s: ctrlId = 0x%x, id = 0x%x, handle = 0x%x", __func__, ctrlId, ioc, ctrl->handle);
                if (ioc == ctrl->handle) {
                    *hostNo = static_cast<U32>(std::strtoul(names[i]->d_name, nullptr, 10));
                    DebugLog(2, "%s: hostno 0x%x", __func__, *hostNo);
                    st = 0;
                    found = true;
                } else {
                    DebugLog(4, "%s: pCtrl->m_handle match failed", __func__);
                }
            } else {
                DebugLog(4, "%s: strstr failed", __func__);
            }
        }
        std::free(names[i]);
    }
    std::free(names);
    return st;
}

} // namespace parvelit
