// SPDX-License-Identifier: MIT
#include "platform/TDebugOutput.h"
#include "platform/TSingleInstance.h"
#include "window/TEndRequests.h"
#include "window/uTweakForm.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    int result;
    {
        QApplication application(argc, argv);
        InitApplication();
        // A second start for the same file brings the running window to the front: two windows
        // on one file would each save over the other's changes.
        TSingleInstance instance(SettingsFilePath());
        if (!instance.First()) {
            OutputNoticeLine(QStringLiteral("The tweaker is open already for %1; its window was "
                                            "brought to the front.")
                                 .arg(QDir::toNativeSeparators(SettingsFilePath())));
            return 0;
        }
        {
            TfTweak fTweak(SettingsFilePath());
            instance.Listen([&fTweak] { fTweak.BringToFront(); });
            WatchEndRequests(&fTweak, [&fTweak] { fTweak.EndSession(); });
            fTweak.show();
            result = application.exec();
        } // the window goes first: its closing write may still show an error box
    }
    return result;
}
