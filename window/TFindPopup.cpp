#include "window/TFindPopup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

// Entries looked at per step: about 2 ms at a million settings on the machines measured, so a
// keystroke is answered at once and the rest of a long search runs between events.
constexpr int StepBudget = 20000;

QString RowText(const TSetting& s)
{
    // One line, not too long: the value's line breaks and tabs show as spaces.
    QString value = s.Value.left(120);
    value.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (s.Value.size() > 120)
        value += QChar(0x2026);
    return s.Family + QStringLiteral(" \u203A ") + s.Name + QStringLiteral(" = ") + value;
}

} // namespace

TFindPopup::TFindPopup(const TSettingsItems& items, QWidget* parent)
    : QFrame(parent, Qt::Popup), FItems(items), FSearch(items), FQuery(new QLineEdit(this)),
      FList(new QListView(this)), FRows(new QStringListModel(this)), FCount(new QLabel(this))
{
    setObjectName(QStringLiteral("fFind"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    FQuery->setObjectName(QStringLiteral("edFind"));
    FQuery->setPlaceholderText(QStringLiteral("Find a setting by family, name or value"));
    FQuery->setAccessibleName(QStringLiteral("Find a setting"));
    FList->setObjectName(QStringLiteral("lvFound"));
    FList->setAccessibleName(QStringLiteral("Settings found"));
    FList->setModel(FRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setUniformItemSizes(true);
    FList->setFocusPolicy(Qt::NoFocus);
    FCount->setObjectName(QStringLiteral("lbFound"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FQuery);
    layout->addWidget(FCount);
    layout->addWidget(FList);

    FSearchOn.setSingleShot(true);
    FSearchOn.setInterval(0);
    connect(&FSearchOn, &QTimer::timeout, this, &TFindPopup::SearchOn);
    connect(FQuery, &QLineEdit::textChanged, this, &TFindPopup::Search);
    connect(FList, &QListView::clicked, this, &TFindPopup::Choose);
    FQuery->installEventFilter(this);
}

void TFindPopup::Search()
{
    FSearch.Start(FQuery->text());
    FFresh = true;
    SearchOn();
}

void TFindPopup::SearchOn()
{
    const bool done = FSearch.Step(StepBudget);
    const std::size_t found = FSearch.Matches().size();
    // Rows are added while fewer than MaxRows show, so the row the user is on stays put.
    if (FFresh || qMin<std::size_t>(found, MaxRows) != std::size_t(FRows->rowCount()))
        ShowMatches();
    FCount->setText(FQuery->text().isEmpty() ? QString()
                    : done                   ? (found == 1 ? QStringLiteral("1 setting found")
                                                           : QStringLiteral("%1 settings found").arg(found))
                           : QStringLiteral("Searching… %1 found so far").arg(found));
    if (!done)
        FSearchOn.start();
}

void TFindPopup::ShowMatches()
{
    const std::vector<int>& matches = FSearch.Matches();
    const qsizetype rows = qMin<qsizetype>(qsizetype(matches.size()), MaxRows);
    QStringList texts;
    texts.reserve(rows);
    for (qsizetype i = 0; i < rows; ++i)
        texts.append(RowText(FItems.At(matches[size_t(i)])));
    const int current = FFresh ? 0 : FList->currentIndex().row();
    FFresh = false;
    FRows->setStringList(texts);
    if (rows > 0)
        FList->setCurrentIndex(FRows->index(qBound(0, current, int(rows) - 1)));
}

void TFindPopup::Choose()
{
    const int row = FList->currentIndex().row();
    if (row < 0 || std::size_t(row) >= FSearch.Matches().size())
        return;
    const int entry = FSearch.Matches()[std::size_t(row)];
    close();
    Q_EMIT Chosen(entry);
}

bool TFindPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FQuery && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int rows = FRows->rowCount();
        const int row = FList->currentIndex().row();
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (rows > 0) {
                const int next =
                    key->key() == Qt::Key_Down ? qMin(row + 1, rows - 1) : qMax(row - 1, 0);
                FList->setCurrentIndex(FRows->index(next));
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Choose();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}
