#include "documents/infrastructure/document_file_writer.h"

#include "documents/domain/document_types.h"

#include <QFileInfo>
#include <QSaveFile>

namespace tallyra {

void writeDocumentFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DocumentsException(QStringLiteral("No se pudo escribir ") + path + QStringLiteral(": ")
                                 + file.errorString());
    // Statements name clients and their debts: readable by this user alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw DocumentsException(QStringLiteral("No se pudo escribir ") + path + QStringLiteral(": ")
                                 + file.errorString());
}

bool releaseUnwrittenReservation(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() == 0 && QFile::remove(path);
}

void AtomicDocumentWriter::write(const QString& path, const QByteArray& bytes) const
{
    writeDocumentFile(path, bytes);
}

bool AtomicDocumentWriter::releaseUnwrittenReservation(const QString& path) const
{
    return tallyra::releaseUnwrittenReservation(path);
}

} // namespace tallyra
