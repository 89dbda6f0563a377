#include "ExecArgs.h"

extern char **environ;

namespace testsupport {

ExecArgs::ExecArgs(const std::string &program, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &add, const std::vector<std::string> &unset) {
    std::map<std::string, std::string> all;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto &kv : add)
        all[kv.first] = kv.second;
    for (const auto &u : unset)
        all.erase(u);
    for (const auto &kv : all)
        envStrings_.push_back(kv.first + "=" + kv.second);
    argStrings_.push_back(program);
    argStrings_.insert(argStrings_.end(), args.begin(), args.end());
    for (auto &s : argStrings_)
        argv_.push_back(s.data());
    argv_.push_back(nullptr);
    for (auto &s : envStrings_)
        envp_.push_back(s.data());
    envp_.push_back(nullptr);
}

} // namespace testsupport
