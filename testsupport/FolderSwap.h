#pragma once
// A folder's entries, and two names exchanged again and again beside a test
// that writes into one of them.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Every entry of a folder but "." and "..", dot names too, sorted; none when
// it cannot be opened.
inline std::vector<std::string> entriesOf(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Exchanges two names on a thread of its own, again and again from start()
// until stop() (or the end of the scope).
class NameExchanger {
public:
    NameExchanger(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {}
    ~NameExchanger() { stop(); }
    NameExchanger(const NameExchanger &) = delete;
    NameExchanger &operator=(const NameExchanger &) = delete;

    // Exchanges the names once; false, with errno, when the file system cannot.
    bool exchangeOnce() const { return ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0; }
    void start() {
        stop_ = false;
        thread_ = std::thread([this] {
            while (!stop_)
                exchangeOnce();
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testsupport
