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
    }
}

void printToDebugConsole(const QString& text)
{
    try {
        qDebug().noquote() << text;
    } catch (...) {
    }
}

} // namespace tallyra
