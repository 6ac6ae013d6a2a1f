#include "shared/logging/console.h"

#include <QDebug>

#include <cstdio>

namespace tallyra {

void printToStandardError(const QString& line)
{
    try {
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Building the text failed (out of memory): this is the last place a failure can go, so
        // only a fixed line that needs no allocation is written.
        std::fputs("[console] a line could not be written\n", stderr);
    }
}

void printToDebugConsole(const QString& text)
{
    try {
        qDebug().noquote() << text;
    } catch (...) {
        // The debug console is itself a fallback; the standard error stream is the last one.
        printToStandardError(QStringLiteral("[console] debug output failed: ") + text);
    }
}

} // namespace tallyra
