// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's standard message boxes: the application title as caption, an icon for the kind
// of message and an OK button. Tests swap the function that shows them for one that records
// what would have been shown.
class TErrorBox
{
public:
    enum class TKind {
        Error,
        Warning,
        Information,
    };
    using TShowFunction = std::function<void(QWidget* parent, TKind kind, const QString& caption,
                                             const QString& text)>;

    // An error: the message with a full stop added as the user expects.
    static void Show(QWidget* parent, const QString& message);
    // A warning or a piece of information, its text as it stands.
    static void Tell(QWidget* parent, TKind kind, const QString& text);

    // The text shown for a message: a full stop is added when the message is not empty and its
    // last character sorts after the full stop, as letters and digits do.
    static QString BoxText(const QString& message);

    // Replaces how the box is shown; an empty function restores the real box.
    static void SetShowFunction(TShowFunction show);

    // An error at closing: the message, and the choice to close without saving (true) or to go
    // back to the window (false). Tests swap the function that asks, as they do for the box.
    static bool AskCloseWithoutSaving(QWidget* parent, const QString& message);
    // Edits an earlier session could not write: Restore (true) or Discard (false). Tests swap
    // the function that asks, as for the question at closing.
    static bool AskRestore(QWidget* parent, const QString& question);
    // A choice between what the user has and what another program wrote: keep (true) or the
    // other (false), the buttons named by the caller. Keeping is the default and Escape's,
    // since it loses nothing the user typed. Tests swap the function that asks, as for the
    // question at closing.
    static bool AskKeep(QWidget* parent, const QString& question, const QString& keep,
                        const QString& other);
    using TAskFunction =
        std::function<bool(QWidget* parent, const QString& caption, const QString& text)>;
    static void SetAskFunction(TAskFunction ask);

    // The caption of the box: the application title, which must not appear in the window's
    // own caption (QGuiApplication::applicationDisplayName would be appended to it).
    static QString Caption();
    static void SetCaption(const QString& caption);
};
