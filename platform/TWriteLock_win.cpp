#include "platform/TWriteLock.h"

// Windows has no lock that every writer of the tweaker could take on a folder without leaving a
// file of its own beside the settings; a save there relies on the check of the file's stamp.
TWriteLock::TWriteLock(const QString& path)
{
    Q_UNUSED(path);
}

TWriteLock::~TWriteLock() = default;
