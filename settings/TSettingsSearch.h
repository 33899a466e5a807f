#pragma once

#include "settings/TSettings.h"

#include <vector>

// Finds the settings whose family, name or value holds a text, ignoring case, in store order.
// The search goes in steps of bounded work, so that a window answers each keystroke at once and
// searches on between events; a query that extends the one before searches only what matched it.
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

private:
    bool Matches(int entry) const;

    const TSettingsItems& FItems;
    QString FQuery;
    // What the search looks at: every entry, or what the query before matched.
    std::vector<int> FCandidates;
    bool FAllEntries = true;
    // How many entries the store held when the search started.
    int FSearchedCount = 0;
    qsizetype FNext = 0;
    std::vector<int> FMatches;
    bool FDone = true;
};
