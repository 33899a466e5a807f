#include "command/TSettingsCommand.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trevona-settings"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TWEAKER_VERSION));
    return RunSettingsCommand(QCoreApplication::arguments().mid(1));
}
