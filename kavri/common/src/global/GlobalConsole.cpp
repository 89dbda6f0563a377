#include "CGlobal.h"

#include <QTextCodec>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Standard input without line editing and echo while in scope, when it is a
// terminal; the settings before come back at the end.
class RawInput {
public:
    RawInput() : m_haveTerminal(::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        if (m_haveTerminal) {
            termios raw = m_saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
    }
    ~RawInput() {
        if (m_haveTerminal)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    RawInput(const RawInput &) = delete;
    RawInput &operator=(const RawInput &) = delete;

private:
    termios m_saved{};
    bool m_haveTerminal;
};

} // namespace

void CGlobal::printMessage(const QString &text, bool lineFeed) {
    const QByteArray bytes = text.toUtf8();
    if (lineFeed)
        std::printf("%s\n", bytes.constData());
    else
        std::printf("%s", bytes.constData());
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

int CGlobal::readRawCharacter() {
    RawInput raw;
    // Standard output is shared with printf; push what is pending first.
    std::fflush(stdout);
    return std::getchar();
}

QString CGlobal::readMaskedInput(const QString &prompt, bool echo) {
    // The terminal goes without echo before the prompt shows and stays so
    // for the whole answer: characters typed ahead (or pasted) would
    // otherwise be shown by the terminal itself, a password included.
    QByteArray answer;
    {
        RawInput raw;
        printMessage(prompt, true);
        for (;;) {
            const int c = readRawCharacter();
            if (c == EOF || c == '\n')
                break;
            if (c == 127) {
                if (!answer.isEmpty()) {
                    answer.chop(1);
                    if (echo)
                        std::fputs("\b \b", stdout);
                }
                continue;
            }
            answer.append(static_cast<char>(c));
            if (echo)
                std::putchar(c);
        }
    }
    std::putchar('\n');
    std::fflush(stdout);
    return QString::fromUtf8(answer);
}

QString CGlobal::promptPassword(const QString &prompt) {
    return readMaskedInput(prompt.isEmpty() ? QStringLiteral("Password: ") : prompt, false).trimmed();
}
