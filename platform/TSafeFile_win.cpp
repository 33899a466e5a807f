// SPDX-License-Identifier: MIT
// Reading and saving the settings file on Windows. A save writes a temporary file beside the
// old one, flushes it to disk, and puts it in the old one's place with ReplaceFileW, which gives
// the new file the old one's access list, attributes and alternate data streams, not its owner;
// a new settings file arrives by a rename that never replaces one made meanwhile.

#include "platform/TSafeFile.h"

#include "platform/TError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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
    // The clock as the stamp is taken, not once the file is read: a write in the tick of the
    // look leaves the stamp as it is, however long the reading takes.
    const qint64 seen = ClockNowNs();
    // Taken before reading: a change made while the file is read then counts as a change.
    result.Stamp = TFileStamp::Of(path);
    result.Error = FileSizeProblem(info.size());
    if (!result.Error.isEmpty())
        return result;
    // Shared for deletion too, so that a save by another writer can replace the file while it
    // is being read here; Qt's own files do not allow that.
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (result.Error.isEmpty() && result.Stamp.IsRacy(seen))
        result.Stamp.Content = ContentDigest(result.Bytes);
    return result;
}

namespace {

// Whether the process's user has all of rights to the file or folder at path, as its security
// descriptor grants them; true where that cannot be told, so that the save itself decides.
bool MayAccess(const QString& path, DWORD rights)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    (void)::GetFileSecurityW(native.c_str(), parts, nullptr, 0, &size);
    QByteArray descriptor(qsizetype(size), Qt::Uninitialized);
    if (size == 0 || !::GetFileSecurityW(native.c_str(), parts, descriptor.data(), size, &size))
        return true;
    HANDLE token = nullptr, impersonation = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token))
        return true;
    const bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &impersonation) != 0;
    ::CloseHandle(token);
    if (!duplicated)
        return true;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    ::MapGenericMask(&rights, &mapping);
    PRIVILEGE_SET privileges = {};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = TRUE;
    if (!::AccessCheck(descriptor.data(), impersonation, rights, &mapping, &privileges,
                       &privilegesSize, &granted, &allowed))
        allowed = TRUE;
    ::CloseHandle(impersonation);
    return allowed != FALSE;
}

} // namespace

QString WriteProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && !info.isWritable())
        return QStringLiteral("the file is read-only");
    // A save writes a new file beside the old one and puts it in the old one's place.
    const QString folder = info.absolutePath();
    if (QFileInfo(folder).isDir() && !MayAccess(folder, FILE_ADD_FILE))
        return QStringLiteral("the folder does not allow a new file; saving needs the rights "
                              "of an administrator or of the folder's owner");
    // ReplaceFileW reads the old file and deletes it, which DELETE on the file allows, or
    // FILE_DELETE_CHILD on its folder.
    if (info.isFile() && (!MayAccess(path, FILE_GENERIC_READ) ||
                          (!MayAccess(path, DELETE) && !MayAccess(folder, FILE_DELETE_CHILD))))
        return QStringLiteral("the file may not be replaced; saving needs the rights of an "
                              "administrator or of its owner");
    return QString();
}

namespace {

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// Saves older than this that left their temporary file behind are over: they were killed.
constexpr qint64 StrayAgeMs = 60 * 1000;
// How many of the user's own leftovers a save looks at, at most.
constexpr int MaxStrayCandidates = 100;

// The process's user and the owner it gives the files it makes (for an administrator, the
// Administrators group), as SIDs.
QList<QByteArray> ProcessOwners()
{
    QList<QByteArray> owners;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return owners;
    for (const TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        (void)::GetTokenInformation(token, what, nullptr, 0, &size);
        QByteArray info(qsizetype(size), Qt::Uninitialized);
        if (size == 0 || !::GetTokenInformation(token, what, info.data(), size, &size))
            continue;
        const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
        owners.append(
            QByteArray(reinterpret_cast<const char*>(sid), qsizetype(::GetLengthSid(sid))));
    }
    ::CloseHandle(token);
    return owners;
}

bool OwnedBy(const std::wstring& file, const QList<QByteArray>& owners)
{
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = sid && std::any_of(owners.begin(), owners.end(), [&](const QByteArray& o) {
                          return ::EqualSid(sid, const_cast<char*>(o.constData())) != 0;
                      });
    ::LocalFree(descriptor);
    return same;
}

// Removes temporary files that earlier saves of this file left behind when they were killed:
// only the process's user's own, a minute old, and not open (a running save holds its own
// open without sharing, so deleting it fails).
void RemoveStrayTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const std::wstring pattern =
        Native(info.dir().filePath(TemporaryFilePrefix(path) + QLatin1Char('*')));
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const QList<QByteArray> owners = ProcessOwners();
    FILETIME nowTime;
    ::GetSystemTimeAsFileTime(&nowTime);
    const qint64 now = (qint64(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
    int candidates = 0;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::wstring file =
            Native(info.dir().filePath(QString::fromWCharArray(found.cFileName)));
        if (!OwnedBy(file, owners))
            continue;
        const qint64 written = (qint64(found.ftLastWriteTime.dwHighDateTime) << 32) |
                               found.ftLastWriteTime.dwLowDateTime;
        if (++candidates > MaxStrayCandidates)
            break;
        if ((now - written) / 10000 >= StrayAgeMs)
            (void)::DeleteFileW(file.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// What the process's user is, as SDDL text ("S-1-5-21-..."); empty where that cannot be told.
QString ProcessUserText()
{
    const QList<QByteArray> owners = ProcessOwners();
    if (owners.isEmpty())
        return QString();
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(const_cast<char*>(owners.first().constData()), &text))
        return QString();
    const QString result = QString::fromWCharArray(text);
    ::LocalFree(text);
    return result;
}

// The security descriptor a save's temporary file is made with, where there is an old file:
// its access list, and full access for the process's user, who writes the content. Made with
// what the folder passes on, the new content would be readable by whoever may read new files
// there (in C:\ProgramData, every user) until ReplaceFileW gives it the old file's descriptor,
// and for good where the save is killed before. Where the old access list cannot be read, only
// the user. Null where there is no old file, or it lets everybody in: the temporary takes what
// the folder passes on, as the new file will.
class TTemporarySecurity
{
public:
    explicit TTemporarySecurity(const std::wstring& old)
    {
        const QString user = ProcessUserText();
        if (user.isEmpty())
            return;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL dacl = nullptr;
        QString entries;
        if (::GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
            LPWSTR text = nullptr;
            const bool open = dacl == nullptr;
            if (!open &&
                ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                    descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
                // "D:" and its flags, then the entries; their order is kept.
                const QString whole = QString::fromWCharArray(text);
                const qsizetype first = whole.indexOf(QLatin1Char('('));
                if (first >= 0)
                    entries = whole.mid(first);
            }
            ::LocalFree(text);
            ::LocalFree(descriptor);
            if (open)
                return;
        }
        // Protected: nothing the folder passes on is added.
        const QString sddl = QStringLiteral("D:P(A;;FA;;;%1)%2").arg(user, entries);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1, &FDescriptor, nullptr))
            FDescriptor = nullptr;
    }
    ~TTemporarySecurity() { ::LocalFree(FDescriptor); }
    TTemporarySecurity(const TTemporarySecurity&) = delete;
    TTemporarySecurity& operator=(const TTemporarySecurity&) = delete;

    // For CreateFileW; null: what the folder passes on.
    SECURITY_ATTRIBUTES* Attributes()
    {
        if (!FDescriptor)
            return nullptr;
        FAttributes = {sizeof FAttributes, FDescriptor, FALSE};
        return &FAttributes;
    }

private:
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    SECURITY_ATTRIBUTES FAttributes = {};
};

// The new content's file beside the old one, removed again unless it took the old one's place.
class TTemporary
{
public:
    TTemporary(const QString& path) : FPath(path) {}
    ~TTemporary()
    {
        Close();
        if (!FName.empty())
            (void)::DeleteFileW(FName.c_str());
    }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    // Creates it, open to nobody else, with security (null: what the folder passes on): 0 on
    // success, else the system's error.
    DWORD Make(SECURITY_ATTRIBUTES* security)
    {
        const QFileInfo info(FPath);
        for (int tries = 0; tries < 100; ++tries) {
            const std::wstring name = Native(
                info.dir().filePath(TemporaryFilePrefix(FPath) +
                                    QString::number(QRandomGenerator::system()->generate64(), 36)));
            FHandle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            if (FHandle != INVALID_HANDLE_VALUE) {
                FName = name;
                return 0;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return ::GetLastError();
        }
        return ERROR_FILE_EXISTS;
    }
    // Writes all of data; false with the system's error when that fails.
    bool Write(QByteArrayView data)
    {
        for (qsizetype done = 0; done < data.size();) {
            const DWORD length = DWORD(qMin<qsizetype>(data.size() - done, 1 << 30));
            DWORD written = 0;
            if (!::WriteFile(FHandle, data.constData() + done, length, &written, nullptr))
                return false;
            if (written == 0) {
                ::SetLastError(ERROR_DISK_FULL);
                return false;
            }
            done += written;
        }
        return true;
    }
    bool Flush() { return ::FlushFileBuffers(FHandle) != 0; }
    void Close()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }
    const std::wstring& Name() const { return FName; }
    // Leaves it where it is: it took the old one's place, or it holds the only copy of the
    // new content.
    void Keep() { FName.clear(); }

private:
    QString FPath;
    std::wstring FName;
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

[[noreturn]] void Fail(const QString& path, DWORD error)
{
    throw TError(SaveFailureText(path, SystemReason(error)));
}

// Raised when the old file was removed but the new content could not take its place: the
// temporary file is kept, and the message says where it is.
[[noreturn]] void KeptTemporary(const QString& path, TTemporary& temporary, DWORD error)
{
    const QString kept = QString::fromStdWString(temporary.Name());
    temporary.Keep();
    throw TError(SaveFailureText(
        path,
        QStringLiteral("the old file was removed, but the new content could not take its "
                       "place (%1); it is kept in %2: rename that file to %3")
            .arg(SystemReason(error), kept, QDir::toNativeSeparators(QFileInfo(path).fileName()))));
}

// Whether the file at path holds what was read, where its stamp cannot tell (TFileStamp::Content):
// the file open by handle, which must be the one read; false when it cannot be read.
bool HoldsContent(HANDLE file, const TFileStamp& read)
{
    BY_HANDLE_FILE_INFORMATION identity;
    if (!::GetFileInformationByHandle(file, &identity) ||
        identity.dwVolumeSerialNumber != read.Device ||
        ((quint64(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow) != read.Inode)
        return false;
    TContentDigest digest;
    QByteArray block(qsizetype(1) << 20, Qt::Uninitialized);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, block.data(), DWORD(block.size()), &got, nullptr))
            return false;
        if (got == 0)
            break;
        digest.Add(QByteArrayView(block.constData(), qsizetype(got)));
    }
    return digest.Result() == *read.Content;
}

// Whether the file at path is still the one read: its stamp, and where that cannot tell, its
// content. A difference is no failure: the caller reads the newer file and saves again.
bool IsTheFileRead(const QString& path, const TFileStamp& read)
{
    if (TFileStamp::Of(path) != read)
        return false;
    if (!read.Exists || !read.Content)
        return true;
    // Shared for writing and deletion, so that the other program is not held up.
    const HANDLE file = ::CreateFileW(
        Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool same = HoldsContent(file, read);
    ::CloseHandle(file);
    // Reading takes time in which the file may have been replaced or written: the stamp is
    // looked at once more, as close to the replacement as it can be.
    return same && TFileStamp::Of(path) == read;
}

} // namespace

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

    RemoveStrayTemporaries(path);
    TTemporary temporary(path);
    std::optional<TTemporarySecurity> security;
    if (read.Exists)
        security.emplace(Native(path));
    if (const DWORD error = temporary.Make(security ? security->Attributes() : nullptr))
        Fail(path, error);
    TContentDigest written;
    content([&](QByteArrayView piece) {
        if (!temporary.Write(piece))
            Fail(path, ::GetLastError());
        written.Add(piece);
    });
    // Every write error shows by here, a full disk among them: nothing was put in place yet.
    if (!temporary.Flush())
        Fail(path, ::GetLastError());
    temporary.Close();

    const std::wstring target = Native(path);
    // Windows cannot replace a file that another program has open without sharing its
    // deletion: a reader, a virus scanner or a backup holds it for a moment. The replacement
    // is tried again for three seconds; the old file stays as it was meanwhile.
    constexpr qint64 RetryMs = 3000;
    constexpr DWORD PauseMs = 20;
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        // As late as it can be looked at: only the file that was read is replaced.
        if (!IsTheFileRead(path, read))
            return TSaveResult();
        DWORD error = 0;
        if (read.Exists) {
            // The new file takes the old one's access list, attributes and streams, and the
            // call fails when they cannot be given to it; its owner is the saving user.
            if (!::ReplaceFileW(target.c_str(), temporary.Name().c_str(), nullptr, 0, nullptr,
                                nullptr))
                error = ::GetLastError();
            // The old file is gone and the new one not yet renamed: finish the rename. Where
            // that fails too and the old file is not back, the temporary file holds the only
            // copy of the settings: it stays, and the message says where.
            if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
                if (::MoveFileExW(temporary.Name().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
                    error = 0;
                else if (const DWORD moveError = ::GetLastError(); TFileStamp::Of(path) != read)
                    KeptTemporary(path, temporary, moveError);
            }
        } else if (!::MoveFileExW(temporary.Name().c_str(), target.c_str(),
                                  MOVEFILE_WRITE_THROUGH)) {
            error = ::GetLastError();
            // Made by another program meanwhile: not replaced.
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                return TSaveResult();
        }
        if (error == 0)
            break;
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
        if (!held)
            Fail(path, error);
        if (qint64(::GetTickCount64() - start) >= RetryMs)
            throw TError(SaveFailureText(
                path, QStringLiteral("the file could not be replaced (%1): another program may "
                                     "have it open; close it and save again")
                          .arg(SystemReason(error))));
        ::Sleep(PauseMs);
    }
    temporary.Keep();
    TSaveResult result;
    result.Saved = true;
    result.Stamp = TFileStamp::Of(path);
    // Just written, so the stamp cannot tell a write in the same tick: the next save compares
    // the content.
    if (result.Stamp.Exists)
        result.Stamp.Content = written.Result();
    return result;
}
