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
    const QString text = BoxText(message);
    if (ShowFunction()) {
        ShowFunction()(parent, Caption(), text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Caption(), text, QMessageBox::Ok, parent);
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
