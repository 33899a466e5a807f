// SPDX-License-Identifier: MIT
// What another program did to the file while the window had it open: the questions a save asks
// before it writes over a setting both changed, and the bar that tells what the save took in.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "window/TAnnouncement.h"
#include "window/TErrorBox.h"
#include "window/TFindPopup.h"
#include "window/TWaitBox.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

// A value as a box names it: quoted, on one line of a readable length, its size told when cut.
QString Quoted(const QString& value)
{
    constexpr qsizetype Shown = 60;
    if (value.isEmpty())
        return QStringLiteral("(empty)");
    const qsizetype lineEnd = value.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const bool oneLine = lineEnd < 0;
    QString shown = value.first(qMin(oneLine ? value.size() : lineEnd, Shown));
    if (shown.size() == Shown && shown.back().isHighSurrogate())
        shown.chop(1);
    if (oneLine && shown.size() == value.size())
        return QStringLiteral("\u201C%1\u201D").arg(value);
    return QStringLiteral("\u201C%1\u2026\u201D (%2 characters)")
        .arg(shown, QLocale().toString(value.size()));
}

QString SettingOf(const QString& family, const QString& name)
{
    return family + QStringLiteral(" \u203A ") + name;
}

} // namespace

bool TfTweak::AskClash(const TSettingClash& clash)
{
    // At the end of the session, or with the window gone, nobody answers: the value typed
    // here is written, as a save without the question writes it.
    if (FEnding || !isVisible())
        return true;
    // The wait for the other save is over: its box goes before the question comes.
    delete FWaitBox;
    const QString setting = SettingOf(clash.Family, clash.Name);
    FAsking = true;
    const auto asked = qScopeGuard([this] { FAsking = false; });
    bool keep;
    if (clash.Theirs) {
        keep = TErrorBox::AskKeep(
            this,
            QStringLiteral("Another program changed %1 in the settings file while you edited "
                           "it.\n\nYour value: %2\nThe other program's value: %3\n\nKeep your "
                           "value, written over the other program's, or take the other "
                           "program's?")
                .arg(setting, Quoted(clash.Mine), Quoted(*clash.Theirs)),
            QStringLiteral("Keep mine"), QStringLiteral("Take theirs"));
    } else {
        keep = TErrorBox::AskKeep(
            this,
            QStringLiteral("Another program removed %1 from the settings file while you edited "
                           "it.\n\nYour value: %2\n\nKeep the setting with your value, or let "
                           "it go?")
                .arg(setting, Quoted(clash.Mine)),
            QStringLiteral("Keep it"), QStringLiteral("Let it go"));
        if (!keep)
            FLetGo.emplace_back(clash.Family, clash.Name);
    }
    return keep;
}

QString TfTweak::ShowOtherChanges()
{
    FOtherChanges = SettingsStore->OtherChanges();
    int changed = 0;
    int added = 0;
    int removed = 0;
    for (const TOtherChange& change : FOtherChanges) {
        if (!change.Before)
            ++added;
        else if (!change.After)
            ++removed;
        else
            ++changed;
    }
    // A file written anew with the same settings changed none: there is nothing to tell.
    if (FOtherChanges.empty())
        return QString();
    // The first count names what it counts: "2 settings changed, 1 added, 1 removed".
    QStringList counts;
    auto count = [&](int n, const QString& what) {
        if (n == 0)
            return;
        const QString number = QLocale().toString(n);
        counts << (counts.isEmpty()
                       ? QStringLiteral("%1 %2 %3")
                             .arg(number,
                                  n == 1 ? QStringLiteral("setting") : QStringLiteral("settings"),
                                  what)
                       : QStringLiteral("%1 %2").arg(number, what));
    };
    count(changed, QStringLiteral("changed"));
    count(added, QStringLiteral("added"));
    count(removed, QStringLiteral("removed"));
    const QString text = QStringLiteral("The file was changed by another program: ") +
                         counts.join(QStringLiteral(", "));
    ui->lbMerged->setText(text);
    // Tab reaches the button first: it tells what the bar says.
    ui->btMergedShow->setAccessibleDescription(text);
    ui->frMerged->setBackgroundRole(QPalette::ToolTipBase);
    ui->frMerged->setForegroundRole(QPalette::ToolTipText);
    ui->frMerged->resize(ui->frMerged->width(),
                         ui->frMerged->heightForWidth(ui->frMerged->width()));
    ui->frMerged->show();
    // The controls below go down as far as the bar needs, and the window with them.
    PlaceUnderBar(
        qMax(0, ui->frMerged->geometry().bottom() + 1 + 8 - (ui->lbFamily->y() - FBarShift)));
    return text;
}

void TfTweak::HideOtherChanges()
{
    const bool focused = ui->frMerged->isAncestorOf(QApplication::focusWidget());
    ui->frMerged->hide();
    FOtherChanges.clear();
    PlaceUnderBar(0);
    if (focused)
        ui->cbFamily->setFocus();
}

void TfTweak::ListOtherChanges()
{
    // Each setting on a line of its own, up to a number a box can show.
    constexpr int Listed = 30;
    QStringList lines;
    for (const TOtherChange& change : FOtherChanges) {
        if (lines.size() == Listed) {
            lines << QStringLiteral("\u2026 and %1 more")
                         .arg(QLocale().toString(qsizetype(FOtherChanges.size()) - Listed));
            break;
        }
        const QString setting = SettingOf(change.Family, change.Name);
        if (!change.Before)
            lines << QStringLiteral("Added: %1 = %2").arg(setting, Quoted(*change.After));
        else if (!change.After)
            lines << QStringLiteral("Removed: %1").arg(setting);
        else
            lines << QStringLiteral("Changed: %1 from %2 to %3")
                         .arg(setting, Quoted(*change.Before), Quoted(*change.After));
    }
    TErrorBox::Tell(this, TErrorBox::TKind::Information,
                    QStringLiteral("The other program changed these settings in the file:\n\n") +
                        lines.join(QLatin1Char('\n')));
}

void TfTweak::PlaceUnderBar(int shift)
{
    const int by = shift - FBarShift;
    if (by == 0)
        return;
    FBarShift = shift;
    for (QWidget* control :
         {static_cast<QWidget*>(ui->lbFamily), static_cast<QWidget*>(ui->cbFamily),
          static_cast<QWidget*>(ui->lbName), static_cast<QWidget*>(ui->cbName),
          static_cast<QWidget*>(ui->lbValue), static_cast<QWidget*>(ui->edValue),
          static_cast<QWidget*>(ui->lbUseWithCare), static_cast<QWidget*>(ui->btSave),
          static_cast<QWidget*>(ui->pbLoad)})
        control->move(control->x(), control->y() + by);
    setMinimumSize(minimumSize() + QSize(0, by));
    // Maximised, the window keeps its size; otherwise it takes its new one.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        resize(minimumSize());
    for (auto* open : findChildren<TFindPopup*>())
        FitFindPopup(open);
}
