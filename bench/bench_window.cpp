// SPDX-License-Identifier: MIT
// Measures the window on a large file: bench_window FILE [FAMILY]
//
// Times opening the file and showing the window, choosing FAMILY (by default "Huge", the family
// of 300,000 names in the file `bench_settings --generate-window` writes) as a user does,
// opening its name list, and typing the name of the family "HugeToo", which passes over "Huge";
// three rounds, each in a new window, medians. Needs a display.

#include "window/uTweakForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: bench_window FILE [FAMILY]\n");
        return 2;
    }
    const QString family = args.value(1, QStringLiteral("Huge"));
    InitApplication();

    const QString typed = QStringLiteral("HugeToo");
    std::vector<double> open, choose, list, keystroke;
    int names = 0;
    QString landed;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto* window = new TfTweak(args[0]);
        bool ready = false;
        QObject::connect(window, &TfTweak::Ready, [&ready] { ready = true; });
        window->show();
        // A large file is read while the window shows: open ends when it is ready for input.
        while (!ready)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        open.push_back(timer.nsecsElapsed() / 1e6);

        auto* families = window->findChild<QComboBox*>(QStringLiteral("cbFamily"));
        auto* nameList = window->findChild<QComboBox*>(QStringLiteral("cbName"));
        const int index = families ? families->findText(family) : -1;
        if (index < 0 || !nameList) {
            std::fprintf(stderr, "bench_window: no family \"%s\"\n", qPrintable(family));
            return 1;
        }
        timer.restart();
        families->setCurrentIndex(index);
        Q_EMIT families->activated(index);
        QApplication::processEvents();
        choose.push_back(timer.nsecsElapsed() / 1e6);
        names = nameList->count();

        timer.restart();
        nameList->showPopup();
        QApplication::processEvents();
        list.push_back(timer.nsecsElapsed() / 1e6);
        if (!nameList->view()->isVisible())
            return 1;
        nameList->hidePopup();

        // Typing a family's whole name in its list: the list forgets what was typed once a
        // keystroke comes later than QApplication::keyboardInputInterval() (400 ms) after the
        // one before, and each keystroke may fill the name list.
        families->setCurrentIndex(-1);
        double slowest = 0;
        for (QChar c : typed) {
            timer.restart();
            const auto key = Qt::Key(c.toUpper().unicode());
            const auto modifiers = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(c));
            QApplication::sendEvent(families, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(c));
            QApplication::sendEvent(families, &release);
            QApplication::processEvents();
            slowest = std::max(slowest, timer.nsecsElapsed() / 1e6);
        }
        keystroke.push_back(slowest);
        landed = families->currentText();

        SettingsStore->CloseWithoutSaving();
        delete window;
    }
    std::printf("open the file until the window is ready %8.1f ms\n", Median(open));
    std::printf("choose a family of %d names  %8.1f ms\n", names, Median(choose));
    std::printf("open its name list                 %8.1f ms\n", Median(list));
    std::printf("type \"%s\": slowest keystroke   %8.1f ms, ends on \"%s\"\n", qPrintable(typed),
                Median(keystroke), qPrintable(landed));
    return landed == typed ? 0 : 1;
}
