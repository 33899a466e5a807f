// SPDX-License-Identifier: MIT
#include "window/TWaitBox.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

TWaitBox::TWaitBox(QWidget* window)
    : QProgressDialog(QStringLiteral("Waiting for another save of this file to finish..."),
                      QStringLiteral("Cancel"), 0, 0, window)
{
    setObjectName(QStringLiteral("dlWaitForSave"));
    setWindowTitle(QStringLiteral("Trevona Tweaker"));
    setWindowModality(Qt::WindowModal);
    setMinimumDuration(0);
}

bool TWaitBox::Wait(int ms)
{
    const QPointer<TWaitBox> self(this);
    if (!wasCanceled()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        connect(this, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return self && !wasCanceled();
}
