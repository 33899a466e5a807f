// SPDX-License-Identifier: MIT
#include "platform/TFileStamp.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace {

// Windows counts file times in 100 ns ticks since 1601; the stamp counts from 1970, as the
// system's clock does (ClockNowNs), so that the two can be compared.
constexpr qint64 UnixEpochTicks = 116444736000000000;

} // namespace

TFileStamp TFileStamp::Of(const QString& path)
{
    // The volume and file index stand for device and inode; the change time moves with every
    // write and every change of the file's attributes, whatever the modification time says.
    TFileStamp stamp;
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || !info.isFile())
        return stamp;
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return stamp;
    BY_HANDLE_FILE_INFORMATION identity;
    FILE_BASIC_INFO times;
    if (::GetFileInformationByHandle(file, &identity) &&
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
        stamp.Exists = true;
        stamp.Device = identity.dwVolumeSerialNumber;
        stamp.Inode = (quint64(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
        stamp.Size = qint64((quint64(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow);
        stamp.ModifiedNs = (times.LastWriteTime.QuadPart - UnixEpochTicks) * 100;
        stamp.ChangedNs = (times.ChangeTime.QuadPart - UnixEpochTicks) * 100;
    }
    ::CloseHandle(file);
    return stamp;
}
