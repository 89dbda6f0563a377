// Runs the store check, or with "-migratedb" the migration of a previous
// store, the way the program's start does, in the root the environment names.
#include "CGlobal.h"
#include "MigrationSequence.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    CGlobal::initialize(QStringLiteral("kavri"));
    bool migrate = false;
    for (int i = 1; i < argc; ++i)
        migrate = migrate || QString::fromLocal8Bit(argv[i]) == QLatin1String("-migratedb");
    int result = 0;
    {
        CMigrationSequence sequence;
        if (migrate)
            result = sequence.migrateFromPreviousVersion();
        else
            result = sequence.initializeStore();
    }
    CGlobal::deleteGlobalLogger();
    if (migrate)
        return 1;
    return result;
}
