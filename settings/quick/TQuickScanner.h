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
// with names the readers read as they stand (UTF-8 beyond ASCII too), no family twice and no
// setting twice in a family (as the store matches names), at least one setting in each family, and
// each value escaped as the save escapes it. Only a plain prolog may come before the root, and
// white space after it; the root may have any name. Such a file can be read, and changed, on its
// bytes: reading it gives the same settings as the readers do, and saving it unchanged writes the
// same bytes from the root's first family to its end tag.
//
// A file that differs from that form only in what the readers pass over or read alike (the
// white space between its elements: line feeds alone, tabs, other indents, none at all;
// comments and processing instructions outside values; an empty value written <Name></Name>;
// a value written otherwise than a save escapes it: other references, such as &quot;, &#233; or
// &#x41;, a raw '>' or line end) is taken as well: it reads alike, and a change writes it anew in
// the form above.

struct TQuickSetting
{
    QByteArrayView Family; // the name of the family element
    QByteArrayView Name;
    QByteArrayView Value; // as written, references and all; empty for <Name/>
    bool Saved = true;    // whether the value is escaped as a save escapes it
    qsizetype From = 0;   // where the white space before the setting starts
    qsizetype Start = 0;  // where its start tag starts
    qsizetype To = 0;     // just past its end tag
};

class TQuickVisitor
{
public:
    virtual ~TQuickVisitor() = default;
    virtual void FamilyStart(QByteArrayView /*family*/) {}
    virtual void Setting(const TQuickSetting&) {}
    // A family's end tag begins at offset at.
    virtual void FamilyEnd(QByteArrayView /*family*/, qsizetype /*at*/) {}
};

struct TQuickForm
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
std::optional<TQuickForm> ScanQuickForm(QByteArrayView bytes, bool unique, TQuickVisitor& visitor);

// Finds the last setting whose family and name match, as the store matches them, and the end
// of the last family that matches. The family and name asked for are in ASCII: names are
// compared unit by unit with the file's bytes.
class TQuickFind : public TQuickVisitor
{
public:
    TQuickFind(const QString& family, const QString& name) : FFamily(family), FName(name) {}
    void Setting(const TQuickSetting& s) override;
    void FamilyEnd(QByteArrayView family, qsizetype at) override;

    std::optional<TQuickSetting> Found;
    qsizetype FamilyEndAt = -1;

private:
    const QString FFamily;
    const QString FName;
};
