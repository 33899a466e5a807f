// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>
#include <memory>

// One tweaker window for each settings file and user. The first start for a file holds a lock
// that the system releases when the process ends, however it ends; a later start finds it
// held, asks the running tweaker to come to the front, and ends. The lock is the file's
// identity, the folder a save reaches and the name in it: on Linux every process of the user
// finds it, whatever its runtime folder, and the same path leading to another file (in another
// mount namespace) is another file; on Windows every spelling of the folder (a link or junction
// to it, another drive letter, short names) leads to the same lock.
class TSingleInstance
{
public:
    explicit TSingleInstance(const QString& settingsFileName);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Whether this process is the one for the file; false when another tweaker of this user
    // has it open and was asked to come to the front. Also true where no lock can be had: two
    // windows are then possible, as without this class.
    bool First() const { return FFirst; }
    // Calls raise, on the thread that runs the event loop, each time a later start asks this
    // process to come to the front. Only for the first.
    void Listen(std::function<void()> raise);

private:
    struct TPlatform;
    std::unique_ptr<TPlatform> FPlatform;
    bool FFirst = true;
};
