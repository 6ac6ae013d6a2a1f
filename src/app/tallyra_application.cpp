#include "app/tallyra_application.h"

#include "shared/logging/error_handlers.h"
#include "shared/logging/stack_trace.h"

namespace tallyra {

TallyraApplication::TallyraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tallyra"));
    setApplicationDisplayName(QStringLiteral("Tallyra"));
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
