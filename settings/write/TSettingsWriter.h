// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

#include <QByteArrayView>
#include <functional>

// Takes the file's bytes piece by piece, in order (a save's content sink is one).
using TPieceSink = std::function<void(QByteArrayView)>;

// Writes the settings as the settings file holds them, in pieces of bounded size: each family
// an element under the root, named as its first entry spells it, holding its settings in store
// order, one a line; an empty value is written <Name/>. The entries must have been checked as
// a save checks them.
void WriteSettings(const TSettingsItems& items, const TPieceSink& sink);
