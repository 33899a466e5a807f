// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What identifies one version of a file on disk: enough to notice that another program
// wrote or replaced it, without reading it again. The status-change time moves with every
// write, so a rewrite in place that keeps the size and puts the modification time back is
// still seen.
struct TFileStamp
{
    bool Exists = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;

    // The regular file at path, reached the way a save would reach it; Exists is false when
    // there is none.
    static TFileStamp Of(const QString& path);

    bool operator==(const TFileStamp&) const = default;
};
