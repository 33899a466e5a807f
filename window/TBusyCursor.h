// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

// The busy cursor over the program's windows for as long as it lives: loading or saving a file
// of a million settings takes a second or more. The window system shows it at once, without
// waiting for the event loop.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
