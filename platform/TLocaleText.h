// SPDX-License-Identifier: MIT
#pragma once

#include <QCollator>
#include <QStringList>
#include <set>

// A set of texts compared as the user's locale compares them, ignoring case: "Video" and
// "VIDEO" are one text, and so are "Ärger" and "ärger"; in a Turkish locale "I" and "i" are not.
// Equal collation sort keys mean equal texts, so membership costs log n instead of a walk. On
// Windows, Qt 6.4's sort keys are wrong (it reads twice the bytes the system's key has), so there
// the collator's own comparison orders the set.
// The C locale has no collation rules of its own (its collator compares code units and
// ignores the case setting), so there texts are compared by Unicode case folding.
class TLocaleTextSet
{
public:
    TLocaleTextSet();
    explicit TLocaleTextSet(const QStringList& texts);
    // The set's order points at its own collator.
    TLocaleTextSet(const TLocaleTextSet&) = delete;
    TLocaleTextSet& operator=(const TLocaleTextSet&) = delete;

    // Adds the text; true when no equal text was held before.
    bool Insert(const QString& text);
    // Whether the set holds a and b as one text.
    bool Same(const QString& a, const QString& b) const;

private:
    struct TKeyLess
    {
        bool operator()(const QCollatorSortKey& a, const QCollatorSortKey& b) const
        {
            return a.compare(b) < 0;
        }
    };

    struct TCompareLess
    {
        const QCollator* Collator;
        bool operator()(const QString& a, const QString& b) const
        {
            return Collator->compare(a, b) < 0;
        }
    };

    QCollator FCollator;
    bool FPlain;
    std::set<QCollatorSortKey, TKeyLess> FKeys;
    std::set<QString, TCompareLess> FTexts{TCompareLess{&FCollator}};
    std::set<QString> FFoldedTexts;
};
