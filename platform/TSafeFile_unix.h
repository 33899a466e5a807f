// SPDX-License-Identifier: MIT
#pragma once

// The steps of reading and saving the settings file on POSIX systems (TSafeFile_unix.cpp), for
// the files that hold them. Each reports a failure by throwing TSaveFailed, and a file that is
// no longer the one read by throwing TNotRead.

#include "platform/TPathWalk.h"
#include "platform/TSafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>

namespace SafeFileUnix {

struct TWritten;
class TTemporary;

[[noreturn]] void Fail(const QString& reason);
[[noreturn]] void FailWith(int error);
void CheckRead(const struct stat& st, const TFileStamp& read);
bool SameFile(const struct stat& a, const struct stat& b);
bool ReadAll(int fd, QByteArray& bytes, qint64 expected);
bool WriteAll(int fd, QByteArrayView data, qint64 offset);
TWritten WriteContent(int fd, const TContentSource& content);
void CheckContent(int fd, const TFileStamp& read);
QByteArray TemporaryPrefixOf(const QByteArray& name);
void RemoveStrayTemporaries(const TPathTarget& t);
bool GiveAttributesOf(const TPathTarget& t, int to);
TSaveResult PutInPlace(const TPathTarget& t, TTemporary& temporary, const TFileStamp& read,
                       const TWritten& written);
TSaveResult WriteInPlace(const TPathTarget& t, const QString& path, const TFileStamp& read,
                         const TContentSource& content);

} // namespace SafeFileUnix
