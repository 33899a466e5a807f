// SPDX-License-Identifier: MIT
#include "platform/TLegacyText.h"

std::optional<QString> DecodeLegacyText(const QByteArray& bytes, const QByteArray& encoding)
{
    // Qt decodes every encoding this system knows.
    Q_UNUSED(bytes);
    Q_UNUSED(encoding);
    return std::nullopt;
}
