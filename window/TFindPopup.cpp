// SPDX-License-Identifier: MIT
#include "window/TFindPopup.h"

#include "window/TAnnouncement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

// Entries looked at per step: about 2 ms at a million settings on the machines measured, so a
// keystroke is answered at once and the rest of a long search runs between events.
constexpr int StepBudget = 20000;

// The panel is part of the window to a screen reader: exposed as a frame, Orca takes it for a
// window of its own that is not active, and ignores its focus and everything it tells.
QAccessibleInterface* PanelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TFindPopup") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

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
    : QFrame(parent), FItems(items), FSearch(items), FQuery(new QLineEdit(this)),
      FList(new QListView(this)), FRows(new QStringListModel(this)), FCount(new QLabel(this))
{
    static const bool factory = (QAccessible::installFactory(&PanelAccessible), true);
    (void)factory;
    setObjectName(QStringLiteral("fFind"));
    setAccessibleName(QStringLiteral("Find"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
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
    connect(FList, &QListView::clicked, this, [this](const QModelIndex& index) {
        SelectRow(index.row());
        Choose();
    });
    connect(qApp, &QApplication::focusChanged, this, &TFindPopup::FocusChanged);
    FQuery->installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
}

void TFindPopup::FocusChanged(QWidget* old, QWidget* now)
{
    Q_UNUSED(old);
    // Focus gone elsewhere in the window, as a click or Tab takes it: the panel has done.
    if (now && now != this && !isAncestorOf(now) && now->window() == window())
        close();
}

void TFindPopup::SelectRow(int row)
{
    // Shown by selection, not by the view's current item, which screen readers would take for
    // the focus while the user is typing.
    FRow = row;
    if (row < 0) {
        FList->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = FRows->index(row);
    FList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    FList->scrollTo(index);
}

void TFindPopup::TellCount(const QString& count, bool done)
{
    if (FCount->text() == count)
        return;
    FCount->setText(count);
    FQuery->setAccessibleDescription(count);
    // Read out once the search ends: a long one changes its count at every step, and a
    // notification for each would only be cut short by the next.
    // The line chosen comes with it: Enter takes it, so it must have been heard.
    if (done && !count.isEmpty())
        TellScreenReader(FRow < 0 ? count
                                  : QStringLiteral("%1. %2, %3 of %4")
                                        .arg(count, FRows->index(FRow).data().toString())
                                        .arg(FRow + 1)
                                        .arg(FRows->rowCount()));
}

void TFindPopup::TellScreenReader(const QString& text)
{
    // The text box keeps the focus while the user types and moves through the lines.
    TAnnouncement::Say(window(), text);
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
    const QLocale locale;
    TellCount(FQuery->text().trimmed().isEmpty() ? QString()
              : !done                            ? QStringLiteral("Searching\u2026 %1 found so far")
                            .arg(locale.toString(qulonglong(found)))
              : found == 1      ? QStringLiteral("1 setting found")
              : found > MaxRows ? QStringLiteral("First %1 of %2 settings found")
                                      .arg(MaxRows)
                                      .arg(locale.toString(qulonglong(found)))
                                : QStringLiteral("%1 settings found").arg(found),
              done);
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
    const int current = FFresh ? 0 : FRow;
    FFresh = false;
    FRows->setStringList(texts);
    SelectRow(rows > 0 ? qBound(0, current, int(rows) - 1) : -1);
}

void TFindPopup::Choose()
{
    if (FRow < 0 || std::size_t(FRow) >= FSearch.Matches().size())
        return;
    const int entry = FSearch.Matches()[std::size_t(FRow)];
    // Told before the panel closes, so that focus goes from the panel straight to where the
    // pick puts it, not first to the next control in the window (a screen reader reads each).
    Q_EMIT Chosen(entry);
    close();
}

bool TFindPopup::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the window outside the panel closes it, as outside a popup.
    if (watched == parent() && event->type() == QEvent::MouseButtonPress) {
        close();
        return false;
    }
    if (watched == FQuery && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int rows = FRows->rowCount();
        const int page =
            qMax(1, FList->viewport()->height() / qMax(1, FList->sizeHintForRow(0)) - 1);
        int next = FRow;
        switch (key->key()) {
        case Qt::Key_Down:
            next = FRow + 1;
            break;
        case Qt::Key_Up:
            next = FRow - 1;
            break;
        case Qt::Key_PageDown:
            next = FRow + page;
            break;
        case Qt::Key_PageUp:
            next = FRow - page;
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            // In the text they move the cursor, as in any text box; with Ctrl they go to the
            // first or last line.
            if (!(key->modifiers() & Qt::ControlModifier))
                return QFrame::eventFilter(watched, event);
            next = key->key() == Qt::Key_Home ? 0 : rows - 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Choose();
            return true;
        case Qt::Key_Escape:
            close();
            Q_EMIT Dismissed();
            return true;
        default:
            return QFrame::eventFilter(watched, event);
        }
        if (rows > 0) {
            SelectRow(qBound(0, next, rows - 1));
            TellScreenReader(QStringLiteral("%1, %2 of %3")
                                 .arg(FRows->index(FRow).data().toString())
                                 .arg(FRow + 1)
                                 .arg(rows));
        }
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
