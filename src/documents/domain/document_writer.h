#pragma once

#include <QByteArray>
#include <QString>

namespace tallyra {

// Puts a finished document into the file the path resolver reserved for it.
class DocumentWriter {
public:
    virtual ~DocumentWriter() = default;
    // Never leaves half a file under `path`; throws DocumentWriteError with the system's cause and
    // the folder. Safe to call from a worker thread.
    virtual void write(const QString& path, const QByteArray& bytes) const = 0;
    // Removes the reservation when nothing was written under `path`; gives whether it removed one.
    virtual bool releaseUnwrittenReservation(const QString& path) const = 0;
};

} // namespace tallyra
