// SPDX-License-Identifier: MIT
// The lock is a mutex named after the file in the session's namespace, which lasts while a
// process holds a handle to it and goes when the last one ends; beside it an event on which the
// first tweaker waits and which a later start sets to bring it to the front.

#include "platform/TSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QWinEventNotifier>

#include <windows.h>

struct TSingleInstance::TPlatform
{
    HANDLE Mutex = nullptr;
    HANDLE Event = nullptr;
    std::unique_ptr<QWinEventNotifier> Notifier;

    ~TPlatform()
    {
        Notifier.reset();
        if (Event)
            ::CloseHandle(Event);
        if (Mutex)
            ::CloseHandle(Mutex);
    }
};

TSingleInstance::TSingleInstance(const QString& settingsFileName)
    : FPlatform(std::make_unique<TPlatform>())
{
    const QString file =
        QDir::toNativeSeparators(QFileInfo(settingsFileName).absoluteFilePath()).toLower();
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString mutexName = QStringLiteral("Local\\TrevonaTweakerWindow-") + key;
    const QString eventName = QStringLiteral("Local\\TrevonaTweakerRaise-") + key;
    // The first start makes the named object, which lasts as long as a handle to it: one that
    // exists already belongs to a running tweaker. (Owning the mutex would not tell: a thread
    // that owns a mutex owns it again.)
    FPlatform->Mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(mutexName.utf16()));
    if (!FPlatform->Mutex)
        return;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    // Auto-reset: each start that sets it brings the window to the front once.
    FPlatform->Event =
        ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(eventName.utf16()));
    if (existed) {
        FFirst = false;
        if (FPlatform->Event) {
            // The running tweaker may take the foreground from this start, which has it.
            ::AllowSetForegroundWindow(ASFW_ANY);
            ::SetEvent(FPlatform->Event);
        }
    }
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Listen(std::function<void()> raise)
{
    if (!FFirst || !FPlatform->Event)
        return;
    FPlatform->Notifier = std::make_unique<QWinEventNotifier>(FPlatform->Event);
    QObject::connect(FPlatform->Notifier.get(), &QWinEventNotifier::activated,
                     [raise = std::move(raise)] { raise(); });
}
