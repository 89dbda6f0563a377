// kelvra_runner FOLDER: runs kelvra commands one after another, each in a
// process of its own forked from this one, which has the program loaded and
// started (its static objects made) and has done nothing else: each command
// starts as a fresh kelvra process would, without the cost of loading it.
// A request is one line on standard input, its fields separated by 0x1f: the
// working folder, the number N of environment settings, N settings
// "NAME=VALUE", then the arguments. The command's standard output and error
// go to FOLDER/out and FOLDER/err; its standard input is at its end. The
// answer is one line on standard output: "EXIT SIGNAL TIMEDOUT" (exit -1
// when a signal ended it). A command still running after the time-out
// (milliseconds, the second argument, default 60000) is killed with its
// process group.
// A request whose working folder is "?processor" answers, in FOLDER/out, the
// processor id the grammar gives its arguments ("processor=N", 0 when they
// do not parse to a command of the object syntax); one whose working folder
// is "?tables" the product's own tables: "raid N" for each processor id the
// registration makes for a RAID controller, "usage N\tLINE" for each usage
// entry of the help this build shows (its first line).
// One whose working folder is "?leak" is a command that leaks what it
// allocates and ends as a command does (the check of the runner's end).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <strings.h>
#include <vector>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "CommandProcessor.h"
#include "CpController.h"
#include "CpFactory.h"
#include "HelpCp.h"
#include "Tokenizer.h"

int kelvraProgramMain(int argc, char **argv);

// The leak check of the sanitizer, when the program is built with it.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

bool readLine(std::string &line) {
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n == 0)
            return !line.empty();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (c == '\n')
            return true;
        line += c;
    }
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\x1f')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

void answer(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(3);
        done += static_cast<size_t>(n);
    }
}

// The processor id the grammar gives `args`, read as main reads its command
// line (its arguments after the program's name).
unsigned processorOf(const std::vector<std::string> &args) {
    std::string raw;
    bool help = false, legacy = false;
    for (size_t i = 0; i < args.size(); ++i) {
        raw += (i == 0 && (strcasecmp(args[i].c_str(), "-v") == 0 || strcasecmp(args[i].c_str(), "v") == 0)
                    ? std::string("version")
                    : args[i]) +
               " ";
        help = help || (i > 0 && (strcasecmp(args[i].c_str(), "help") == 0 || args[i] == "?"));
        legacy = legacy || strcasecmp(args[i].c_str(), "legacy") == 0;
    }
    _gmwcliHelp = help && !legacy;
    std::string command;
    CmdToolManager::getInstance()->createCmdString(raw.c_str(), command);
    Tokenizer tokenizer;
    CmdObject object;
    const bool parsed = tokenizer.tokenize(command, &object) != nullptr && object.isMWCLI();
    return parsed ? static_cast<unsigned>(object.getCmdProcessorID()) : 0u;
}

// A controller wrapper of one controller type, for the factory's create.
class TypedController : public CpController {
public:
    explicit TypedController(U16 type) : CpController(nullptr, nullptr), type_(type) {}
    U16 getCpControllerType() override { return type_; }

private:
    U16 type_;
};

void printTables() {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    for (U16 id = 1; id < CpSubFactory::MAX_PROCESSOR_IDS; ++id) {
        TypedController wrapper(7);
        CmdObject command;
        command.setCmdProcessorID(id);
        CommandProcessor *cp = CpSubFactory::getInstance()->create(&wrapper, &command);
        if (cp != nullptr)
            std::printf("raid %u\n", static_cast<unsigned>(id));
        delete cp;
    }
    HelpCp help;
    HelpCp::HelpNode *db = help.CreateHelpDB();
    const size_t n = help.helpdbsz / sizeof(HelpCp::HelpNode);
    for (size_t i = 0; i < n && i < 480; ++i)
        if (!help.isNotSupported(db[i])) {
            const std::string text = static_cast<const char *>(db[i].str);
            std::printf("usage %zu\t%s\n", i + 1, text.substr(0, text.find('\n')).c_str());
        }
}

// A command's end, first of what runs at its exit (KelvraRunner's own):
// what the command registered to run at exit has run (after this, so
// before), its output is out, and the leak check runs as it does at a
// fresh process's exit. What was made before the fork (the started copy's
// statics, the sanitizer's record of every global) is not torn down: it
// was not the command's, and it is the most of a forked command's end.
void endCommand(int status, void *) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (__lsan_do_leak_check != nullptr)
        __lsan_do_leak_check();
    ::_exit(status);
}

[[noreturn]] void runCommand(const std::vector<std::string> &f, const std::string &folder) {
    ::setpgid(0, 0);
    const size_t settings = std::strtoul(f[1].c_str(), nullptr, 10);
    for (size_t i = 0; i < settings && 2 + i < f.size(); ++i) {
        const std::string &s = f[2 + i];
        const size_t eq = s.find('=');
        if (eq != std::string::npos)
            ::setenv(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str(), 1);
    }
    int input[2];
    if (::pipe(input) != 0)
        std::_Exit(126);
    ::close(input[1]);
    const int out = ::open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || ::dup2(input[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        std::_Exit(126);
    ::close(input[0]);
    std::vector<std::string> args = {"kelvra"};
    for (size_t i = 2 + settings; i < f.size(); ++i)
        args.push_back(f[i]);
    // A question about the tables: answered, then out without the program's
    // exit (its leak check is the program's, not the question's).
    if (f[0] == "?processor" || f[0] == "?tables") {
        if (f[0] == "?tables")
            printTables();
        else
            std::printf("processor=%u\n", processorOf(std::vector<std::string>(args.begin() + 1, args.end())));
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (f[0] == "?leak") {
        ::on_exit(endCommand, nullptr);
        static char *volatile kept = nullptr;
        kept = static_cast<char *>(std::malloc(64));
        kept = nullptr;
        std::exit(kept == nullptr ? 0 : 125);
    }
    if (::chdir(f[0].c_str()) != 0)
        std::_Exit(126);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::on_exit(endCommand, nullptr);
    std::exit(kelvraProgramMain(static_cast<int>(args.size()), argv.data()));
}

// Waits for the command, killing it and its group after `timeoutMs`.
std::string waitFor(pid_t pid, int timeoutMs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool timedOut = false;
    if (fd >= 0) {
        pollfd p = {fd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        ::close(fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return std::to_string(code) + " " + std::to_string(sig) + " " + (timedOut ? "1" : "0") + "\n";
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvra_runner FOLDER [TIMEOUT_MS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 60000;
    std::string line;
    while (readLine(line)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 2) {
            answer("-1 0 0\n");
            continue;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            answer("-1 0 0\n");
            continue;
        }
        if (pid == 0)
            runCommand(f, folder);
        answer(waitFor(pid, timeoutMs));
    }
    return 0;
}
