// Writes the metadata file of the class named on the command line over and
// over with changing content, until it is killed.
#include "HIntent.h"

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    const QString cls = QString::fromLocal8Bit(argv[1]);
    for (long round = 0;; ++round) {
        HSharedPtr r(new CHIntent(cls));
        QStringList blocks;
        for (int i = 0; i < 2000; ++i)
            blocks.append(QStringLiteral("round %1 block %2 ").arg(round).arg(i).repeated(4));
        r->setStringList(QStringLiteral("Blocks"), blocks);
        r->setLongLong(QStringLiteral("Round"), round);
        bool ok = false;
        CHIntent::writeMetadataFile(r, cls, ok);
        if (!ok)
            return 1;
    }
}
