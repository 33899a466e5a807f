// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>
#include <bit>
#include <cstdint>
#include <memory>

// Texts made from the file share large blocks instead of taking an allocation each: a text is a
// view of its block that holds a reference to it, as QString's data pointer allows (Qt's own
// remove() leaves such views), and ends in a '\0' like every QString. A block lives as long as
// one of its texts; changing a text detaches it as usual. A million setting names then cost 15
// MB less, and as many allocations fewer.
class TTextBlocks
{
public:
    // Every text comes from a file of fileSize bytes, and with its '\0' takes no more characters
    // than the bytes it was read from: a small file takes a block no larger than itself.
    explicit TTextBlocks(qsizetype fileSize)
        : FBlockChars(qBound<qsizetype>(64, fileSize, BlockChars))
    {
    }

    // The bytes, Latin-1, as a text in the current block.
    QString Latin1(QByteArrayView bytes);

private:
    static constexpr qsizetype BlockChars = 32 * 1024;
    const qsizetype FBlockChars;
    QString FBlock;
    char16_t* FNext = nullptr;
    qsizetype FFree = 0;
};

// Remembers the texts made from recent byte strings, so that names and values that repeat
// through a file (Enabled, Port, True, 0...) share one QString. A fixed table replaced on
// collision: it costs no memory per distinct text. Its size, a power of two, follows the number
// of texts up to a limit: a small file's read need not clear a table for a large one.
class TTextCache
{
public:
    TTextCache(TTextBlocks& blocks, qsizetype texts, int maxSlots)
        : FBlocks(blocks),
          FMask(uint32_t(std::bit_ceil(size_t(qBound<qsizetype>(16, texts, qsizetype(maxSlots))))) -
                1),
          FSlots(std::make_unique<TSlot[]>(FMask + 1))
    {
    }

    // The text of the bytes, shared with the last bytes alike that took the same slot.
    QString Text(QByteArrayView bytes);
    // Forgets the bytes the texts were made from, which must not be read again: the reader
    // gives them back to the system. A look at them would map their pages anew.
    void Forget()
    {
        for (uint32_t i = 0; i <= FMask; ++i)
            FSlots[i].Bytes = QByteArrayView();
    }
    // The same where make(bytes) gives the text, which must depend on the bytes alone.
    template <class Make> QString Text(QByteArrayView bytes, Make make)
    {
        TSlot& slot = FSlots[Slot(bytes)];
        if (slot.Bytes != bytes) {
            slot.Bytes = bytes;
            slot.Text = make(bytes);
        }
        return slot.Text;
    }

private:
    uint32_t Slot(QByteArrayView bytes) const;
    struct TSlot
    {
        QByteArrayView Bytes;
        QString Text;
    };
    TTextBlocks& FBlocks;
    const uint32_t FMask;
    std::unique_ptr<TSlot[]> FSlots;
};
