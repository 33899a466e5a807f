// SPDX-License-Identifier: MIT
#pragma once

#include "settings/TQuickScanner.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Setting one setting in a file of that form, as the store sets it and a save writes it: the
// bytes outside [From, To) of the root's families stay as they are, laid out anew where the
// white space between the elements differs from a save's.
struct TQuickChange
{
    TQuickForm Form;
    // Whether the file changes; a setting that already holds the value changes nothing.
    bool Changed = false;
    qsizetype From = 0;
    qsizetype To = 0;
    QByteArray Insert;

    // The new file, piece by piece, from the bytes the change was made for.
    void Write(QByteArrayView bytes, const std::function<void(QByteArrayView)>& sink) const;
};

// std::nullopt when bytes are not in the form, or the store would do more than this: a match
// spelt otherwise takes the new spelling, and a name or value a save refuses is refused with
// the store's message.
std::optional<TQuickChange> SetQuickSetting(QByteArrayView bytes, const QString& family,
                                            const QString& name, const QString& value);
