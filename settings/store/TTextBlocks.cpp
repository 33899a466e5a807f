// SPDX-License-Identifier: MIT
#include "settings/store/TTextBlocks.h"

#include "settings/store/TTextHash.h"

// Cuts texts one after another from a shared block and starts a new block when the rest is too
// short; three bytes take four characters, with the '\0'. TTextCache calls this only for bytes its
// slot does not hold.
QString TTextBlocks::Latin1(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const qsizetype need = bytes.size() + 1;
    if (FFree < need) {
        FBlock = QString(qMax(need, FBlockChars), Qt::Uninitialized);
        FNext = reinterpret_cast<char16_t*>(FBlock.data());
        FFree = FBlock.size();
    }
    char16_t* text = FNext;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = uchar(bytes[i]);
    text[bytes.size()] = u'\0';
    FNext += need;
    FFree -= need;
    QString::DataPointer& block = FBlock.data_ptr();
    // The data pointer built below takes over a reference without adding one, so it is counted
    // here.
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), text, bytes.size()));
}

uint32_t TTextCache::Slot(QByteArrayView bytes) const
{
    return uint32_t(TextHash::Bytes(bytes)) & FMask;
}

QString TTextCache::Text(QByteArrayView bytes)
{
    return Text(bytes, [this](QByteArrayView b) { return FBlocks.Latin1(b); });
}
