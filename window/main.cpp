// SPDX-License-Identifier: MIT
#include "window/TEndRequests.h"
#include "window/uTweakForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    int result;
    {
        QApplication application(argc, argv);
        InitApplication();
        {
            TfTweak fTweak(SettingsFilePath());
            WatchEndRequests(&fTweak, [&fTweak] { fTweak.EndSession(); });
            fTweak.show();
            result = application.exec();
        } // the window goes first: its closing write may still show an error box
    }
    return result;
}
