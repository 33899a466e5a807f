// SPDX-License-Identifier: MIT
// The value box's extras: its tip for a value it cannot show whole, and the mark and
// description that tell which setting it is and how many lines it has.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "window/TAnnouncement.h"
#include "window/uTweakFormRun.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

void TfTweak::UpdateValueTip()
{
    // The start of the value, line breaks and tabs as they are, when the box cannot show it
    // all: a few lines, each cut to a length that fits on any screen, and the value's length.
    constexpr int TipLines = 6;
    constexpr qsizetype TipLineLength = 80;
    const QString value = ui->edValue->text();
    const int room = ui->edValue->width() - 8;
    const bool hidden = value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\t')) ||
                        value.contains(QLatin1Char('\r')) ||
                        ui->edValue->fontMetrics().horizontalAdvance(value) > room;
    if (!hidden) {
        ui->edValue->setToolTip(QString());
        return;
    }
    QStringList lines;
    QStringView rest(value);
    while (!rest.isEmpty() && lines.size() < TipLines) {
        qsizetype end = 0;
        while (end < rest.size() && end < TipLineLength && rest[end] != QLatin1Char('\n') &&
               rest[end] != QLatin1Char('\r'))
            ++end;
        if (end == TipLineLength && end < rest.size() && rest[end - 1].isHighSurrogate())
            --end; // a character outside the basic plane stays whole
        // A line cut for length is cut after its last space, where it has one, not in a word.
        if (end == TipLineLength && end < rest.size() && !rest[end].isSpace()) {
            const qsizetype space = rest.first(end).lastIndexOf(QLatin1Char(' '));
            if (space > 0)
                end = space + 1;
        }
        lines.append(rest.first(end).toString());
        rest = rest.sliced(end);
        if (rest.startsWith(u"\r\n"))
            rest = rest.sliced(2);
        else if (rest.startsWith(QLatin1Char('\n')) || rest.startsWith(QLatin1Char('\r')))
            rest = rest.sliced(1);
    }
    QString tip = lines.join(QLatin1Char('\n')).toHtmlEscaped();
    if (!rest.isEmpty())
        tip += QStringLiteral("\n\u2026 %1 characters").arg(QLocale().toString(value.size()));
    // The lines are cut already: the tip wraps none, so tab columns stay in line.
    ui->edValue->setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(tip));
}

void TfTweak::ShowLineBreaks()
{
    // The box shows a line break as a space: a mark at its end says how many lines the value
    // has, for the eye and for a screen reader, and the value stays as it is.
    const QString value = ui->edValue->text();
    const qsizetype lines = value.isEmpty()
                                ? 1
                                : value.count(QLatin1Char('\n')) + value.count(QLatin1Char('\r')) -
                                      value.count(QStringLiteral("\r\n")) + 1;
    if (!FLinesMark && lines > 1)
        FLinesMark = AddValueMark(QChar(0x00B6), QStringLiteral("acLineBreaks"));
    const QString text = lines > 1 ? QStringLiteral("The value has %1 lines; the box shows each "
                                                    "line break as a space.")
                                         .arg(lines)
                                   : QString();
    if (FLinesMark) {
        FLinesMark->setVisible(lines > 1);
        FLinesMark->setText(text);
        FLinesMark->setToolTip(text);
    }
    // A screen reader reads the description with the value: which setting it is (after a
    // pick in Find the lists were never visited), and how many lines it has.
    QStringList description;
    if (!ui->cbName->currentText().isEmpty())
        description << ui->cbFamily->currentText() + QStringLiteral(" \u203A ") +
                           ui->cbName->currentText();
    if (lines > 1)
        description << QStringLiteral("%1 lines").arg(lines);
    const bool edited = ShownEdited();
    if (edited)
        description << QStringLiteral("edited, not saved; %1 goes back to the file's value")
                           .arg(RevertKeys().toString(QKeySequence::NativeText));
    ui->edValue->setAccessibleDescription(description.join(QStringLiteral(", ")));
    ShowEdited(edited);
}

QAction* TfTweak::AddValueMark(QChar glyph, const QString& objectName)
{
    QPixmap mark(QSize(16, 16) * devicePixelRatioF());
    mark.setDevicePixelRatio(devicePixelRatioF());
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(glyph));
    painter.end();
    QAction* action = ui->edValue->addAction(QIcon(mark), QLineEdit::TrailingPosition);
    action->setObjectName(objectName);
    return action;
}

QKeySequence TfTweak::RevertKeys()
{
    return QKeySequence(Qt::CTRL | Qt::Key_R);
}

bool TfTweak::ShownEdited() const
{
    if (!SettingsStore || ui->cbName->currentText().isEmpty())
        return false;
    const int entry =
        SettingsStore->Items().Find(ui->cbFamily->currentText(), ui->cbName->currentText());
    return entry >= 0 &&
           SettingsStore->FileValue(ui->cbFamily->currentText(), ui->cbName->currentText()) !=
               SettingsStore->Items().ValueOf(entry);
}

void TfTweak::ShowEdited(bool edited)
{
    // A * before the title while anything is not saved, as editors mark it.
    const QString title =
        SettingsStore && SettingsStore->Edited() ? QStringLiteral("*") + FTitle : FTitle;
    if (windowTitle() != title)
        setWindowTitle(title);
    // At the value's end, a way back to what the file holds, for the setting shown.
    if (!FRevertMark && edited) {
        FRevertMark = AddValueMark(QChar(0x21B6), QStringLiteral("acRevert"));
        const QString text = QStringLiteral("Edited, not saved: back to the file's value (%1)")
                                 .arg(RevertKeys().toString(QKeySequence::NativeText));
        FRevertMark->setText(text);
        FRevertMark->setToolTip(text);
        connect(FRevertMark, &QAction::triggered, this, [this] { Run([this] { RevertValue(); }); });
    }
    if (FRevertMark)
        FRevertMark->setVisible(edited);
}

void TfTweak::RevertValue()
{
    if (!SettingsStore || ui->cbName->currentText().isEmpty())
        return;
    const std::optional<QString> saved =
        SettingsStore->FileValue(ui->cbFamily->currentText(), ui->cbName->currentText());
    // A setting the file did not hold has no value to go back to.
    if (!saved || saved == ui->edValue->text())
        return;
    // Through the box, as typing it would: the store holds the file's value again, which a
    // save does not count as a change.
    ui->edValue->setText(*saved);
    ui->edValue->setCursorPosition(0);
    TAnnouncement::Say(this, QStringLiteral("Back to the file's value: %1")
                                 .arg(saved->section(QLatin1Char('\n'), 0, 0)));
}
