#include "app/tallyra_application.h"

#include "shared/logging/error_handlers.h"
#include "shared/logging/stack_trace.h"

#include <QLocale>

namespace tallyra {

TallyraApplication::TallyraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tallyra"));
    setApplicationDisplayName(QStringLiteral("Tallyra"));
    // Dates, month and day names in Spanish whatever the system's locale (calendars, pickers).
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
}

bool TallyraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleFrameworkError(std::current_exception(), currentStackTrace());
        return false;
    }
}

} // namespace tallyra
