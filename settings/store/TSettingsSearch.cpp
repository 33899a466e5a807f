// SPDX-License-Identifier: MIT
#include "settings/store/TSettingsSearch.h"
#include "settings/store/TTextHash.h"

namespace {

// Searches kept for Backspace: typing a word and taking it back letter by letter.
constexpr size_t PastSearches = 12;

using TextHash::IsAscii;

// Whether every word of before is part of some word of after: then whatever matches after
// matches before.
bool Narrows(const QStringList& after, const QStringList& before)
{
    for (const QString& old : before) {
        bool held = false;
        for (const QString& word : after)
            held = held || word.contains(old);
        if (!held)
            return false;
    }
    return true;
}

// The separators of a listed line: a word holding one is looked for in the whole line.
bool HoldsSeparator(const QString& word)
{
    return word.contains(QChar(0x203A)) || word.contains(QLatin1Char('='));
}

} // namespace

TSettingsSearch::TSettingsSearch(const TSettingsItems& items) : FItems(items) {}

QString TSettingsSearch::Folded(QStringView text)
{
    // Qt folds one character to one; the full folds that write one letter as two are added:
    // the sharp s and the Latin ligatures. Dotted and dotless i match each other whatever the
    // language (Turkish İ, ı and I, i), and a combining dot above is left out, as search
    // fields do.
    QString folded = text.toString().toCaseFolded();
    if (IsAscii(folded))
        return folded.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
    static const struct
    {
        char16_t From;
        const char* To;
    } FullFolds[] = {{0x00DF, "ss"},  {0x1E9E, "ss"}, {0xFB00, "ff"},
                     {0xFB01, "fi"},  {0xFB02, "fl"}, {0xFB03, "ffi"},
                     {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"}};
    QString out;
    out.reserve(folded.size());
    for (QChar c : folded) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t') {
            out.append(QLatin1Char(' '));
            continue;
        }
        if (u == 0x0307)
            continue;
        if (u == 0x0130 || u == 0x0131) {
            out.append(QLatin1Char('i'));
            continue;
        }
        bool replaced = false;
        for (const auto& fold : FullFolds)
            if (fold.From == u) {
                out.append(QLatin1String(fold.To));
                replaced = true;
            }
        if (!replaced)
            out.append(c);
    }
    return out;
}

void TSettingsSearch::Start(const QString& query)
{
    const QStringList words = Folded(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int count = FItems.Count();
    std::vector<int> before = std::move(FMatches);
    FMatches.clear();
    FCandidates.clear();
    FAllEntries = true;

    // The same words searched a moment ago: their results stand, and only entries added since
    // are looked at. The store only grows at its end.
    auto past = std::find_if(FPast.rbegin(), FPast.rend(),
                             [&](const TPast& p) { return p.Words == words; });
    if (!words.isEmpty() && past != FPast.rend()) {
        FMatches = past->Matches;
        for (int entry = past->SearchedCount; entry < count; ++entry)
            FCandidates.push_back(entry);
        FAllEntries = false;
    } else if (!words.isEmpty() && FDone && !FWords.isEmpty() && Narrows(words, FWords)) {
        // What matched a complete search for a wider query is all that can match this one.
        const int searched = FSearchedCount;
        FCandidates = std::move(before);
        for (int entry = searched; entry < count; ++entry)
            FCandidates.push_back(entry);
        FAllEntries = false;
    }
    FWords = words;
    FSearchedCount = count;
    FNext = 0;
    FDone = words.isEmpty();
    if (!FDone && !FAllEntries && FCandidates.empty()) {
        FDone = true;
        Remember();
    }
}

bool TSettingsSearch::Step(int budget)
{
    if (FDone)
        return true;
    const qsizetype end = FAllEntries ? FSearchedCount : qsizetype(FCandidates.size());
    const qsizetype stop = qMin(end, FNext + budget);
    for (; FNext < stop; ++FNext) {
        const int entry = FAllEntries ? int(FNext) : FCandidates[size_t(FNext)];
        if (Matches(entry))
            FMatches.push_back(entry);
    }
    FDone = FNext >= end;
    if (FDone)
        Remember();
    return FDone;
}

void TSettingsSearch::Remember()
{
    FPast.erase(std::remove_if(FPast.begin(), FPast.end(),
                               [&](const TPast& p) { return p.Words == FWords; }),
                FPast.end());
    FPast.push_back({FWords, FMatches, FSearchedCount});
    if (FPast.size() > PastSearches)
        FPast.pop_front();
}

bool TSettingsSearch::Matches(int entry) const
{
    const QString& family = FItems.FamilyOf(entry);
    const QString& name = FItems.NameOf(entry);
    const QString& value = FItems.ValueOf(entry);
    // Parts in ASCII are compared as they stand, ignoring case, which for ASCII is the full
    // fold; only a part beyond ASCII is folded first. A word holds no space, so the value's
    // line breaks need no care.
    auto holds = [](const QString& part, const QString& word) {
        return IsAscii(part) ? part.contains(word, Qt::CaseInsensitive)
                             : Folded(part).contains(word);
    };
    for (const QString& word : FWords) {
        if (HoldsSeparator(word)) {
            const QString line =
                family + QStringLiteral(" \u203A ") + name + QStringLiteral(" = ") + value;
            if (!Folded(line).contains(word))
                return false;
            continue;
        }
        if (!holds(family, word) && !holds(name, word) && !holds(value, word))
            return false;
    }
    return true;
}
