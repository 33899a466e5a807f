#pragma once

#include <QString>

// What identifies one version of a file on disk: enough to notice that another program
// wrote or replaced it, without reading it again.
struct TFileStamp
{
    bool Exists = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;

    static TFileStamp Of(const QString& path);

    bool operator==(const TFileStamp&) const = default;
};
