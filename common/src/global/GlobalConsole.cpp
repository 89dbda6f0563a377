#include "CGlobal.h"

#include <QTextCodec>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

void CGlobal::printMessage(const QString &text, bool lineFeed) {
    const QByteArray bytes = text.toUtf8();
    if (lineFeed)
        std::printf("%s\n", bytes.constData());
    else
        std::printf("%s", bytes.constData());
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

int CGlobal::readRawCharacter() {
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // Standard output is shared with printf; push what is pending first.
    std::fflush(stdout);
    const int c = std::getchar();
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return c;
}

QString CGlobal::readMaskedInput(const QString &prompt, bool echo) {
    // The terminal goes without echo before the prompt shows and stays so
    // for the whole answer: characters typed ahead (or pasted) would
    // otherwise be shown by the terminal itself, a password included.
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    printMessage(prompt, true);
    QByteArray answer;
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
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::putchar('\n');
    std::fflush(stdout);
    return QString::fromUtf8(answer);
}

QString CGlobal::promptPassword(const QString &prompt) {
    return readMaskedInput(prompt.isEmpty() ? QStringLiteral("Password: ") : prompt, false).trimmed();
}
