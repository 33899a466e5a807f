// SPDX-License-Identifier: MIT
// Reading the settings file on POSIX systems.

#include "platform/TSafeFile_unix.h"

#include "platform/TMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

// Whether the start of a file reads as the start of an XML document: a byte order mark or
// white space, then "<", in UTF-8 or UTF-16.
bool StartsLikeXml(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3);
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF") ||
        start.startsWith(QByteArrayView("<\0", 2)) || start.startsWith(QByteArrayView("\0<", 2)))
        return true;
    for (char c : start) {
        if (c == '<')
            return true;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return start.isEmpty();
}

// Reads until the end of the file; false with errno set when a read fails. The pages for the
// rest of the file are mapped at once only when its start reads like XML: a file of anything
// else is refused by the reader, and should not cost its whole size in memory first.
bool ReadAll(int fd, QByteArray& bytes, qint64 expected)
{
    bytes.reserve(qsizetype(expected) + 1);
    bool prefaulted = false;
    for (;;) {
        constexpr qsizetype Start = 4096;
        if (!prefaulted && bytes.size() >= qMin<qsizetype>(Start, qsizetype(expected))) {
            prefaulted = true;
            if (expected > bytes.size() &&
                StartsLikeXml(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), Start))))
                PrefaultMemory(bytes.constData() + bytes.size(), size_t(expected - bytes.size()));
        }
        // A file that grows while it is read stops at the bound, as a larger one would.
        if (bytes.size() > MaxSettingsFileBytes) {
            errno = EFBIG;
            return false;
        }
        if (bytes.size() == bytes.capacity())
            bytes.reserve(bytes.capacity() * 2);
        qsizetype room = bytes.capacity() - bytes.size();
        if (!prefaulted)
            room = qMin<qsizetype>(room, 4096 - bytes.size());
        const qsizetype start = bytes.size();
        bytes.resize(start + room);
        const ssize_t n = ::read(fd, bytes.data() + start, size_t(room));
        bytes.resize(start + qMax<ssize_t>(n, 0));
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace SafeFileUnix

using namespace SafeFileUnix;

TFileContents ReadFileContents(const QString& path)
{
    using TKind = TFileContents::TKind;
    TFileContents result;
    const TPathTarget t = WalkPath(path);
    auto found = [&result](TKind kind, const QString& error) {
        result.Kind = kind;
        result.Error = error;
        return std::move(result);
    };
    if (t.Refused)
        return found(TKind::Refused, t.Error);
    if (!t.Error.isEmpty())
        return found(TKind::NotRegular, t.Error);
    if (!t.Exists)
        return found(TKind::Missing, Reason(ENOENT));
    if (!S_ISREG(t.St.st_mode))
        return found(TKind::NotRegular, NotRegularReason(t.St.st_mode));
    // Not blocking: the file may have been swapped for a pipe or a device since it was looked at.
    const TFd fd(OpenAt(t.Folder.Get(), t.Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    // The clock as the stamp is taken, not once the file is read: a write in the tick of the
    // look leaves the stamp as it is, however long the reading takes.
    const qint64 seen = ClockNowNs();
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return found(TKind::Regular, Reason(errno));
    if (!S_ISREG(st.st_mode))
        return found(TKind::NotRegular, NotRegularReason(st.st_mode));
    result.Kind = TKind::Regular;
    // Taken before reading: a change made while the file is read then counts as a change.
    result.Stamp = StampOf(st);
    result.Error = FileSizeProblem(st.st_size);
    if (!result.Error.isEmpty())
        return result;
    // Where the system does not know holes, SEEK_HOLE finds the end of the file.
    const off_t hole = ::lseek(fd.Get(), 0, SEEK_HOLE);
    if (hole >= 0 && hole < st.st_size) {
        result.Error = QStringLiteral("it has holes of NUL bytes (a sparse file), which no "
                                      "settings file has; it is not read");
        return result;
    }
    if (hole >= 0)
        (void)::lseek(fd.Get(), 0, SEEK_SET);
    if (!ReadAll(fd.Get(), result.Bytes, st.st_size)) {
        result.Error = Reason(errno);
        result.Bytes.clear();
        return result;
    }
    if (result.Stamp.IsRacy(seen))
        result.Stamp.Content = ContentDigest(result.Bytes);
    return result;
}
