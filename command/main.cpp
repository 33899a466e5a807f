// SPDX-License-Identifier: MIT
#include "command/TSettingsCommand.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Diagnostic lines go to standard error on every system: without a console, Qt's own handler
// on Windows sends them to the debugger instead, where a script never sees them.
void WriteToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QByteArray line = qFormatLogMessage(type, context, text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // Lines end in \n on every system, as the JSON and the scripts that read them expect; the
    // text mode of the C runtime would write \r\n.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
#endif
    qInstallMessageHandler(&WriteToStandardError);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trevona-settings"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TWEAKER_VERSION));
#ifdef Q_OS_WIN
    const QStringList arguments = QCoreApplication::arguments().mid(1);
#else
    // Qt would put U+FFFD in place of what is not UTF-8, and that would be stored as it is; a
    // leading U+FEFF is a character of the value like any other.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        arguments.append(utf8(QByteArrayView(argv[i])));
        if (utf8.hasError()) {
            std::fprintf(stderr, "trevona-settings: argument %d is not valid UTF-8.\n", i);
            return TExitStatus::Failed;
        }
    }
#endif
    const int status = RunSettingsCommand(arguments);
    // Output that did not reach its file (a full disk) is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fprintf(stderr, "trevona-settings: write failure on standard output.\n");
        return TExitStatus::Failed;
    }
    return status;
}
