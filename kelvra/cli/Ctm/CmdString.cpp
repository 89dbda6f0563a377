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

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

enum class Secret { None, Word, Key };

// A name whose value is a secret: one holding a key word, or the option "key".
Secret secretOf(const std::string &name) {
    std::string u;
    for (char c : name)
        u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char *word : {"SECURITYKEY", "PASSPHRASE", "PASSWORD"})
        if (u.find(word) != std::string::npos)
            return Secret::Word;
    return u == "KEY" ? Secret::Key : Secret::None;
}

} // namespace

std::string maskSecrets(const std::string &command) {
    // A zero byte ends one command-line argument: a value then runs to the
    // end of its argument, blanks included.
    const bool byArgument = command.find('\0') != std::string::npos;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
    std::string out;
    size_t i = 0;
    const size_t n = command.size();
    while (i < n) {
        if (!isNameChar(command[i]) || (i > 0 && isNameChar(command[i - 1]))) {
            out += command[i++];
            continue;
        }
        size_t e = i;
        while (e < n && isNameChar(command[e]))
            ++e;
        const std::string name = command.substr(i, e - i);
        // "-Name value", the legacy option form.
        const bool dashed = i > 0 && command[i - 1] == '-' && (i == 1 || blank(command[i - 2]));
        const Secret secret = secretOf(name);
        if (secret == Secret::None || e == n) {
            out.append(name);
            i = e;
            continue;
        }
        // The value follows any separator; after blanks, an "=" or, for a
        // key word or the legacy form, the next word that is no option.
        size_t v = e;
        bool value = false;
        if (!blank(command[v])) {
            value = true;
            ++v;
        } else {
            while (v < n && blank(command[v]))
                ++v;
            if (v < n && command[v] == '=') {
                value = true;
                ++v;
            } else {
                value = v < n && command[v] != '-' && (dashed || secret == Secret::Word);
            }
        }
        if (!value) {
            out.append(name);
            i = e;
            continue;
        }
        while (v < n && blank(command[v]))
            ++v;
        size_t end = v;
        if (byArgument) {
            end = command.find('\0', v);
            if (end == std::string::npos)
                end = n;
        } else if (v < n && command[v] == '"') {
            size_t close = command.find('"', v + 1);
            end = close == std::string::npos ? n : close + 1;
        } else {
            while (end < n && !blank(command[end]))
                ++end;
        }
        out.append(command, i, v - i);
        if (end > v)
            out += "******";
        i = end;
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
