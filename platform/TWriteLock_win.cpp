// SPDX-License-Identifier: MIT
#include "platform/TWriteLock.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

// A mutex named after the file in the global namespace, which every writer of the tweaker on
// this machine opens, in every session, a service's among them; Windows releases it when its
// holder ends. Where the process may not make or open a global mutex (a standard user, when
// none exists or an administrator's tweaker made it), the lock is a file beside the settings
// file held open without sharing, which only users who may write in that folder can open for
// writing. When neither can be had, the save fails and says why.
TWriteLock::TWriteLock(const QString& path)
{
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toLower();
    const QString name =
        QStringLiteral("Global\\TrevonaSettingsSave-") +
        QString::fromLatin1(
            QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex());
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (mutex) {
        const ULONGLONG start = ::GetTickCount64();
        DWORD waited = WAIT_TIMEOUT;
        while (waited == WAIT_TIMEOUT && ::GetTickCount64() - start < ULONGLONG(WaitMs)) {
            waited = ::WaitForSingleObject(mutex, 20);
            if (waited == WAIT_TIMEOUT) {
                try {
                    Waited(path, int(::GetTickCount64() - start));
                } catch (...) {
                    ::CloseHandle(mutex);
                    throw;
                }
            }
        }
        // Abandoned: its holder ended without releasing it, and this writer holds it now.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            ::CloseHandle(mutex);
            throw HeldTooLong(path, name, 0);
        }
        FHandle = mutex;
        FMutex = true;
        return;
    }
    const DWORD mutexError = ::GetLastError();
    const QString lockPath = QDir::toNativeSeparators(QFileInfo(path).dir().filePath(
        QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".trevona-lock")));
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        const HANDLE lock =
            ::CreateFileW(reinterpret_cast<LPCWSTR>(lockPath.utf16()), GENERIC_WRITE, 0, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (lock != INVALID_HANDLE_VALUE) {
            FHandle = lock;
            return;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_PATH_NOT_FOUND)
            return; // no folder: the save says why the path cannot be used
        if (error != ERROR_SHARING_VIOLATION)
            throw TError(SaveFailureText(
                path, QStringLiteral("neither the writers' lock %1 (error %2) nor the lock "
                                     "file %3 (error %4) could be taken")
                          .arg(name)
                          .arg(mutexError)
                          .arg(lockPath)
                          .arg(error)));
        if (::GetTickCount64() - start >= ULONGLONG(WaitMs))
            throw HeldTooLong(path, lockPath, 0);
        Waited(path, int(::GetTickCount64() - start));
        ::Sleep(10);
    }
}

TWriteLock::~TWriteLock()
{
    if (!FHandle)
        return;
    if (FMutex)
        ::ReleaseMutex(FHandle);
    ::CloseHandle(FHandle);
}
