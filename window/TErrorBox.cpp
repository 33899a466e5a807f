#include "window/TErrorBox.h"

#include "platform/TError.h"

#include <QMessageBox>

namespace {

TErrorBox::TShowFunction& ShowFunction()
{
    static TErrorBox::TShowFunction show;
    return show;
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

void TErrorBox::SetShowFunction(TShowFunction show)
{
    ShowFunction() = std::move(show);
}

QString TErrorBox::Caption()
{
    return CaptionText();
}

void TErrorBox::SetCaption(const QString& caption)
{
    CaptionText() = caption;
}
