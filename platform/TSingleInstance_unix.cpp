// SPDX-License-Identifier: MIT
// The lock is a name in Linux's abstract socket namespace, which the kernel releases when the
// socket closes, however the process ends. It is the user's number and the file's identity: the
// device and inode of the folder a save reaches and the name in it. Every process of the user
// finds it, whatever runtime folder it has (sudo, su - and pkexec give root another), and the
// same path in another mount namespace, leading to another file, names another lock. The
// first tweaker listens on the socket; a later start connects, which asks it to come to the
// front. The names are per network namespace, like the sockets themselves.

#include "platform/TPathWalk.h"
#include "platform/TSingleInstance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The socket's address: the abstract name for the user and the file at the path.
sockaddr_un AddressFor(const QString& settingsFileName, socklen_t* length)
{
    // The folder's identity as a save reaches it; where the path leads nowhere, the path as it
    // stands, which no save can reach either.
    QByteArray identity;
    const TPathTarget target = WalkPath(QFileInfo(settingsFileName).absoluteFilePath());
    struct stat folder = {};
    if (target.Folder.Valid() && ::fstat(target.Folder.Get(), &folder) == 0)
        identity = QByteArray::number(quint64(folder.st_dev)) + ':' +
                   QByteArray::number(quint64(folder.st_ino)) + '/' + target.Name;
    else
        identity = "path:" + QFile::encodeName(QFileInfo(settingsFileName).absoluteFilePath());
    const QByteArray name =
        "trevona-tweaker/" + QByteArray::number(quint64(::getuid())) + '/' +
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(32);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The leading zero byte puts the name in the abstract namespace.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return address;
}

// Whether the other end of a connected socket is a process of this user.
bool SameUser(int socket)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

} // namespace

struct TSingleInstance::TPlatform
{
    TFd Socket;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::function<void()> Raise;
};

TSingleInstance::TSingleInstance(const QString& settingsFileName)
    : FPlatform(std::make_unique<TPlatform>())
{
    socklen_t length = 0;
    const sockaddr_un address = AddressFor(settingsFileName, &length);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.Valid())
        return;
    if (::bind(socket.Get(), at, length) == 0) {
        if (::listen(socket.Get(), 8) == 0)
            FPlatform->Socket = std::move(socket);
        return;
    }
    if (errno != EADDRINUSE)
        return;
    // Another tweaker has the file: connecting asks it to come to the front. One that has bound
    // the name but does not listen yet is starting, and shows itself; one that never listens,
    // or a process of another user that took the name, leaves this start the first (two
    // windows are then possible, as without this class).
    for (int tries = 0; tries < 20; ++tries) {
        const TFd asking(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!asking.Valid())
            return;
        if (::connect(asking.Get(), at, length) == 0) {
            FFirst = !SameUser(asking.Get());
            return;
        }
        // Its queue is full: it is there, asked by others already, and busy.
        if (errno == EAGAIN) {
            FFirst = false;
            return;
        }
        if (errno != ECONNREFUSED && errno != EINTR)
            return;
        QThread::msleep(10);
    }
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Listen(std::function<void()> raise)
{
    if (!FFirst || !FPlatform->Socket.Valid())
        return;
    FPlatform->Raise = std::move(raise);
    FPlatform->Notifier =
        std::make_unique<QSocketNotifier>(FPlatform->Socket.Get(), QSocketNotifier::Read);
    QObject::connect(FPlatform->Notifier.get(), &QSocketNotifier::activated, [this] {
        bool asked = false;
        for (int client;
             (client = ::accept4(FPlatform->Socket.Get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            asked = asked || SameUser(client);
            (void)::close(client);
        }
        if (asked && FPlatform->Raise)
            FPlatform->Raise();
    });
}
