// SPDX-License-Identifier: MIT
#include "platform/TLocaleText.h"

// FCollator is declared before FPlain, so it is already constructed when its locale is read here.
TLocaleTextSet::TLocaleTextSet() : FPlain(FCollator.locale().language() == QLocale::C)
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
}

TLocaleTextSet::TLocaleTextSet(const QStringList& texts) : TLocaleTextSet()
{
    for (const QString& text : texts)
        Insert(text);
}

bool TLocaleTextSet::Insert(const QString& text)
{
    // One set fills just one of its three containers; the others stay empty.
    if (FPlain)
        return FFoldedTexts.insert(text.toCaseFolded()).second;
#ifdef Q_OS_WIN
    return FTexts.insert(text).second;
#else
    return FKeys.insert(FCollator.sortKey(text)).second;
#endif
}

bool TLocaleTextSet::Same(const QString& a, const QString& b) const
{
    // Compares by the rule Insert uses, without looking at the texts held.
    return FPlain ? a.toCaseFolded() == b.toCaseFolded() : FCollator.compare(a, b) == 0;
}
