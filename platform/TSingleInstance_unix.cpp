// SPDX-License-Identifier: MIT
// The lock is a file in the user's private runtime folder, held with flock, which the kernel
// releases when the process ends; beside it a FIFO on which the first tweaker listens and into
// which a later start writes one byte to bring it to the front.

#include "platform/TPathWalk.h"
#include "platform/TSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct TSingleInstance::TPlatform
{
    int Lock = -1;
    int Fifo = -1;
    QByteArray FifoPath;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::function<void()> Raise;

    ~TPlatform()
    {
        Notifier.reset();
        // Unlinked while the lock is held, so that it never takes a newer tweaker's FIFO.
        if (Fifo >= 0) {
            (void)unlink(FifoPath.constData());
            (void)close(Fifo);
        }
        if (Lock >= 0)
            (void)close(Lock);
    }
};

TSingleInstance::TSingleInstance(const QString& settingsFileName)
    : FPlatform(std::make_unique<TPlatform>())
{
    // Qt makes the folder private to the user, or gives none.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return;
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(settingsFileName).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QByteArray base = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral("trevona-tweaker-") + QString::fromLatin1(key)));
    const QByteArray lockPath = base + ".lock";
    FPlatform->FifoPath = base + ".fifo";

    FPlatform->Lock =
        OpenAt(AT_FDCWD, lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600).Release();
    if (FPlatform->Lock < 0)
        return;
    if (flock(FPlatform->Lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return;
        // Another tweaker has the file: one byte asks it to come to the front. Where it has no
        // FIFO yet, it is still starting and will show itself.
        FFirst = false;
        const TFd fifo =
            OpenAt(AT_FDCWD, FPlatform->FifoPath.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fifo.Valid())
            (void)!write(fifo.Get(), "r", 1);
        return;
    }
    // A FIFO left by a tweaker that crashed is made anew.
    (void)unlink(FPlatform->FifoPath.constData());
    if (mkfifo(FPlatform->FifoPath.constData(), 0600) != 0)
        return;
    // Opened for reading and writing, so that it never reads as ended while no one writes.
    FPlatform->Fifo =
        OpenAt(AT_FDCWD, FPlatform->FifoPath.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW)
            .Release();
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Listen(std::function<void()> raise)
{
    if (!FFirst || FPlatform->Fifo < 0)
        return;
    FPlatform->Raise = std::move(raise);
    FPlatform->Notifier = std::make_unique<QSocketNotifier>(FPlatform->Fifo, QSocketNotifier::Read);
    QObject::connect(FPlatform->Notifier.get(), &QSocketNotifier::activated, [this] {
        char bytes[64];
        bool asked = false;
        while (read(FPlatform->Fifo, bytes, sizeof bytes) > 0)
            asked = true;
        if (asked && FPlatform->Raise)
            FPlatform->Raise();
    });
}
