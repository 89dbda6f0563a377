#!/usr/bin/env python3
"""Checks that every wait of a program goes through its platform layer's
stop-aware wait.

Takes the objects from the build itself: every object file Ninja's records
hold (NINJA -C BUILD -t deps), with the target it belongs to and the source
it was compiled from. For each object of GROUP outside the layer EXEMPT (the
platform layer, where the stop-aware wait lives), it reads the symbols the
object uses (nm) and fails on one that waits by itself (RULES: a sleep, a
poll or select, a receive, a file lock, a condition or semaphore wait, a
wait for a child, a thread's wait or sleep, an event loop); and it reads
the object's source for a Qt wait whose bound is an argument (SOURCE_RULES:
one given no bound, or -1) and for a stop-aware wait or pause given an
empty subject ({}). The link graph (GRAPH, written by
kv_write_layer_graph in cmake/Layers.cmake) tells each target's group and
layer. No object of the group at all fails the check: the build comes
first.

usage: check_waits.py GRAPH NINJA BUILD GROUP EXEMPT
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402
from object_symbols import group_objects, run_check, shortened, undefined_symbols  # noqa: E402

# (what it is, pattern of the demangled symbol, an example use in C++): the
# uses an object of the program may not make outside the platform layer. The
# checker's own test builds each example and expects the rule to find it.
RULES = [
    ("a sleep", r"^(sleep|usleep|nanosleep|clock_nanosleep|__nanosleep)$",
     "#include <unistd.h>\nvoid f() { usleep(10); }\n"),
    ("a sleep", r"^std::this_thread::",
     "#include <chrono>\nnamespace std { namespace this_thread {\n"
     "void __sleep_for(chrono::seconds, chrono::nanoseconds); } }\n"
     "void f() { std::this_thread::__sleep_for(std::chrono::seconds(1), std::chrono::nanoseconds(0)); }\n"),
    ("a wait for a signal", r"^(pause|sigsuspend|sigwait|sigwaitinfo|sigtimedwait)$",
     "#include <unistd.h>\nvoid f() { pause(); }\n"),
    ("a poll", r"^(poll|ppoll|__poll_chk|__ppoll_chk|select|pselect|epoll_wait|epoll_pwait|epoll_pwait2)$",
     "#include <poll.h>\nint f(pollfd *p) { return poll(p, 1, -1); }\n"),
    ("a poll", r"^(poll|ppoll|__poll_chk|__ppoll_chk|select|pselect|epoll_wait|epoll_pwait|epoll_pwait2)$",
     "#include <sys/select.h>\nint f(int n, fd_set *r) { return select(n, r, nullptr, nullptr, nullptr); }\n"),
    ("a receive", r"^(recv|recvfrom|recvmsg|recvmmsg|__recv_chk|__recvfrom_chk)$",
     "#include <sys/socket.h>\nlong f(int fd, char *b) { return recv(fd, b, 1, 0); }\n"),
    ("a file lock", r"^(flock|lockf|lockf64)$",
     "#include <sys/file.h>\nint f(int fd) { return flock(fd, LOCK_EX); }\n"),
    ("a condition wait", r"^(pthread_cond_wait|pthread_cond_timedwait|pthread_cond_clockwait|"
                         r"sem_wait|sem_timedwait|sem_clockwait)$",
     "#include <pthread.h>\nint f(pthread_cond_t *c, pthread_mutex_t *m) { return pthread_cond_wait(c, m); }\n"),
    ("a condition wait", r"^std::(_V2::)?condition_variable(_any)?::(wait|_M_wait)",
     "#include <condition_variable>\n#include <mutex>\n"
     "void f(std::condition_variable &c, std::unique_lock<std::mutex> &l) { c.wait(l); }\n"),
    ("a condition wait", r"^(QWaitCondition::wait|QSemaphore::(acquire|tryAcquire))\(",
     "class QWaitCondition { public: bool wait(void *, unsigned long); };\n"
     "bool f(QWaitCondition &c) { return c.wait(nullptr, 1); }\n"),
    ("a wait for a child", r"^(wait|waitpid|waitid|wait3|wait4)$",
     "#include <sys/wait.h>\nint f(int pid) { return waitpid(pid, nullptr, 0); }\n"),
    ("a thread's wait or sleep", r"^QThread::(wait|sleep|msleep|usleep)\(",
     "class QThread { public: bool wait(unsigned long); };\nbool f(QThread &t) { return t.wait(1); }\n"),
    ("a thread's wait or sleep", r"^QThread::(wait|sleep|msleep|usleep)\(",
     "class QThread { public: static void msleep(unsigned long); };\nvoid f() { QThread::msleep(1); }\n"),
    ("an event loop", r"^(QEventLoop::exec|QCoreApplication::exec|QThread::exec)\(",
     "class QEventLoop { public: int exec(int); };\nint f(QEventLoop &l) { return l.exec(0); }\n"),
    ("a socket wait", r"^(QAbstractSocket|QLocalSocket|QIODevice)::waitFor",
     "class QLocalSocket { public: bool waitForReadyRead(int); };\n"
     "bool f(QLocalSocket &s) { return s.waitForReadyRead(1); }\n"),
]

# (what it is, pattern in a source, an example): a wait whose bound is an
# argument, called with none (the default) or with -1 (no end); a wait given
# an empty subject, which never says what it waits for.
SOURCE_RULES = [
    ("a Qt wait with no end", r"\bwaitFor(Started|Finished|ReadyRead|BytesWritten)\s*\(\s*(-\s*1\s*)?\)",
     "struct P { bool waitForFinished(int = 30000); };\nbool f(P &p) { return p.waitForFinished(); }\n"),
    ("a Qt wait with no end", r"\bwaitFor(Started|Finished|ReadyRead|BytesWritten)\s*\(\s*(-\s*1\s*)?\)",
     "struct P { bool waitForReadyRead(int); };\nbool f(P &p) { return p.waitForReadyRead(-1); }\n"),
    ("a wait that says nothing", r"\bStopAwareWait\s+\w+\s*[({]\s*\{\s*\}",
     "#include <functional>\nstruct StopAwareWait { StopAwareWait(std::function<int()>, int) {} };\n"
     "void f() { StopAwareWait w({}, 1); }\n"),
    ("a wait that says nothing",
     r"\b(sleepUnlessStopped|waitUnlessStopped|sleepMilliseconds|waitWithEvents)\s*\(.*,\s*\{\s*\}\s*\)",
     "#include <functional>\nbool sleepUnlessStopped(int, const std::function<int()> &) { return true; }\n"
     "bool f() { return sleepUnlessStopped(1, {}); }\n"),
]

def check(graph, deps, build, group, exempt):
    """The faults, and how many objects were looked at."""
    faults = []
    objects = group_objects(graph, deps, group, exempt)
    symbols = undefined_symbols(build, sorted(objects)) if objects else {}
    rules = [(what, re.compile(p)) for what, p, _ in RULES]
    source_rules = [(what, re.compile(p)) for what, p, _ in SOURCE_RULES]
    for obj in sorted(objects):
        target, source = objects[obj]
        shown = shortened(graph, group, build, source) if source else obj
        for symbol in sorted(symbols.get(obj, ())):
            for what, pattern in rules:
                if pattern.search(symbol):
                    faults.append("%s (%s) waits by itself: %s, %s" % (shown, target, what, symbol))
                    break
        if not source:
            continue
        try:
            with open(os.path.join(build, source), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            faults.append("%s (%s) cannot be read: %s" % (shown, target, e))
            continue
        for number, line in enumerate(text.splitlines(), 1):
            code = line.split("//", 1)[0]
            for what, pattern in source_rules:
                m = pattern.search(code)
                if m:
                    faults.append("%s:%d (%s) waits by itself: %s, %s" % (shown, number, target, what, m.group(0)))
                    break
    return faults, len(objects)


def main(argv):
    return run_check(argv, __doc__, "wait check", check, "every wait goes through the stop-aware wait")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
