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
    // A regular file is at the path, or a link the tweaker will not follow.
    bool Exists = false;
    // Nothing at all is at the path.
    bool Missing = false;
    QByteArray Bytes;
    // Why the file could not be read; empty when it was.
    QString Error;
    // The file as it was read.
    TFileStamp Stamp;
};

// The whole content of the file at path.
TFileContents ReadFileContents(const QString& path);

// Replaces the content of the file at path with data, so that the old content stays intact
// until the new one is complete: the data goes to a temporary file beside it, which then takes
// the file's place, and the folder is synced so that the new name survives a power loss. The
// file keeps its permission bits, extended attributes and access control lists, and its owner
// and group where the process may set them; a link stays a link and its target is written.
// Where the folder allows no new file but the file itself is writable, the file is written in
// place, after a synced copy of the old content was put in a private temporary folder.
// Raises TError with the path and the reason when anything fails.
//
// The content comes from a source that hands it over piece by piece to the sink it is given,
// so that a large file is written without being built in memory first.
using TContentSink = std::function<void(QByteArrayView)>;
using TContentSource = std::function<void(const TContentSink&)>;
void ReplaceFileContents(const QString& path, const TContentSource& content);
void ReplaceFileContents(const QString& path, const QByteArray& data);

// The prefix of the temporary files a save leaves beside the file at path while it writes.
// A save removes those that no running save holds.
QString TemporaryFilePrefix(const QString& path);
