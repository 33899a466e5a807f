// Reading and saving the settings file on Windows: the platform's own safe save, QSaveFile,
// which writes a temporary file beside the old one and then replaces it.

#include "platform/TSafeFile.h"

#include "platform/TError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <windows.h>

namespace {

// Why nothing usable is at path, in the words the POSIX build uses; empty when a regular file
// is there or nothing is (in a folder that exists).
QString NotUsableReason(const QFileInfo& info)
{
    if (info.isSymLink() || info.isJunction())
        return QStringLiteral("it is a link, which is not followed");
    if (info.isDir())
        return QStringLiteral("it is a folder, not a regular file");
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file");
    if (!info.exists() && !info.dir().exists())
        return QStringLiteral("its folder does not exist");
    return QString();
}

// The system's text for an error.
QString SystemReason(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString reason = length ? QString::fromWCharArray(text, int(length)).trimmed()
                            : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

} // namespace

TFileContents ReadFileContents(const QString& path)
{
    TFileContents result;
    const QFileInfo info(path);
    const QString unusable = NotUsableReason(info);
    if (!unusable.isEmpty() || !info.exists()) {
        // A link is one the tweaker will not follow; a missing file in a folder that exists is
        // no file at all.
        result.Kind = info.isSymLink() || info.isJunction() ? TFileContents::TKind::Refused
                      : unusable.isEmpty()                  ? TFileContents::TKind::Missing
                                                            : TFileContents::TKind::NotRegular;
        result.Error = unusable.isEmpty() ? QStringLiteral("No such file") : unusable;
        return result;
    }
    result.Kind = TFileContents::TKind::Regular;
    // Taken before reading: a change made while the file is read then counts as a change.
    result.Stamp = TFileStamp::Of(path);
    result.Error = FileSizeProblem(info.size());
    if (!result.Error.isEmpty())
        return result;
    // Shared for deletion too, so that a save by another writer can replace the file while it
    // is being read here; Qt's own files do not allow that.
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result.Error = SystemReason(::GetLastError());
        return result;
    }
    for (;;) {
        char buffer[64 * 1024];
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            result.Error = SystemReason(::GetLastError());
            result.Bytes.clear();
            break;
        }
        if (got == 0)
            break;
        result.Bytes.append(buffer, qsizetype(got));
        // A file that grows while it is read stops at the bound, as a larger one would.
        if (result.Bytes.size() > MaxSettingsFileBytes) {
            result.Error = FileSizeProblem(result.Bytes.size());
            result.Bytes.clear();
            break;
        }
    }
    ::CloseHandle(file);
    return result;
}

QString WriteProblem(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isWritable() ? QStringLiteral("the file is read-only")
                                               : QString();
}

TSaveResult ReplaceFileContents(const QString& path, const TFileStamp& read,
                                const TContentSource& content)
{
    const QFileInfo info(path);
    const QString unusable = NotUsableReason(info);
    if (!unusable.isEmpty())
        throw TError(SaveFailureText(
            path, info.isDir() ? unusable + QStringLiteral(", so it is not replaced") : unusable));
    const QString readOnly = WriteProblem(path);
    if (!readOnly.isEmpty())
        throw TError(SaveFailureText(path, readOnly));
    if (TFileStamp::Of(path) != read)
        return TSaveResult();
    // Windows cannot replace a file that another program has open, even one that allows it to
    // be deleted: a reader, a virus scanner or a backup holds it for a moment. The save is
    // made again for a few seconds before it gives up; the old file stays as it was meanwhile.
    constexpr int Tries = 150;
    constexpr DWORD PauseMs = 20;
    for (int attempt = 1;; ++attempt) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw TError(SaveFailureText(path, file.errorString()));
        content([&](QByteArrayView piece) {
            if (file.write(piece.data(), piece.size()) != piece.size())
                throw TError(SaveFailureText(path, file.errorString()));
        });
        // A small file sits in Qt's buffer until the end: its write error shows only here, and
        // commit() would put an empty file in the old one's place.
        if (!file.flush() || file.error() != QFileDevice::NoError)
            throw TError(SaveFailureText(path, file.errorString()));
        // As late as it can be looked at: only the file that was read is replaced.
        if (TFileStamp::Of(path) != read) {
            file.cancelWriting();
            return TSaveResult();
        }
        if (file.commit()) {
            TSaveResult result;
            result.Saved = true;
            result.Stamp = TFileStamp::Of(path);
            return result;
        }
        if (file.error() != QFileDevice::RenameError || attempt == Tries)
            throw TError(SaveFailureText(path, file.errorString()));
        ::Sleep(PauseMs);
    }
}
