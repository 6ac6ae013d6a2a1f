/*
 * Gives errors their text and type name, both for the system's own Error classes and for whatever
 * else was thrown. exceptionTypeName and exceptionText first strip the wrapper QtConcurrent adds,
 * then rethrow the pointer to sort it by type.
 */
#include "core/error.h"

#include <QException>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tallyra {

Error::Error(QString message) : m_message(std::move(message)) {}
Error::~Error() = default;

QString Error::toString() const
{
    if (m_message.isEmpty())
        return typeName();
    return typeName() + QStringLiteral(": ") + m_message;
}

const char* Error::what() const noexcept
{
    // Building the text allocates and may throw, which noexcept would turn into termination. The
    // cache owns the returned bytes, so the pointer holds until the next what() call or the
    // error's end.
    try {
        m_whatCache = toString().toStdString();
        return m_whatCache.c_str();
    } catch (...) {
        return "Error";
    }
}

namespace {
QString demangle(const char* mangled)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it is released with free.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = status == 0 && out ? QString::fromUtf8(out.get()) : QString::fromUtf8(mangled);
    // Namespaces are an implementation detail; the bare class name is what people read.
    const int templ = name.indexOf(QLatin1Char('<'));
    // The search runs backwards from the first '<', so "a::Foo<b::Bar>" gives "Foo<b::Bar>" and
    // not "Bar>".
    const int colons = name.lastIndexOf(QStringLiteral("::"), templ < 0 ? -1 : templ);
    return colons >= 0 ? name.mid(colons + 2) : name;
}

// What a pool thread raised: QtConcurrent hands an error that is not a QException over wrapped,
// and the wrapper alone says nothing of what happened.
std::exception_ptr unwrapped(std::exception_ptr error)
{
    // Peels at most four nested wrappers; a wrapper with nothing inside is itself the result.
    for (int depth = 0; error && depth < 4; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const QUnhandledException& wrapper) {
            if (!wrapper.exception())
                return error;
            error = wrapper.exception();
        } catch (...) {
            return error;
        }
    }
    return error;
}
} // namespace

QString exceptionTypeName(const std::exception_ptr& thrown)
{
    if (!thrown)
        return QStringLiteral("Null");
    const std::exception_ptr error = unwrapped(thrown);
    try {
        // Error must be caught before std::exception, its base, or its own typeName() would be
        // passed over.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.typeName();
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
        // Only meaningful inside the handler, while the exception is current.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("UnknownException");
    }
}

QString exceptionText(const std::exception_ptr& thrown)
{
    if (!thrown)
        return QStringLiteral("null");
    const std::exception_ptr error = unwrapped(thrown);
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

} // namespace tallyra
