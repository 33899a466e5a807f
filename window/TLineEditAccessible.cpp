// SPDX-License-Identifier: MIT
#include "window/TLineEditAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QValidator>

namespace {

// What Qt's own accessible text box answers, through QLineEdit's public face, apart from the
// attribute runs.
class TLineEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit TLineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    bool Shown() const { return Edit()->echoMode() == QLineEdit::Normal; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text;
        if (kind == QAccessible::Value) {
            if (Shown())
                text = Edit()->text();
            else if (Edit()->echoMode() != QLineEdit::NoEcho)
                text = QString(Edit()->text().size(), QLatin1Char('*'));
        }
        if (text.isEmpty())
            text = QAccessibleWidget::text(kind);
        if (text.isEmpty() && kind == QAccessible::Description)
            text = Edit()->placeholderText();
        return text;
    }

    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        QString value = text;
        int position = 0;
        if (Edit()->validator() &&
            Edit()->validator()->validate(value, position) != QValidator::Acceptable)
            return;
        Edit()->setText(value);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        if (!Shown())
            state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    // The text interface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset || !Shown())
            return QString();
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textBeforeOffset(Offset(offset), boundaryType, startOffset,
                                                          endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAfterOffset(Offset(offset), boundaryType, startOffset,
                                                         endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAtOffset(Offset(offset), boundaryType, startOffset,
                                                      endOffset);
    }
    int characterCount() const override { return int(Edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return QRect();
        // The caret's place, moved by the width of the text between it and the offset.
        const QFontMetrics metrics(Edit()->font());
        const QString value = Edit()->text();
        const int caret = Edit()->cursorPosition();
        const int x = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() +
                      metrics.horizontalAdvance(value.left(offset)) -
                      metrics.horizontalAdvance(value.left(caret));
        const QRect rect(x, Edit()->textMargins().top(), metrics.horizontalAdvance(character),
                         metrics.height());
        return rect.translated(Edit()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // A text box has no attributes: one run, over the whole text, with none.
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override
    {
        Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override
    {
        Edit()->setText(Edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // -2 asks for the caret's offset.
    int Offset(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

QAccessibleInterface* LineEditAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QLineEdit") && object && object->isWidgetType())
        return new TLineEditAccessible(static_cast<QLineEdit*>(object));
    return nullptr;
}

} // namespace

void InstallLineEditAccessible()
{
    static const bool installed = (QAccessible::installFactory(&LineEditAccessible), true);
    (void)installed;
}
