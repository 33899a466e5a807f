#pragma once

#include <QCollator>
#include <QStringList>
#include <set>

// A set of texts compared as the user's locale compares them, ignoring case: "Video" and
// "VIDEO" are one text, and so are "Ärger" and "ärger"; in a Turkish locale "I" and "i" are not.
// Equal collation sort keys mean equal texts, so membership costs log n instead of a walk.
// The C locale has no collation rules of its own (its collator compares code units and
// ignores the case setting), so there texts are compared by Unicode case folding.
class TLocaleTextSet
{
public:
    TLocaleTextSet();
    explicit TLocaleTextSet(const QStringList& texts);

    // Adds the text; true when no equal text was held before.
    bool Insert(const QString& text);

private:
    struct TKeyLess
    {
        bool operator()(const QCollatorSortKey& a, const QCollatorSortKey& b) const
        {
            return a.compare(b) < 0;
        }
    };

    QCollator FCollator;
    bool FPlain;
    std::set<QCollatorSortKey, TKeyLess> FKeys;
    std::set<QString> FFoldedTexts;
};
