// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// What identifies one version of a file on disk: enough to notice that another program
// wrote or replaced it, without reading it again. The status-change time moves with every
// write, so a rewrite in place that keeps the size and puts the modification time back is
// still seen.
//
// Times move in ticks, though (a few milliseconds on most file systems, a second or two on
// some): a write of the same size within the tick of the one before leaves size and times as
// they were. Where the file was read within RacyNs of its last change, such a write cannot be
// ruled out from the stamp, and Content holds a digest of what was read, which a save compares
// with the file right before it replaces it.
struct TFileStamp
{
    bool Exists = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    // The digest (ContentDigest) of the content this stamp stands for, where the times alone
    // cannot tell it from a later write.
    std::optional<quint64> Content;

    // The larger of the ticks the file systems in use step their times by, with room for the
    // system's coarse clock behind it.
    static constexpr qint64 RacyNs = qint64(3) * 1000 * 1000 * 1000;

    // The regular file at path, reached the way a save would reach it; Exists is false when
    // there is none. Content is left empty: only a read of the file can fill it.
    static TFileStamp Of(const QString& path);

    // Whether a change after seenNs (the system's clock when the file was last looked at) could
    // have left this stamp as it is.
    bool IsRacy(qint64 seenNs) const
    {
        return Exists && seenNs - qMax(ModifiedNs, ChangedNs) < RacyNs;
    }

    // The same version of the file as far as the stamp tells; Content is compared by a save.
    bool operator==(const TFileStamp& other) const
    {
        return Exists == other.Exists && Device == other.Device && Inode == other.Inode &&
               Size == other.Size && ModifiedNs == other.ModifiedNs && ChangedNs == other.ChangedNs;
    }
};

// A digest of a file's content that a save compares, block by block as TContentDigest takes
// it: a 64-bit hash whose chance of matching other content is negligible for content nobody
// chose to match it. It is no defence against an adversary, who could write the file anyway.
class TContentDigest
{
public:
    // Takes the next piece of the content, of any size.
    void Add(QByteArrayView piece);
    quint64 Result();

private:
    void AddBlock(QByteArrayView block);

    QByteArray FPending;
    quint64 FDigest = 0x7265766f6e61ULL;
};

quint64 ContentDigest(QByteArrayView content);

// The system's clock now, in nanoseconds since the epoch, as file times count.
qint64 ClockNowNs();
