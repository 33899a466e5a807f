// SPDX-License-Identifier: MIT
// The window's handlers run through TfTweak::Run, which every part of the window shares.
#pragma once

#include "window/uTweakForm.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TWriteLock.h"
#include "window/TErrorBox.h"

#include <exception>

template <class Handler> void TfTweak::Run(Handler handler)
{
    QString error;
    try {
        handler();
    } catch (const TSaveCancelled&) {
        // The user stopped the wait: no failure, and nothing is lost.
        if (!FEnding)
            TErrorBox::Tell(this, TErrorBox::TKind::Information,
                            QStringLiteral("Not saved; your changes are kept."));
        return;
    } catch (const TError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (error.isEmpty())
        return;
    // At the end of the session nobody may be there to read a box.
    if (FEnding)
        OutputNoticeLine(error);
    else
        TErrorBox::Show(isVisible() ? this : nullptr, error);
}
