// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

#include <QStringList>
#include <deque>
#include <vector>

// Finds settings as people search: the query's words, in any order, must each be found in the
// setting's line as the window lists it ("Family › Name = value", the value's line breaks and
// tabs read as spaces), ignoring letter case by full case folding, so that "GRÖSSEN" finds
// "Größenwert". Results come in store order.
//
// The search goes in steps of bounded work, so that a window answers each keystroke at once and
// searches on between events. A query that narrows the one before searches only what matched it;
// one searched a moment ago (Backspace) takes its results again without searching.
class TSettingsSearch
{
public:
    explicit TSettingsSearch(const TSettingsItems& items);

    void Start(const QString& query);
    // Looks at up to budget more entries; true when the search is complete.
    bool Step(int budget);
    bool Done() const { return FDone; }
    // The entries found so far, in store order.
    const std::vector<int>& Matches() const { return FMatches; }

    // The text as the search compares it: case folded in full, line breaks and tabs as spaces.
    static QString Folded(QStringView text);

private:
    bool Matches(int entry) const;
    void Remember();

    const TSettingsItems& FItems;
    // The query's words, folded.
    QStringList FWords;
    // What the search looks at: every entry, or a list of them.
    std::vector<int> FCandidates;
    bool FAllEntries = true;
    // How many entries the store held when the search started.
    int FSearchedCount = 0;
    qsizetype FNext = 0;
    std::vector<int> FMatches;
    bool FDone = true;

    // Searches completed a moment ago, newest last.
    struct TPast
    {
        QStringList Words;
        std::vector<int> Matches;
        int SearchedCount;
    };
    std::deque<TPast> FPast;
};
