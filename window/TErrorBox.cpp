// SPDX-License-Identifier: MIT
#include "window/TErrorBox.h"

#include "platform/TError.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Shows modal message boxes and asks two-way questions, all under one shared caption. Each goes
// first to a replaceable function, if one is set, and otherwise to a QMessageBox that runs until
// the user answers. The two functions and the caption are function-local statics, created at first
// use and shared by the whole program, so a setter affects every later box.
TErrorBox::TShowFunction& ShowFunction()
{
    static TErrorBox::TShowFunction show;
    return show;
}

TErrorBox::TAskFunction& AskFunction()
{
    static TErrorBox::TAskFunction ask;
    return ask;
}

QString& CaptionText()
{
    static QString caption;
    return caption;
}

} // namespace

QString TErrorBox::BoxText(const QString& message)
{
    return TError::TextOf(message);
}

void TErrorBox::Show(QWidget* parent, const QString& message)
{
    Tell(parent, TKind::Error, BoxText(message));
}

void TErrorBox::Tell(QWidget* parent, TKind kind, const QString& text)
{
    // An empty std::function tests false and must not be called, since calling it throws
    // std::bad_function_call.
    if (ShowFunction()) {
        ShowFunction()(parent, kind, Caption(), text);
        return;
    }
    const QMessageBox::Icon icon = kind == TKind::Error     ? QMessageBox::Critical
                                   : kind == TKind::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(icon, Caption(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool TErrorBox::AskCloseWithoutSaving(QWidget* parent, const QString& message)
{
    // The full stop is settled on the message alone, before the question is appended.
    const QString text =
        BoxText(message) + QStringLiteral("\n\nYour changes are not saved. Close without saving, "
                                          "or go back to the window?");
    if (AskFunction())
        return AskFunction()(parent, Caption(), text);
    QMessageBox box(QMessageBox::Critical, Caption(), text, QMessageBox::NoButton, parent);
    QPushButton* close =
        box.addButton(QStringLiteral("Close without saving"), QMessageBox::DestructiveRole);
    QPushButton* back = box.addButton(QStringLiteral("Go back"), QMessageBox::RejectRole);
    // Enter and Escape both go back, so losing the changes takes a deliberate choice of the other
    // button.
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == close;
}

bool TErrorBox::AskRestore(QWidget* parent, const QString& question)
{
    if (AskFunction())
        return AskFunction()(parent, Caption(), question);
    QMessageBox box(QMessageBox::Question, Caption(), question, QMessageBox::NoButton, parent);
    QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    // Escape keeps the edits: they are offered again at the next start only if not restored,
    // so Escape restores, and the user saves or not.
    box.setDefaultButton(restore);
    box.setEscapeButton(restore);
    box.exec();
    // Compared with the discarding button, so any other outcome, even no clicked button at all,
    // counts as restore.
    return box.clickedButton() != discard;
}

bool TErrorBox::AskKeep(QWidget* parent, const QString& question, const QString& keep,
                        const QString& other)
{
    // The replacement gets the question but not the two button labels; its true still means keep.
    if (AskFunction())
        return AskFunction()(parent, Caption(), question);
    QMessageBox box(QMessageBox::Question, Caption(), question, QMessageBox::NoButton, parent);
    QPushButton* kept = box.addButton(keep, QMessageBox::AcceptRole);
    QPushButton* taken = box.addButton(other, QMessageBox::DestructiveRole);
    box.setDefaultButton(kept);
    box.setEscapeButton(kept);
    box.exec();
    return box.clickedButton() != taken;
}

void TErrorBox::SetAskFunction(TAskFunction ask)
{
    // One function answers all three questions, so a replacement can tell them apart only by their
    // text.
    AskFunction() = std::move(ask);
}

void TErrorBox::SetShowFunction(TShowFunction show)
{
    ShowFunction() = std::move(show);
}

QString TErrorBox::Caption()
{
    // Empty until SetCaption is first called.
    return CaptionText();
}

void TErrorBox::SetCaption(const QString& caption)
{
    CaptionText() = caption;
}
