// SPDX-License-Identifier: MIT
#include "window/TAnnouncement.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Null for another class lets Qt go on to its other factories.
QAccessibleInterface* NotificationAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TAnnouncement") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

TAnnouncement::TAnnouncement(QWidget* window) : QWidget(window)
{
    // A static initialiser runs once, so further windows don't install the factory again.
    static const bool factory = (QAccessible::installFactory(&NotificationAccessible), true);
    (void)factory;
    setObjectName(QStringLiteral("anSaid"));
    // One pixel in a corner, drawing nothing and taking no input: it is there to be shown.
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void TAnnouncement::Say(QWidget* window, const QString& text)
{
    if (!window || text.isEmpty())
        return;
    // Direct children only, so that a window never picks up the announcement of a dialog nested in
    // it.
    auto* said =
        window->findChild<TAnnouncement*>(QStringLiteral("anSaid"), Qt::FindDirectChildrenOnly);
    if (!said)
        said = new TAnnouncement(window);
    // Showing a visible widget does nothing, so it is hidden first; the name is set in between, to
    // be in place when the notification appears.
    said->hide();
    said->setAccessibleName(text);
    said->show();
}
