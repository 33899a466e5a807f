// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TFileStamp.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Reading and replacing the settings file without letting anybody else choose what is read or
// written. A symbolic link at the path is followed only when it belongs to the process's user
// or to root: a link made by someone else who can write in the folder would otherwise let that
// person have a privileged tweaker read or overwrite any file. Only regular files are read or
// replaced; a folder, device or pipe is never opened in a way that can block.

struct TFileContents
{
    // What is at the path.
    enum class TKind {
        Regular,    // a regular file: Bytes holds it, unless Error says why it could not be read
        Refused,    // a link or step the tweaker will not follow: Error says which
        NotRegular, // a folder, device or pipe, a link to nothing, or no folder: Error says which
        Missing,    // nothing, in a folder that exists
    };
    TKind Kind = TKind::Missing;
    QByteArray Bytes;
    // Why the file could not be read; empty when it was.
    QString Error;
    // The file as it was read.
    TFileStamp Stamp;
};

// The whole content of the file at path. A file larger than MaxSettingsFileBytes, or one with a
// hole (a sparse file, whose holes read as NUL bytes, which no XML file holds), is refused at
// once, before any of it is read.
TFileContents ReadFileContents(const QString& path);

// The largest file read as a settings file: a million settings take about 30 MB, and the
// store about twice the file.
constexpr qint64 MaxSettingsFileBytes = qint64(512) << 20;

// Why a file of size bytes is not read; empty when it may be.
QString FileSizeProblem(qint64 size);

// Replaces the content of the file at path with data, so that the old content stays intact
// until the new one is complete: the data goes to a temporary file beside it, which then takes
// the file's place, and the folder is synced so that the new name survives a power loss. The
// new file carries exactly the old one's owner, group, permission bits, extended attributes and
// access control lists, nothing the folder passes on; a link stays a link and its target is
// written. Where the folder allows no new file, or the process may not give a new file the old
// one's owner, the file is written in place, after a synced copy of the old content was put in
// a private temporary folder, whose path is printed. A file its owner made read-only is never
// written. Raises TError with the path and the reason when anything fails before the new
// content is in place.
//
// read is the stamp of the file whose content the caller read (Exists false: there was none).
// Only that file is ever replaced: it is compared with the file at the path when the save
// starts, and again as late as possible, right before the rename or the write in place. When
// another program wrote or replaced the file meanwhile, nothing is written and the result says
// so; the caller reads the newer file and saves again.
//
// The content comes from a source that hands it over piece by piece to the sink it is given,
// so that a large file is written without being built in memory first. The source may be asked
// twice, when a save falls back to writing in place.
using TContentSink = std::function<void(QByteArrayView)>;
using TContentSource = std::function<void(const TContentSink&)>;
struct TSaveResult
{
    // False when the file at the path was not the one read: nothing was written.
    bool Saved = false;
    // The file written, taken from the file itself, not by looking the path up again. Exists is
    // false when even that failed after the new content took the old one's place.
    TFileStamp Stamp;
    // Set when the new content is in place but a step after it failed (the folder's sync): the
    // save happened, and this says what it may not survive.
    QString Warning;
};
TSaveResult ReplaceFileContents(const QString& path, const TFileStamp& read,
                                const TContentSource& content);
TSaveResult ReplaceFileContents(const QString& path, const TFileStamp& read,
                                const QByteArray& data);

// Why a save could not replace the file at path as things stand: it is read-only, only its
// owner may write it, it is immutable or on a read-only file system; or, where there is no
// file, its folder allows no new one. Empty when a save may write it, or when the path cannot
// be used at all (the save says why).
QString WriteProblem(const QString& path);

// The message of a save of the file at path that failed for reason.
QString SaveFailureText(const QString& path, const QString& reason);

// The prefix of the temporary files a save leaves beside the file at path while it writes.
// A save removes those that earlier saves by the same user left behind when they were killed.
QString TemporaryFilePrefix(const QString& path);
