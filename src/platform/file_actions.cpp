/*
 * Opens, reveals and trashes local files, turning failures into a FileActionOutcome with a message
 * for the user. Opening and revealing go through a UrlOpener; revealing tries the file manager
 * first and falls back to the folder.
 */
#include "platform/file_actions.h"

#include "platform/url_opener.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace tallyra {

namespace {

FileActionOutcome missingFile()
{
    return FileActionOutcome::failed(QStringLiteral("El archivo no existe."));
}

} // namespace

DesktopFileOpener::DesktopFileOpener(std::shared_ptr<UrlOpener> urls)
    : m_urls(std::move(urls))
{
}

FileActionOutcome DesktopFileOpener::openFile(const QString& path)
{
    // isFile() is false for a folder too, so a folder gets the same answer as a missing file.
    if (!QFileInfo(path).isFile())
        return missingFile();
    if (!m_urls->openUrl(QUrl::fromLocalFile(path)))
        return FileActionOutcome::failed(QStringLiteral("No hay una aplicación asociada a este tipo de archivo."));
    return FileActionOutcome::done();
}

DesktopFileRevealer::DesktopFileRevealer(ShowItems showItems, std::shared_ptr<UrlOpener> urls)
    : m_showItems(std::move(showItems)), m_urls(std::move(urls))
{
}

QCoro::Task<FileActionOutcome> DesktopFileRevealer::reveal(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        co_return missingFile();
    QString reason;
    if (m_showItems) {
        // Built from the absolute path, since a relative one would depend on the working folder of
        // whoever reads it.
        const QStringList uris{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)};
        QCoro::Task<FileActionOutcome> shown = m_showItems(uris);
        const FileActionOutcome outcome = co_await std::move(shown);
        if (outcome.ok)
            co_return outcome;
        // Kept in case the folder cannot be opened either; it is then reported instead of the
        // general message.
        reason = outcome.message;
    }
    // No file manager took it: the folder alone, without the selection.
    if (m_urls->openUrl(QUrl::fromLocalFile(info.absolutePath())))
        co_return FileActionOutcome::done();
    co_return FileActionOutcome::failed(reason.isEmpty() ? QStringLiteral("No se pudo abrir la carpeta del archivo.")
                                                         : reason);
}

FileActionOutcome QtFileTrash::moveToTrash(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return missingFile();
    if (!file.moveToTrash())
        return FileActionOutcome::failed(file.errorString());
    return FileActionOutcome::done();
}

} // namespace tallyra
