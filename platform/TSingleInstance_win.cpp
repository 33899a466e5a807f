// SPDX-License-Identifier: MIT
// The lock is a mutex named after the file in the session's namespace, which lasts while a
// process holds a handle to it and goes when the last one ends; beside it an event on which the
// first tweaker waits and which a later start sets to bring it to the front. Both are named by
// the file's identity: the volume and file number of the folder a save reaches and the name in
// it, so that a link or junction to the folder, a second drive letter for it or its short name
// lead to the same window.

#include "platform/TSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QWinEventNotifier>

#include <string>

#include <windows.h>

namespace {

// A name as NTFS compares names: upper-cased one character for one, in no language's rules.
QString CaseFolded(const QString& name)
{
    if (name.isEmpty())
        return name;
    const auto* in = reinterpret_cast<LPCWSTR>(name.utf16());
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, int(name.size()),
                                       nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0)
        return name.toUpper();
    std::wstring out(size_t(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, int(name.size()), out.data(),
                    length, nullptr, nullptr, 0);
    return QString::fromWCharArray(out.data(), length);
}

// The name of the file in its folder, its long name where it exists (a short name leads to the
// same file).
QString NameInFolder(const QFileInfo& info)
{
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    // A wildcard, which no file name holds, would find another file.
    if (info.fileName().contains(QLatin1Char('*')) || info.fileName().contains(QLatin1Char('?')))
        return info.fileName();
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(reinterpret_cast<LPCWSTR>(native.utf16()), &found);
    if (search == INVALID_HANDLE_VALUE)
        return info.fileName();
    ::FindClose(search);
    return QString::fromWCharArray(found.cFileName);
}

// What the lock is named by: the folder as a save reaches it, through links, junctions and
// drive letters, and the name in it.
QByteArray IdentityOf(const QString& settingsFileName)
{
    const QFileInfo info(settingsFileName);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QByteArray name = CaseFolded(NameInFolder(info)).toUtf8();
    // Without FILE_FLAG_OPEN_REPARSE_POINT: a link or junction to the folder is followed, as the
    // save follows it.
    const HANDLE handle =
        ::CreateFileW(reinterpret_cast<LPCWSTR>(folder.utf16()), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    QByteArray identity;
    if (handle != INVALID_HANDLE_VALUE) {
        // The 128-bit file number where the volume has one (ReFS needs it), else the 64-bit one.
        FILE_ID_INFO id;
        BY_HANDLE_FILE_INFORMATION index;
        if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id))
            identity = "id:" + QByteArray::number(quint64(id.VolumeSerialNumber)) + ':' +
                       QByteArray(reinterpret_cast<const char*>(id.FileId.Identifier),
                                  sizeof id.FileId.Identifier)
                           .toHex();
        else if (::GetFileInformationByHandle(handle, &index))
            identity =
                "index:" + QByteArray::number(quint64(index.dwVolumeSerialNumber)) + ':' +
                QByteArray::number((quint64(index.nFileIndexHigh) << 32) | index.nFileIndexLow);
        ::CloseHandle(handle);
    }
    if (!identity.isEmpty())
        return identity + '/' + name;
    // A folder that cannot be opened (missing, or not ours to read) or that tells no file
    // number: the path as it stands, lower-cased. A missing folder is one no save reaches
    // either until it is there.
    return "path:" + QDir::toNativeSeparators(info.absoluteFilePath()).toLower().toUtf8();
}

} // namespace

struct TSingleInstance::TPlatform
{
    HANDLE Mutex = nullptr;
    HANDLE Event = nullptr;
    std::unique_ptr<QWinEventNotifier> Notifier;

    ~TPlatform()
    {
        Notifier.reset();
        if (Event)
            ::CloseHandle(Event);
        if (Mutex)
            ::CloseHandle(Mutex);
    }
};

TSingleInstance::TSingleInstance(const QString& settingsFileName)
    : FPlatform(std::make_unique<TPlatform>())
{
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(IdentityOf(settingsFileName), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
    const QString mutexName = QStringLiteral("Local\\TrevonaTweakerWindow-") + key;
    const QString eventName = QStringLiteral("Local\\TrevonaTweakerRaise-") + key;
    // The first start makes the named object, which lasts as long as a handle to it: one that
    // exists already belongs to a running tweaker. (Owning the mutex would not tell: a thread
    // that owns a mutex owns it again.)
    FPlatform->Mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(mutexName.utf16()));
    if (!FPlatform->Mutex)
        return;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    // Auto-reset: each start that sets it brings the window to the front once.
    FPlatform->Event =
        ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(eventName.utf16()));
    if (existed) {
        FFirst = false;
        if (FPlatform->Event) {
            // The running tweaker may take the foreground from this start, which has it.
            ::AllowSetForegroundWindow(ASFW_ANY);
            ::SetEvent(FPlatform->Event);
        }
    }
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Listen(std::function<void()> raise)
{
    if (!FFirst || !FPlatform->Event)
        return;
    FPlatform->Notifier = std::make_unique<QWinEventNotifier>(FPlatform->Event);
    QObject::connect(FPlatform->Notifier.get(), &QWinEventNotifier::activated,
                     [raise = std::move(raise)] { raise(); });
}
