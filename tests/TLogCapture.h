// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Collects the tweaker's diagnostic lines while it lives.
class TLogCapture
{
public:
    TLogCapture()
    {
        // The list is static and outlives each capture, so lines left by an earlier one are
        // dropped before the handler goes in.
        Lines().clear();
        FPrevious = qInstallMessageHandler(&Handler);
    }
    ~TLogCapture() { qInstallMessageHandler(FPrevious); }

    QStringList Take()
    {
        QStringList lines = Lines();
        Lines().clear();
        return lines;
    }

private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // A message of another category is dropped here, not passed on to the previous handler.
        if (context.category && qstrcmp(context.category, "trevona.tweaker") == 0)
            Lines().append(message);
    }

    QtMessageHandler FPrevious;
};
