// SPDX-License-Identifier: MIT
#include "platform/TWriteLock.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <aclapi.h>

namespace {

// The security descriptor a new lock file is made with: the settings file's access list, so
// that whoever may replace the settings file (DELETE on it, or FILE_DELETE_CHILD on the folder)
// may take the lock, and whoever may not cannot. Null where there is no settings file yet or
// its list cannot be read: the lock file takes what the folder passes on, as a new settings
// file does.
class TLockSecurity
{
public:
    explicit TLockSecurity(const QString& path)
    {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr,
                                    &FDescriptor) != ERROR_SUCCESS)
            FDescriptor = nullptr;
        FAttributes = {sizeof FAttributes, FDescriptor, FALSE};
    }
    ~TLockSecurity() { ::LocalFree(FDescriptor); }
    TLockSecurity(const TLockSecurity&) = delete;
    TLockSecurity& operator=(const TLockSecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return FDescriptor ? &FAttributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    SECURITY_ATTRIBUTES FAttributes = {};
};

} // namespace

// A lock file beside the settings file, held open for deletion without sharing, by every writer
// of the tweaker whoever it runs as. A global mutex would take the access list of whichever
// user made it first, and a standard user may not make one: two users would then hold
// different locks. Deletion is the right a save needs to replace the settings file, so the
// users who may take the lock are those who may save; Windows closes the file when its holder
// ends. When the lock file cannot be opened, the save fails and says why.
TWriteLock::TWriteLock(const QString& path)
{
    const QFileInfo info(path);
    const QString lockPath = QDir::toNativeSeparators(
        info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".trevona-lock")));
    TLockSecurity security(path);
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        const HANDLE lock =
            ::CreateFileW(reinterpret_cast<LPCWSTR>(lockPath.utf16()), DELETE, 0,
                          security.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (lock != INVALID_HANDLE_VALUE) {
            FHandle = lock;
            return;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_PATH_NOT_FOUND)
            return; // no folder: the save says why the path cannot be used
        if (error != ERROR_SHARING_VIOLATION)
            throw TError(SaveFailureText(
                path, QStringLiteral("the writers' lock file %1 could not be taken (error %2)")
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
    if (FHandle)
        ::CloseHandle(FHandle);
}
