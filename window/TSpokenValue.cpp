// SPDX-License-Identifier: MIT
#include "window/TSpokenValue.h"

#include <QLocale>

namespace {

// As much of a line as is told at once.
constexpr qsizetype SpokenLineLength = 80;

} // namespace

QString SpokenValue(const QString& value)
{
    // A line break is \n, \r or \r\n, as the box's line mark counts them.
    const qsizetype lines = value.count(QLatin1Char('\n')) + value.count(QLatin1Char('\r')) -
                            value.count(QStringLiteral("\r\n")) + 1;
    qsizetype end = 0;
    while (end < value.size() && value[end] != QLatin1Char('\n') && value[end] != QLatin1Char('\r'))
        ++end;
    QString first = value.first(end);
    const bool cut = first.size() > SpokenLineLength;
    if (cut) {
        qsizetype at = SpokenLineLength;
        if (first[at - 1].isHighSurrogate())
            --at; // a character outside the basic plane stays whole
        // Cut before the last space, where there is one, not in a word.
        const qsizetype space = first.first(at).lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            at = space;
        first = first.first(at) + QChar(0x2026);
    }
    QString size;
    if (lines > 1)
        size = QStringLiteral("The value has %1 lines").arg(QLocale().toString(lines));
    else if (cut)
        size = QStringLiteral("The value has %1 characters").arg(QLocale().toString(value.size()));
    else
        return value;
    return first.isEmpty() ? size : first + QStringLiteral(". ") + size;
}
