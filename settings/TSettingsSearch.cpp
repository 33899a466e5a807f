#include "settings/TSettingsSearch.h"

TSettingsSearch::TSettingsSearch(const TSettingsItems& items) : FItems(items) {}

void TSettingsSearch::Start(const QString& query)
{
    // What matched a complete search for a part of the query is all that can match the query;
    // the store only grows at its end, so entries added since are looked at too.
    const bool narrows = FDone && !FQuery.isEmpty() && query.contains(FQuery, Qt::CaseInsensitive);
    if (narrows) {
        const int searched = FAllEntries ? FItems.Count() : FSearchedCount;
        FCandidates = std::move(FMatches);
        for (int entry = searched; entry < FItems.Count(); ++entry)
            FCandidates.push_back(entry);
        FAllEntries = false;
    } else {
        FCandidates.clear();
        FAllEntries = true;
    }
    FSearchedCount = FItems.Count();
    FQuery = query;
    FMatches.clear();
    FNext = 0;
    FDone = query.isEmpty();
}

bool TSettingsSearch::Step(int budget)
{
    if (FDone)
        return true;
    const qsizetype end = FAllEntries ? FItems.Count() : qsizetype(FCandidates.size());
    const qsizetype stop = qMin(end, FNext + budget);
    for (; FNext < stop; ++FNext) {
        const int entry = FAllEntries ? int(FNext) : FCandidates[size_t(FNext)];
        if (Matches(entry))
            FMatches.push_back(entry);
    }
    FDone = FNext >= end;
    return FDone;
}

bool TSettingsSearch::Matches(int entry) const
{
    const TSetting& s = FItems.At(entry);
    return s.Name.contains(FQuery, Qt::CaseInsensitive) ||
           s.Family.contains(FQuery, Qt::CaseInsensitive) ||
           s.Value.contains(FQuery, Qt::CaseInsensitive);
}
