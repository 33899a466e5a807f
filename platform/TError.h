// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <stdexcept>

// What kind of failure an error is, for a script that must tell them apart without reading
// the text; each has a name that stays (trevona-settings --json prints it).
enum class TErrorKind {
    Failed,           // any other
    NoFile,           // there is no settings file to read
    Unreadable,       // the settings file cannot be read
    NotWritable,      // the settings file cannot be written as things stand
    InvalidName,      // a family or setting name no file can hold
    InvalidValue,     // a value no file can hold
    Locked,           // the writers' lock stayed held, or cannot be used
    ChangedMeanwhile, // another program kept changing the file while it was saved
};

// The one error type of the tweaker. Its message is shown to the user as it stands.
class TError : public std::runtime_error
{
public:
    explicit TError(const QString& message, TErrorKind kind = TErrorKind::Failed);

    TErrorKind Kind() const noexcept { return FKind; }

    const QString& Message() const noexcept { return FMessage; }
    // The message as the user reads it, in the error box or on a command's error output: a
    // full stop is added when the message is not empty and its last character sorts after the
    // full stop, as letters and digits do.
    QString Text() const { return TextOf(FMessage); }
    static QString TextOf(const QString& message);
    // message as a sentence inside a longer text, which goes on after it: with a full stop
    // after any last character but a full stop, a closing parenthesis included.
    static QString SentenceOf(const QString& message);

private:
    QString FMessage;
    TErrorKind FKind;
};
