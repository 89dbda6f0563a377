// Command-string rewrite of the joined arguments and masking for the log.
#include <cctype>
#include <cstring>

#include "CmdToolManager.h"

bool _gmwcliHelp = false;

namespace {

bool isObjectLetter(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'P':
    case 'S':
    case 'V':
        return true;
    default:
        return false;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

int CmdToolManager::createCmdString(const char *input, std::string &output) {
    output.clear();
    if (input == nullptr)
        return 0;
    if (std::strstr(input, " -f ") != nullptr) {
        output = input;
        return 0;
    }
    bool slashSeen = false, blankSeen = false, equalsSeen = false;
    bool inDigitRun = false;
    for (const char *p = input; *p != '\0'; ++p) {
        char c = *p;
        bool digitRun = false;
        if (c == ' ') {
            output += c;
            blankSeen = true;
        } else if (c == '/' || c == '\\') {
            output += c;
            if (!equalsSeen)
                output += ' ';
            slashSeen = true;
        } else if (c == '=') {
            output += c;
            equalsSeen = true;
        } else if (isObjectLetter(c)) {
            output += c;
            if (!blankSeen && slashSeen && isDigit(p[1]) && !_gmwcliHelp)
                output += ' ';
        } else if (isDigit(c) && _gmwcliHelp && slashSeen && !blankSeen) {
            if (!inDigitRun)
                output += 'x';
            digitRun = true;
        } else {
            output += c;
        }
        inDigitRun = digitRun;
    }
    return 0;
}

std::string maskSecrets(const std::string &command) {
    static const char *const keys[] = {"OLDSECURITYKEY", "SECURITYKEY", "PASSPHRASE", "KEY"};
    // A zero byte ends one command-line argument: a value then runs to the
    // end of its argument, blanks included.
    const bool byArgument = command.find('\0') != std::string::npos;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
    std::string out;
    size_t i = 0;
    const size_t n = command.size();
    while (i < n) {
        // A word starts at the beginning or after a blank or tab.
        bool wordStart = i == 0 || blank(command[i - 1]);
        bool masked = false;
        if (wordStart) {
            size_t w = i;
            if (command[w] == '-')
                ++w;
            for (const char *key : keys) {
                size_t len = std::strlen(key);
                if (w + len > n)
                    continue;
                bool same = true;
                for (size_t k = 0; k < len && same; ++k)
                    same = std::toupper(static_cast<unsigned char>(command[w + k])) == key[k];
                if (!same)
                    continue;
                size_t e = w + len;
                if (e < n && !blank(command[e]) && command[e] != '=')
                    continue;
                while (e < n && blank(command[e]))
                    ++e;
                if (e < n && command[e] == '=')
                    ++e;
                else if (w == i)
                    continue; // the legacy option form "-Key value" only

                while (e < n && blank(command[e]))
                    ++e;
                size_t v = e;
                if (byArgument) {
                    e = command.find('\0', v);
                    if (e == std::string::npos)
                        e = n;
                } else if (v < n && command[v] == '"') {
                    size_t close = command.find('"', v + 1);
                    e = close == std::string::npos ? n : close + 1;
                } else {
                    while (e < n && !blank(command[e]))
                        ++e;
                }
                out.append(command, i, v - i);
                if (e > v)
                    out += "******";
                i = e;
                masked = true;
                break;
            }
        }
        if (!masked) {
            out += command[i];
            ++i;
        }
    }
    return out;
}

std::string maskSecretArguments(const std::vector<std::string> &words) {
    std::string marked;
    for (const std::string &w : words) {
        marked += w;
        marked += '\0';
    }
    std::string masked = maskSecrets(marked);
    for (char &c : masked)
        if (c == '\0')
            c = ' ';
    return masked;
}
