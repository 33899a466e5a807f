// SPDX-License-Identifier: MIT
#pragma once

#include "settings/quick/TQuickScanner.h"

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
    // Where a change removes a family whole: the offset of its name in the bytes; else -1.
    qsizetype DroppedFamily = -1;

    // The new file, piece by piece, from the bytes the change was made for.
    void Write(QByteArrayView bytes, const std::function<void(QByteArrayView)>& sink) const;
};

// std::nullopt when bytes are not in the form, or the store would do more than this: a match
// spelt otherwise takes the new spelling, and a name or value a save refuses is refused with
// the store's message.
std::optional<TQuickChange> SetQuickSetting(QByteArrayView bytes, const QString& family,
                                            const QString& name, const QString& value);

// Removing the setting whose family and name match, as the store removes it and a save writes
// the rest; Changed is false when there is none. std::nullopt when bytes are not in the form, the
// family or name asked for is beyond ASCII, or the setting is the file's last.
std::optional<TQuickChange> UnsetQuickSetting(QByteArrayView bytes, const QString& family,
                                              const QString& name);
