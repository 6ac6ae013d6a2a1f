#include "documents/infrastructure/document_file_writer.h"

#include "documents/domain/document_types.h"
#include "platform/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tallyra {

namespace {

[[noreturn]] void failWriting(const QString& path, const QString& reason)
{
    throw DocumentsException(QStringLiteral("No se pudo escribir ") + path + QStringLiteral(": ") + reason);
}

} // namespace

QString reservationPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

void writeDocumentFile(const QString& path, const QByteArray& bytes)
{
    // The reservation (or a new hidden file) takes the bytes; the listing skips it, so nothing
    // shows under the document's name until the whole file is on the disk.
    const QString part = reservationPathFor(path);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failWriting(path, file.errorString());
    // Statements name clients and their debts: readable by this user alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString writeError = file.errorString();
    file.close();
    if (!written || !syncFile(part)) {
        QFile::remove(part);
        failWriting(path, written ? QStringLiteral("no se pudo guardar en el disco") : writeError);
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        failWriting(path, reason);
    }
}

bool releaseUnwrittenReservation(const QString& path)
{
    const QFileInfo reservation(reservationPathFor(path));
    return reservation.isFile() && QFile::remove(reservation.filePath());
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
