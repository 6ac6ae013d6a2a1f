/*
 * Captures the calling thread's return addresses with backtrace, has them turned into text, and
 * rewrites each frame with a readable function name where one can be found.
 */
#include "shared/logging/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace tallyra {

namespace {

// "module(mangled+0x1f) [0x4005]" → "function (module)"; other shapes stay as they are.
QString describeFrame(const char* symbol)
{
    const QString text = QString::fromLocal8Bit(symbol);
    const int open = text.indexOf(QLatin1Char('('));
    const int close = open < 0 ? -1 : text.indexOf(QLatin1Char(')'), open);
    if (open < 0 || close < 0)
        return text;
    const QString module = text.left(open);
    QString inner = text.mid(open + 1, close - open - 1);
    // "app(_Z3foov+0x1f) [0x4005]" gives the module "app" and the name "_Z3foov", and ends as
    // "foo() (app)".
    const int plus = inner.lastIndexOf(QLatin1Char('+'));
    QString mangled = plus >= 0 ? inner.left(plus) : inner;
    // A frame such as "app(+0x1f) [0x4005]" has no name; the raw text at least keeps its offset.
    if (mangled.isEmpty())
        return text;
    int status = 0;
    const QByteArray mangledBytes = mangled.toLocal8Bit();
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangledBytes.constData(), nullptr, nullptr, &status), std::free);
    // Names that do not demangle, such as plain C functions, are shown as they are.
    const QString function = status == 0 && demangled ? QString::fromLocal8Bit(demangled.get()) : mangled;
    return function + QStringLiteral(" (") + module + QLatin1Char(')');
}

} // namespace

QString currentStackTrace(int skipFrames)
{
    constexpr int maxFrames = 64;
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    if (count <= 0)
        return {};
    // One allocated block holds the pointers and the strings, so a single free releases all.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    if (!symbols)
        return {};
    QString out;
    int number = 0;
    // Frame 0 is this function. With skipFrames 1 the output starts at frame 2, still numbered #0.
    for (int i = 1 + skipFrames; i < count; ++i) {
        out += QLatin1Char('#') + QString::number(number++) + QLatin1Char(' ') + describeFrame(symbols.get()[i]) +
               QLatin1Char('\n');
    }
    return out;
}

} // namespace tallyra
