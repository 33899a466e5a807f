// SPDX-License-Identifier: MIT
#include "platform/TError.h"

// The base class holds the text as UTF-8 for what().
TError::TError(const QString& message, TErrorKind kind)
    : std::runtime_error(message.toStdString()), FMessage(message), FKind(kind)
{
}

QString TError::TextOf(const QString& message)
{
    // The empty check must come first, as back() needs a character; "(see log)" stays unchanged
    // because ')' is U+0029, below U+002E.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString TError::SentenceOf(const QString& message)
{
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}
