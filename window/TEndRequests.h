// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>

// Calls end, on the event loop and once, when the system asks the program to end: SIGTERM (as
// at shutdown or logout), SIGHUP (its terminal went away) or SIGINT on POSIX systems. Without
// it those signals end the program at once, and the closing write is never made. The session
// manager's end of session reaches the window through Qt itself. The watch lasts as long as
// context.
void WatchEndRequests(QObject* context, std::function<void()> end);
