// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The settings file exactly as a save writes it, which is the form a file keeps once the
// tweaker saved it:
//
//   <root><Family>\r\n  <Name>value</Name>\r\n  <Empty/></Family>\r\n  ...</root>\r\n
//
// with ASCII names, no family twice and no setting twice in a family (as the store matches
// names), at least one setting in each family, and each value escaped as the save escapes it.
// Only a plain prolog may come before the root, and white space after it; the root may have
// any name. Such a file can be read, and changed, on its bytes: reading it gives the same
// settings as the readers do, and saving it unchanged writes the same bytes from the root's
// first family to its end tag.
//
// A file that differs from that form only in the white space between its elements (line feeds
// alone, tabs, other indents, none at all), which the readers pass over, is taken as well: it
// reads alike, and a change writes it anew in the form above.

struct TWrittenSetting
{
    QByteArrayView Family; // the name of the family element
    QByteArrayView Name;
    QByteArrayView Value; // as written, references and all; empty for <Name/>
    qsizetype From = 0;   // where the white space before the setting starts
    qsizetype Start = 0;  // where its start tag starts
    qsizetype To = 0;     // just past its end tag
};

class TWrittenVisitor
{
public:
    virtual ~TWrittenVisitor() = default;
    virtual void FamilyStart(QByteArrayView /*family*/) {}
    virtual void Setting(const TWrittenSetting&) {}
    // A family's end tag begins at offset at.
    virtual void FamilyEnd(QByteArrayView /*family*/, qsizetype /*at*/) {}
};

struct TWrittenForm
{
    // The families: the bytes between the root's tags.
    qsizetype BodyFrom = 0;
    qsizetype BodyTo = 0;
    int Count = 0; // settings
    // Whether the white space between the elements is all as a save writes it, so that the
    // bytes of the families can be kept as they stand.
    bool Exact = true;
};

// Checks that bytes are in that form, telling the visitor of every setting and family end in
// file order; std::nullopt when they are not. With unique false, a family or setting that
// appears twice is let through, for a caller that only looks settings up.
std::optional<TWrittenForm> ScanWrittenForm(QByteArrayView bytes, bool unique,
                                            TWrittenVisitor& visitor);

// Finds the last setting whose family and name match, as the store matches them, and the end
// of the last family that matches.
class TWrittenFind : public TWrittenVisitor
{
public:
    TWrittenFind(const QString& family, const QString& name) : FFamily(family), FName(name) {}
    void Setting(const TWrittenSetting& s) override;
    void FamilyEnd(QByteArrayView family, qsizetype at) override;

    std::optional<TWrittenSetting> Found;
    qsizetype FamilyEndAt = -1;

private:
    const QString FFamily;
    const QString FName;
};

// Setting one setting in a file of that form, as the store sets it and a save writes it: the
// bytes outside [From, To) of the root's families stay as they are, laid out anew where the
// white space between the elements differs from a save's.
struct TWrittenChange
{
    TWrittenForm Form;
    // Whether the file changes; a setting that already holds the value changes nothing.
    bool Changed = false;
    qsizetype From = 0;
    qsizetype To = 0;
    QByteArray Insert;

    // The new file, piece by piece, from the bytes the change was made for.
    void Write(QByteArrayView bytes, const std::function<void(QByteArrayView)>& sink) const;
};

// std::nullopt when bytes are not in the form, or the store would do more than this: a match
// spelt otherwise takes the new spelling, and a name or value a save refuses is refused with
// the store's message.
std::optional<TWrittenChange> SetWrittenSetting(QByteArrayView bytes, const QString& family,
                                                const QString& name, const QString& value);
