// SPDX-License-Identifier: MIT
#pragma once

#include <QProgressDialog>

// The box over the window while a save waits for another save of the file, with its Cancel
// button. Between the tries for the file the program waits in the event loop, not asleep, so
// that the window stays drawn and a screen reader, which asks the box for each of its parts in
// turn, reads the box as it shows, its text and its button (asked between sleeps, the box was
// read 3 s late and its button 5 s).
class TWaitBox : public QProgressDialog
{
    Q_OBJECT

public:
    explicit TWaitBox(QWidget* window);

    // Runs the event loop for ms milliseconds, or until Cancel is pressed; false once it was.
    bool Wait(int ms);
};
