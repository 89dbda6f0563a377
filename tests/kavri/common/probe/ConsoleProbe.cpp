// Drives the console operations for the tests: kavri_console_probe
//   masked PROMPT ECHO   reads an answer (ECHO 1 or 0) and prints RESULT[answer]
//   password PROMPT      reads a password and prints RESULT[answer]
//   print TEXT FLAG      prints TEXT with or without a line feed
#include "CGlobal.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const QString text = QString::fromUtf8(argv[2]);
    if (!std::strcmp(argv[1], "masked") && argc == 4) {
        const QString answer = CGlobal::readMaskedInput(text, std::strcmp(argv[3], "1") == 0);
        std::printf("RESULT[%s]\n", answer.toUtf8().constData());
    } else if (!std::strcmp(argv[1], "password")) {
        const QString answer = CGlobal::promptPassword(text);
        std::printf("RESULT[%s]\n", answer.toUtf8().constData());
    } else if (!std::strcmp(argv[1], "print") && argc == 4) {
        CGlobal::printMessage(text, std::strcmp(argv[3], "1") == 0);
        CGlobal::printMessage(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false);
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
