// SPDX-License-Identifier: MIT
#pragma once

#include "settings/read/TSettingsRead.h"

#include <QByteArray>

// Attribute defaults of attribute-list declarations, all told: the parser gives each element
// the defaults of its name, which costs as much as the element carrying them, in a few bytes.
constexpr int MaxXmlAttributeDefaults = 16;

// The general reader, for every well-formed document in any encoding the platform knows. Any
// document is read or refused in time proportional to its size: an element with more
// attributes than MaxXmlAttributes is refused before it is parsed, since the platform's parser
// compares every attribute of an element with every other; so is a document with more than
// MaxXmlAttributeDefaults attribute defaults, or an entity whose text holds markup.
// Only the settings the scope takes go into Items; Count counts every setting.
TSettingsRead ReadSettingsXml(const QByteArray& bytes, const TReadScope& scope = {});
