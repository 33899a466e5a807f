#pragma once

#include <QByteArray>
#include <QString>

// Replaces the content of the file at path with data, so that the old content stays intact
// until the new one is complete: the data goes to a temporary file beside it, which then takes
// the file's place. The file keeps its permission bits, and its owner and group where the
// process may set them; a symbolic link stays a link and its target is written. Where the
// folder allows no new file but the file itself is writable, the file is written in place,
// and put back as it was when that fails.
// Raises TError with the path and the system's reason when anything fails.
void ReplaceFileContents(const QString& path, const QByteArray& data);
