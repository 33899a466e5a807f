// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// What a skim of a markup declaration passes on its way to the end.
enum class TDeclarationPart {
    Literal,   // a quoted literal, at its opening quote
    Markup,    // a declaration inside it ("<!ENTITY", "<!ATTLIST", ...), at its '<'
    MarkupEnd, // the '>' that ends one inside the internal subset
    Reference, // a '%' or '&' outside literals: a parameter entity or a reference
};

// Skims the markup declaration whose "<!" is at from (a document type declaration, with its
// internal subset in brackets), in the code units at(i) of n, for the readers that pass over
// it and the one that checks what it declares. Quoted literals, comments and processing
// instructions are passed over whole; each part on the way is told to part(kind, position),
// which stops the skim by returning false. The position just past the closing '>'; -1 where the
// units end first or part stopped the skim.
template <class At, class Part>
qsizetype SkimMarkupDeclaration(At at, qsizetype n, qsizetype from, Part part)
{
    auto startsWith = [&](qsizetype pos, const char* text) {
        for (qsizetype k = 0; text[k]; ++k) {
            if (pos + k >= n || at(pos + k) != char32_t(text[k]))
                return false;
        }
        return true;
    };
    // Just past the first end at or after pos; -1 where there is none.
    auto past = [&](qsizetype pos, const char* end) {
        for (; pos < n; ++pos) {
            if (startsWith(pos, end))
                return pos + qsizetype(qstrlen(end));
        }
        return qsizetype(-1);
    };
    int brackets = 0;
    qsizetype i = from + 2;
    while (i < n) {
        const char32_t c = at(i);
        if (c == U'"' || c == U'\'') {
            if (!part(TDeclarationPart::Literal, i))
                return -1;
            const qsizetype quote = i;
            for (++i; i < n && at(i) != at(quote); ++i) {
            }
            if (i >= n)
                return -1;
            ++i;
        } else if (startsWith(i, "<!--") || startsWith(i, "<?")) {
            const bool comment = at(i + 1) == U'!';
            i = past(i + (comment ? 4 : 2), comment ? "-->" : "?>");
            if (i < 0)
                return -1;
        } else if (startsWith(i, "<!")) {
            if (!part(TDeclarationPart::Markup, i))
                return -1;
            i += 2;
        } else {
            if (c == U'[') {
                ++brackets;
            } else if (c == U']') {
                --brackets;
            } else if (c == U'%' || c == U'&') {
                if (!part(TDeclarationPart::Reference, i))
                    return -1;
            } else if (c == U'>') {
                if (brackets <= 0)
                    return i + 1;
                if (!part(TDeclarationPart::MarkupEnd, i))
                    return -1;
            }
            ++i;
        }
    }
    return -1;
}
