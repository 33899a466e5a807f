// SPDX-License-Identifier: MIT
#include "command/TUnifiedDiff.h"

#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

enum class TOp : char { Same, Removed, Added };

constexpr qsizetype Context = 3;
// Past this many changed lines the shortest edit is not looked for (its cost grows with their
// square): the lines between the first and the last difference are then given as removed and
// added, as a file rewritten from end to end is.
constexpr int MaxEdits = 1000;

// The shortest edit from a[0, n) to b[0, m), by Myers' O(ND) walk; none past MaxEdits.
std::optional<std::vector<TOp>> ShortestEdit(const QByteArrayView* a, qsizetype n,
                                             const QByteArrayView* b, qsizetype m)
{
    const int offset = MaxEdits + 1;
    std::vector<qsizetype> v(size_t(2 * MaxEdits + 3), 0);
    std::vector<std::vector<qsizetype>> trace;
    for (int d = 0; d <= MaxEdits; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            qsizetype x =
                (k == -d || (k != d && v[size_t(k - 1 + offset)] < v[size_t(k + 1 + offset)]))
                    ? v[size_t(k + 1 + offset)]
                    : v[size_t(k - 1 + offset)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(k + offset)] = x;
            if (x < n || y < m)
                continue;
            // Back from the end, each round's step taken back.
            std::vector<TOp> ops;
            for (int e = d; e >= 0; --e) {
                const std::vector<qsizetype>& before = trace[size_t(e)];
                const qsizetype kk = x - y;
                const qsizetype previousK =
                    (kk == -e ||
                     (kk != e && before[size_t(kk - 1 + offset)] < before[size_t(kk + 1 + offset)]))
                        ? kk + 1
                        : kk - 1;
                const qsizetype previousX = e == 0 ? 0 : before[size_t(previousK + offset)];
                const qsizetype previousY = e == 0 ? 0 : previousX - previousK;
                while (x > previousX && y > previousY) {
                    ops.push_back(TOp::Same);
                    --x;
                    --y;
                }
                if (e > 0)
                    ops.push_back(x == previousX ? TOp::Added : TOp::Removed);
                x = previousX;
                y = previousY;
            }
            std::reverse(ops.begin(), ops.end());
            return ops;
        }
    }
    return std::nullopt;
}

// The lines of a text, as views of it: a copy of each line took three times the text.
std::vector<QByteArrayView> LinesOf(const QByteArray& text)
{
    std::vector<QByteArrayView> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            break;
        lines.emplace_back(text.constData() + from, end - from);
        from = end + 1;
    }
    // The last line, unless the text ends with a line break.
    if (from < text.size())
        lines.emplace_back(text.constData() + from, text.size() - from);
    return lines;
}

// Gathers whole lines into pieces of about PieceSize bytes for the writer.
class TPieces
{
public:
    explicit TPieces(const std::function<void(QByteArrayView)>& write) : FWrite(write) {}

    void Line(char mark, QByteArrayView text)
    {
        FPiece += mark;
        FPiece += text;
        FPiece += '\n';
        if (FPiece.size() >= PieceSize)
            Flush();
    }
    void Append(QByteArrayView text) { FPiece += text; }
    void Flush()
    {
        if (!FPiece.isEmpty())
            FWrite(FPiece);
        FPiece.clear();
    }

private:
    static constexpr qsizetype PieceSize = 256 * 1024;
    const std::function<void(QByteArrayView)>& FWrite;
    QByteArray FPiece;
};

QByteArray Range(qsizetype start, qsizetype count)
{
    // An empty range names the line before it, and a range of one line its line alone, as
    // diff -u writes them.
    if (count == 0)
        return QByteArray::number(start) + ",0";
    if (count == 1)
        return QByteArray::number(start + 1);
    return QByteArray::number(start + 1) + ',' + QByteArray::number(count);
}

} // namespace

void UnifiedDiff(const QString& path, const QByteArray& before, const QByteArray& after,
                 const std::function<void(QByteArrayView)>& write)
{
    if (before == after)
        return;
    const std::vector<QByteArrayView> a = LinesOf(before);
    const std::vector<QByteArrayView> b = LinesOf(after);
    const qsizetype aSize = qsizetype(a.size());
    const qsizetype bSize = qsizetype(b.size());
    // What both share at the start and the end costs nothing to find.
    qsizetype head = 0;
    while (head < aSize && head < bSize && a[size_t(head)] == b[size_t(head)])
        ++head;
    qsizetype tail = 0;
    while (tail < aSize - head && tail < bSize - head &&
           a[size_t(aSize - 1 - tail)] == b[size_t(bSize - 1 - tail)])
        ++tail;
    std::vector<TOp> ops(size_t(head), TOp::Same);
    const qsizetype n = aSize - head - tail;
    const qsizetype m = bSize - head - tail;
    if (const auto middle = ShortestEdit(a.data() + head, n, b.data() + head, m)) {
        ops.insert(ops.end(), middle->begin(), middle->end());
    } else {
        ops.insert(ops.end(), size_t(n), TOp::Removed);
        ops.insert(ops.end(), size_t(m), TOp::Added);
    }
    ops.insert(ops.end(), size_t(tail), TOp::Same);

    TPieces out(write);
    out.Append("--- " + QFile::encodeName(path) + "\n+++ " + QFile::encodeName(path) + "\n");
    const bool aEnds = before.isEmpty() || before.endsWith('\n');
    const bool bEnds = after.isEmpty() || after.endsWith('\n');
    auto line = [&](char mark, QByteArrayView text, bool last, bool ends) {
        out.Line(mark, text);
        if (last && !ends)
            out.Append("\\ No newline at end of file\n");
    };
    // Hunks: each changed op with the context around it; hunks closer than twice the context
    // are one.
    size_t i = 0;
    while (i < ops.size()) {
        while (i < ops.size() && ops[i] == TOp::Same)
            ++i;
        if (i == ops.size())
            break;
        size_t end = i;
        for (size_t j = i; j < ops.size(); ++j) {
            if (ops[j] != TOp::Same)
                end = j + 1;
            else if (j - end >= size_t(2 * Context))
                break;
        }
        const size_t from = i > size_t(Context) ? i - size_t(Context) : 0;
        const size_t to = std::min(ops.size(), end + size_t(Context));
        // Where the hunk starts in each text, and how many of its lines each has.
        qsizetype aLine = 0, bLine = 0;
        for (size_t j = 0; j < from; ++j) {
            aLine += ops[j] != TOp::Added;
            bLine += ops[j] != TOp::Removed;
        }
        qsizetype aCount = 0, bCount = 0;
        for (size_t j = from; j < to; ++j) {
            aCount += ops[j] != TOp::Added;
            bCount += ops[j] != TOp::Removed;
        }
        out.Append("@@ -" + Range(aLine, aCount) + " +" + Range(bLine, bCount) + " @@\n");
        qsizetype x = aLine, y = bLine;
        for (size_t j = from; j < to; ++j) {
            switch (ops[j]) {
            case TOp::Same:
                line(' ', a[size_t(x)], x == aSize - 1, aEnds && bEnds);
                ++x;
                ++y;
                break;
            case TOp::Removed:
                line('-', a[size_t(x)], x == aSize - 1, aEnds);
                ++x;
                break;
            case TOp::Added:
                line('+', b[size_t(y)], y == bSize - 1, bEnds);
                ++y;
                break;
            }
        }
        i = to;
    }
    out.Flush();
}
