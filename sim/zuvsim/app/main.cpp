// zuvsim: the stand-in management controller. It mounts the channel device
// nodes under a root folder with FUSE, answers the packets written to them
// through its channel engine, and takes test commands on a control socket.
#define FUSE_USE_VERSION 312
#include "ChannelWire.h"
#include "Engine.h"
#include "HttpsFrontEnd.h"
#include "RedfishCore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fuse.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Atomic because fsRead raises it under the state mutex while serveClient reads it without that
// lock.
std::atomic<unsigned long> g_emptyReads{0}; // reads answered with EAGAIN

// One open of a node. generation is the engine's count for the node at open time, which liveHandle
// compares later. active turns false once the channel has ended, but the entry stays in the map
// until release, since calls with its fh may still come.
struct Handle {
    int node = -1;
    unsigned generation = 0;
    bool active = true;
    pid_t opener = 0; // the process (thread group) that opened the node
    // Each reply is stored with the time from which it may be read. Just the front is looked at,
    // so a reply delayed by 50 ms also holds back an undelayed one queued behind it, and the order
    // of replies is kept.
    std::deque<std::pair<Clock::time_point, zuvsim::Bytes>> queue;
    // Owned by this handle. It is destroyed after one notification, when a newer poll replaces it,
    // when the channel ends, or at shutdown.
    fuse_pollhandle *ph = nullptr;
};

// Shared by the FUSE threads, the timer and the control clients. Handlers call the engine while
// holding mutex, and the engine then takes its own lock, so the order is this mutex first and the
// engine's second.
struct State {
    zuvsim::RedfishCore redfish;
    std::unique_ptr<zuvsim::Engine> engine;
    std::mutex mutex; // guards handles and busy
    std::map<uint64_t, Handle> handles;
    // Nodes that have an active handle, so that a node has one opener at a time.
    std::set<int> busy;
    uint64_t nextFh = 1;
    std::atomic<bool> stopping{false};
    struct fuse *fuse = nullptr;
    std::string mountPoint;
};

State *g;
zuvsim::HttpsFrontEnd *g_https = nullptr; // the virtual NIC's HTTPS service, when asked for

// Gives the node number in a path, or -1. A bare prefix, a non-digit and a leading zero are
// refused, so each node has just one name: a suffix of 7 is node 7, while 07 does not exist.
int nodeOf(const char *path) {
    const std::string p(path);
    const std::string prefix = std::string("/") + zuvsim::wire::kNodeNamePrefix;
    if (p.compare(0, prefix.size(), prefix) != 0 || p.size() == prefix.size())
        return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < p.size(); ++i) {
        // Testing n before the multiplication keeps it from overflowing: n is at most 1000 here,
        // so the largest result is 10009, and one more digit after that is refused.
        if (p[i] < '0' || p[i] > '9' || n > 1000)
            return -1;
        n = n * 10 + (p[i] - '0');
    }
    if (p.size() > prefix.size() + 1 && p[prefix.size()] == '0')
        return -1;
    return n;
}

// The caller must hold the state mutex, as the queue is changed by other threads.
bool ready(const Handle &h) { return !h.queue.empty() && h.queue.front().first <= Clock::now(); }

// A poll handle serves for one wake-up. It is destroyed and cleared here, and the next poll call
// brings a new one. The caller holds the state mutex.
void notify(Handle &h) {
    if (h.ph && ready(h)) {
        fuse_notify_poll(h.ph);
        fuse_pollhandle_destroy(h.ph);
        h.ph = nullptr;
    }
}

// Zero timeouts make the kernel ask again each time, because nodes come and go through control
// commands. With direct_io, reads and writes reach the handlers without the page cache, which
// would blur packet borders.
void *fsInit(struct fuse_conn_info *, struct fuse_config *cfg) {
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return nullptr;
}

int fsGetattr(const char *path, struct stat *st, struct fuse_file_info *) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const int n = nodeOf(path);
    if (n < 0 || !g->engine->nodePresent(n))
        return -ENOENT;
    // Reported as a regular file, because the kernel would send the open of a character device to
    // a driver instead of to fsOpen.
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    return 0;
}

int fsReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
              enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, (fuse_fill_dir_flags)0);
    fill(buf, "..", nullptr, 0, (fuse_fill_dir_flags)0);
    // nodes() returns a copy, so the listing is filled without holding the engine's lock.
    for (int n : g->engine->nodes())
        fill(buf, (zuvsim::wire::kNodeNamePrefix + std::to_string(n)).c_str(), nullptr, 0, (fuse_fill_dir_flags)0);
    return 0;
}

// The thread group of the thread `tid` (0 when it is gone).
pid_t processOf(pid_t tid) {
    // FUSE reports the calling thread's id. The Tgid line maps it to the process, so an open on
    // one thread and a close on another still compare equal.
    FILE *f = std::fopen(("/proc/" + std::to_string(tid) + "/status").c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    pid_t tgid = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Tgid: %d", &tgid) == 1)
            break;
    std::fclose(f);
    return tgid;
}

// The node is marked busy only after the engine has accepted the open, so a refused open leaves
// nothing to undo.
int fsOpen(const char *path, struct fuse_file_info *fi) {
    const int n = nodeOf(path);
    if (n < 0)
        return -ENOENT;
    std::lock_guard<std::mutex> l(g->mutex);
    // This has to come before the engine's open, which drops the session the node already has and
    // would cut off the current holder.
    if (g->busy.count(n)) {
        g->engine->busyOpen(n);
        return -EBUSY;
    }
    const int err = g->engine->open(n);
    if (err)
        return -err;
    g->busy.insert(n);
    // Numbers are not reused, so the late release of an old open cannot hit the handle of a newer
    // one on the same node.
    const uint64_t fh = g->nextFh++;
    Handle h;
    h.node = n;
    h.generation = g->engine->generationOf(n);
    h.opener = processOf(fuse_get_context()->pid);
    g->handles[fh] = std::move(h);
    fi->fh = fh;
    fi->direct_io = 1;
    // Packets have no position; the read and write handlers ignore the offset.
    fi->nonseekable = 1;
    return 0;
}

// Both flush and release come here, and the active flag makes the second call do nothing. Without
// it, a late release would clear the busy mark and close the session of whoever opened the node in
// between. The caller holds the state mutex.
void endHandle(Handle &h) {
    if (!h.active)
        return;
    h.active = false;
    g->busy.erase(h.node);
    g->engine->close(h.node);
    if (h.ph) {
        fuse_pollhandle_destroy(h.ph);
        h.ph = nullptr;
    }
}

// A close by the opener ends the channel at once (the release that
// follows comes late). A close by another process that shares the open file
// (a child that inherited it and closes it at exec or exit) leaves it open,
// as a device node does; the last close's release ends it then.
int fsFlush(const char *, struct fuse_file_info *fi) {
    // Looked up before the lock is taken, so that reading /proc does not hold up the other
    // handlers.
    const pid_t closer = processOf(fuse_get_context()->pid);
    std::lock_guard<std::mutex> l(g->mutex);
    auto it = g->handles.find(fi->fh);
    // An opener of 0 means the process could not be determined at open; then the first close by
    // anyone ends the channel.
    if (it != g->handles.end() && (closer == it->second.opener || it->second.opener == 0))
        endHandle(it->second);
    return 0;
}

// After a flush has ended the channel, just the erase is left to do here.
int fsRelease(const char *, struct fuse_file_info *fi) {
    std::lock_guard<std::mutex> l(g->mutex);
    auto it = g->handles.find(fi->fh);
    if (it != g->handles.end()) {
        endHandle(it->second);
        g->handles.erase(it);
    }
    return 0;
}

// Looks up a live handle; 0 or an errno value.
int liveHandle(struct fuse_file_info *fi, Handle *&h) {
    // The caller must hold the state mutex for as long as it uses h, which points into the map.
    // EBADF means the channel was closed. EIO means the node is gone or was replaced: a handle
    // opened at generation 0 stays dead after its node vanished and came back as generation 1.
    auto it = g->handles.find(fi->fh);
    if (it == g->handles.end() || !it->second.active)
        return EBADF;
    h = &it->second;
    if (!g->engine->nodePresent(h->node) || g->engine->generationOf(h->node) != h->generation)
        return EIO;
    return 0;
}

// One write is one request packet. The full size is returned even if the engine produced no reply,
// so a missing reply shows up only when reading.
int fsWrite(const char *, const char *buf, size_t size, off_t, struct fuse_file_info *fi) {
    std::lock_guard<std::mutex> l(g->mutex);
    Handle *h = nullptr;
    if (int e = liveHandle(fi, h))
        return -e;
    std::vector<zuvsim::Reply> replies;
    const int err = g->engine->write(h->node, (const uint8_t *)buf, size, replies);
    if (err)
        return -err;
    for (auto &r : replies)
        h->queue.emplace_back(Clock::now() + std::chrono::milliseconds(r.delayMs), std::move(r.bytes));
    // Wakes a poller at once for an undelayed reply; timerLoop does it for the delayed ones.
    notify(*h);
    return (int)size;
}

// One read takes one reply packet. It does not block: with nothing due yet it returns EAGAIN, and
// the caller polls or tries again.
int fsRead(const char *, char *buf, size_t size, off_t, struct fuse_file_info *fi) {
    std::lock_guard<std::mutex> l(g->mutex);
    Handle *h = nullptr;
    if (int e = liveHandle(fi, h))
        return -e;
    if (!ready(*h)) {
        ++g_emptyReads;
        return -EAGAIN;
    }
    zuvsim::Bytes pkt = std::move(h->queue.front().second);
    h->queue.pop_front();
    const size_t n = std::min(size, pkt.size()); // a short read drops the rest
    std::memcpy(buf, pkt.data(), n);
    return (int)n;
}

// Takes over ph, so each path must store or destroy it.
int fsPoll(const char *, struct fuse_file_info *fi, struct fuse_pollhandle *ph, unsigned *reventsp) {
    std::lock_guard<std::mutex> l(g->mutex);
    Handle *h = nullptr;
    if (int e = liveHandle(fi, h)) {
        if (ph)
            fuse_pollhandle_destroy(ph);
        *reventsp = POLLERR;
        // A vanished node is reported as a successful poll with POLLERR, which wakes the poller,
        // while a closed handle makes the call itself fail.
        return e == EIO ? 0 : -e;
    }
    if (ph) {
        // The kernel may poll again before the earlier handle was notified; the newer one replaces
        // it.
        if (h->ph)
            fuse_pollhandle_destroy(h->ph);
        h->ph = ph;
    }
    *reventsp = POLLOUT | (ready(*h) ? POLLIN : 0);
    return 0;
}

// A delayed reply comes due without any call arriving, so something has to look for it. The 2 ms
// sleep is the grain with which a poller learns of it.
void timerLoop() {
    while (!g->stopping) {
        {
            std::lock_guard<std::mutex> l(g->mutex);
            for (auto &kv : g->handles)
                notify(kv.second);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reached from a client's quit and from the signal thread. The exchange lets just the first caller
// go on, and main uses the same flag to decide whether it still has to unmount.
void requestStop() {
    bool expected = false;
    if (!g->stopping.compare_exchange_strong(expected, true))
        return;
    fuse_exit(g->fuse);
    // Wakes the loop threads blocked on the device: the session ends at unmount.
    fuse_unmount(g->fuse);
}

// Runs on its own thread for each connection. Bytes are collected until a newline, so a command
// split over two reads works and several commands in one read are answered in order.
void serveClient(int fd) {
    std::string buf;
    char tmp[4096];
    for (;;) {
        ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n <= 0)
            break;
        buf.append(tmp, (size_t)n);
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The counter lives here and not in the engine, so it is passed along as an argument,
            // which the engine's stats command sends back.
            if (line == "stats")
                line = "stats emptyreads=" + std::to_string(g_emptyReads.load());
            bool quit = false;
            std::string reply = line.empty() ? "ERR empty command\n" : g->engine->control(line, quit);
            // The engine has already answered this line, but with the HTTPS service running that
            // answer is replaced. The new one gets the same framing: ERR for an error, otherwise
            // the text followed by an OK line.
            if (g_https && line.rfind("https.", 0) == 0) {
                bool handled = false;
                const size_t sp = line.find(' ');
                reply =
                    g_https->control(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1), handled);
                reply = reply.rfind("error:", 0) == 0
                            ? "ERR " + reply
                            : reply + (reply.empty() || reply.back() == '\n' ? "" : "\n") + "OK\n";
            }
            // A socket may take only part of a long reply. A client that has gone makes write fail
            // instead of ending the process, because main ignores SIGPIPE.
            size_t off = 0;
            while (off < reply.size()) {
                ssize_t w = ::write(fd, reply.data() + off, reply.size() - off);
                if (w <= 0)
                    break;
                off += (size_t)w;
            }
            // Acted on after the reply is written, so the client still receives its OK.
            if (quit) {
                ::close(fd);
                requestStop();
                return;
            }
        }
    }
    ::close(fd);
}

// A signal handler may call very little, so it just writes a byte here; a thread started in main
// reads it and does the real shutdown.
int g_sigPipe[2] = {-1, -1};
void onSignal(int) {
    char c = 1;
    ssize_t r = ::write(g_sigPipe[1], &c, 1);
    (void)r;
}

// Creates each prefix in turn: /a/b gives /a, then /a/b. Results are ignored, since existing
// folders are normal and a real failure shows when the folder is used.
void mkdirs(const std::string &path) {
    std::string cur;
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            cur = path.substr(0, i);
            ::mkdir(cur.c_str(), 0755);
        }
}

void usage() {
    std::fprintf(stderr, "usage: zuvsim --root DIR [--control SOCKET] [--nodes LIST] [--no-poll] [--pki DIR] "
                         "[--repo DIR] [--https 127.x.y.z[:PORT] --https-cert F --https-key F "
                         "[--https-port-file F]]\n");
}

} // namespace

int main(int argc, char **argv) {
    std::string root, control, nodes, pki, repo, https, httpsCert, httpsKey, httpsPortFile;
    bool noPoll = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option without its value yields an empty string, which for the control, pki and repo
        // options means the default path.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--root")
            root = next();
        else if (a == "--control")
            control = next();
        else if (a == "--nodes")
            nodes = next();
        else if (a == "--no-poll")
            noPoll = true;
        else if (a == "--pki")
            pki = next();
        else if (a == "--repo")
            repo = next();
        else if (a == "--https")
            https = next();
        else if (a == "--https-cert")
            httpsCert = next();
        else if (a == "--https-key")
            httpsKey = next();
        else if (a == "--https-port-file")
            httpsPortFile = next();
        else {
            usage();
            return 2;
        }
    }
    if (root.empty() || root[0] != '/') {
        usage();
        return 2;
    }
    if (control.empty())
        control = root + "/zuvsim/control.sock";
    if (pki.empty())
        pki = root + "/zuvsim/pki";
    if (repo.empty())
        repo = root + "/zuvsim/repo";
    mkdirs(root + "/zuvsim");
    mkdirs(repo);

    State state;
    // The handlers reach the state through g only while main runs: the FUSE
    // loop and the timer have ended before it returns.
    // cppcheck-suppress danglingLifetime
    g = &state;
    state.engine = std::make_unique<zuvsim::Engine>(state.redfish, repo);
    // Uses the parser of the control command, so 0-2,5 gives nodes 0, 1, 2 and 5.
    if (!nodes.empty()) {
        bool q = false;
        if (state.engine->control("nodes " + nodes, q).rfind("OK", 0) != 0) {
            std::fprintf(stderr, "zuvsim: bad node list %s\n", nodes.c_str());
            return 2;
        }
    }
    if (!state.engine->pki().writeFiles(pki)) {
        std::fprintf(stderr, "zuvsim: cannot write the test certificates to %s\n", pki.c_str());
        return 1;
    }
    std::unique_ptr<zuvsim::HttpsFrontEnd> httpsFront;
    if (!https.empty()) {
        zuvsim::HttpsOptions ho;
        const size_t colon = https.find(':');
        ho.address = https.substr(0, colon);
        ho.port = colon == std::string::npos ? 0 : (unsigned)std::atoi(https.c_str() + colon + 1);
        ho.certFile = httpsCert;
        ho.keyFile = httpsKey;
        httpsFront = std::make_unique<zuvsim::HttpsFrontEnd>(state.redfish, ho);
        std::string error;
        if (!httpsFront->start(error)) {
            std::fprintf(stderr, "zuvsim: HTTPS front end: %s\n", error.c_str());
            return 1;
        }
        g_https = httpsFront.get();
        if (!httpsPortFile.empty()) {
            // Written under another name and then renamed, so a process waiting for the port file
            // does not see it half written.
            const std::string tmp = httpsPortFile + ".tmp";
            if (FILE *f = std::fopen(tmp.c_str(), "w")) {
                std::fprintf(f, "%u\n", httpsFront->port());
                std::fclose(f);
                std::rename(tmp.c_str(), httpsPortFile.c_str());
            }
        }
    }
    state.redfish.setHostRoot(root);
    state.mountPoint = root + zuvsim::wire::kNodeDir;
    mkdirs(state.mountPoint);

    struct fuse_operations ops {};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.readdir = fsReaddir;
    ops.open = fsOpen;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.read = fsRead;
    ops.write = fsWrite;
    // With poll left null the kernel treats the files as ready at all times, so clients meet
    // EAGAIN from read instead.
    if (!noPoll)
        ops.poll = fsPoll;

    std::vector<std::string> fargs = {"zuvsim", "-o", "fsname=zuvsim,subtype=zuvsim"};
    std::vector<char *> fargv;
    for (auto &s : fargs)
        fargv.push_back(&s[0]);
    struct fuse_args args = FUSE_ARGS_INIT((int)fargv.size(), fargv.data());
    state.fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!state.fuse) {
        std::fprintf(stderr, "zuvsim: fuse_new failed\n");
        return 1;
    }
    if (fuse_mount(state.fuse, state.mountPoint.c_str()) != 0) {
        std::fprintf(stderr, "zuvsim: cannot mount %s\n", state.mountPoint.c_str());
        fuse_destroy(state.fuse);
        return 1;
    }

    ::unlink(control.c_str());
    int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Checked before the copy, as strcpy needs room for the terminating NUL too.
    if (control.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "zuvsim: control socket path too long\n");
        fuse_unmount(state.fuse);
        fuse_destroy(state.fuse);
        return 1;
    }
    std::strcpy(addr.sun_path, control.c_str());
    if (lfd < 0 || ::bind(lfd, (sockaddr *)&addr, sizeof addr) != 0 || ::listen(lfd, 16) != 0) {
        std::fprintf(stderr, "zuvsim: cannot listen on %s: %s\n", control.c_str(), std::strerror(errno));
        fuse_unmount(state.fuse);
        fuse_destroy(state.fuse);
        return 1;
    }
    ::chmod(control.c_str(), 0600);

    // The pipe must exist before the handlers are installed, because onSignal writes to it.
    if (::pipe(g_sigPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([] {
        char c;
        while (::read(g_sigPipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        requestStop();
    }).detach();
    std::thread([lfd] {
        for (;;) {
            int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            std::thread(serveClient, fd).detach();
        }
    }).detach();
    std::thread timer(timerLoop);

    // Printed after the mount and the listen, so a parent that waits for this line can connect at
    // once. The flush matters when stdout is a pipe and therefore buffered.
    std::fprintf(stdout, "READY\n");
    std::fflush(stdout);
    struct fuse_loop_config *cfg = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(cfg, 8);
    fuse_loop_mt(state.fuse, cfg);
    fuse_loop_cfg_destroy(cfg);
    // True when the loop ended without requestStop, for example after an unmount from outside.
    // Setting the flag also lets timerLoop finish, which the join below waits for.
    if (!state.stopping.exchange(true))
        fuse_unmount(state.fuse);
    timer.join();
    ::unlink(control.c_str());
    {
        // The timer has been joined, so nothing notifies these poll handles any more, and they go
        // before fuse_destroy takes down the session.
        std::lock_guard<std::mutex> l(state.mutex);
        for (auto &kv : state.handles)
            if (kv.second.ph)
                fuse_pollhandle_destroy(kv.second.ph);
        state.handles.clear();
    }
    fuse_destroy(state.fuse);
    // Leaves without running destructors, since the detached accept and client threads may still
    // be using state.
    std::_Exit(0);
}
