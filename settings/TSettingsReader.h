#pragma once

#include "settings/TSettings.h"

#include <QIODevice>

// Reading the settings file: the first element is the root, each element under it a family,
// each element under a family a setting whose value is all the text inside it. Settings go
// into items through Set, so a repeated setting updates the first; count is the number of
// settings read. A document that is not well-formed is an error: items may then hold part of it.

// A scanner for the plain form that settings files take (UTF-8, names in ASCII, no
// attributes, comments, processing instructions or CDATA, no raw carriage return in a value),
// far faster than a general parser. NotHandled means the file left that form, or is not
// well-formed; the general reader must then read it from the start.
enum class TFastRead { Done, NotHandled };
TFastRead ReadSettingsFast(QIODevice& device, TSettingsItems& items, int& count);

// The general reader, for every well-formed document. False with a reason that names the line
// and column when the document is not well-formed.
bool ReadSettingsXml(QIODevice& device, TSettingsItems& items, int& count, QString& error);
