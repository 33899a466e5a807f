#include "platform/TWriteLock.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace {

// As on other systems: a save of a large file takes a second or two.
constexpr DWORD WaitMs = 10000;

} // namespace

// A mutex named after the file, which every writer of the tweaker on this machine opens: it
// needs no file of its own beside the settings, and Windows releases it when its holder ends.
TWriteLock::TWriteLock(const QString& path)
{
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toLower();
    const QString name =
        QStringLiteral("Local\\TrevonaSettingsSave-") +
        QString::fromLatin1(
            QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex());
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!mutex)
        return; // the save goes on without it
    const DWORD waited = ::WaitForSingleObject(mutex, WaitMs);
    // Abandoned: its holder ended without releasing it, and this writer holds it now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        throw TError(SaveFailureText(path, QStringLiteral("another save of this file has not "
                                                          "finished for %1 seconds")
                                               .arg(WaitMs / 1000)));
    }
    FHandle = mutex;
}

TWriteLock::~TWriteLock()
{
    if (!FHandle)
        return;
    ::ReleaseMutex(FHandle);
    ::CloseHandle(FHandle);
}
