#pragma once

#include <QString>
#include <QStringList>

namespace tallyra {

// Things the opening of the database did on its own that the user must hear about (a staged
// restore that was refused). The worker posts them; the window shows them once it is up.
// Thread-safe.
class StartupNotices {
public:
    static void post(const QString& text);
    // Every notice posted so far, oldest first; the list is emptied.
    static QStringList take();
};

} // namespace tallyra
