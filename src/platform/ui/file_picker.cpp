#include "platform/ui/file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tallyra {

namespace {

QString nameFilter(const FilePicker::TypeGroup& types)
{
    if (types.extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : types.extensions)
        patterns << QStringLiteral("*.") + extension;
    return types.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The folder the dialog opens in: the one asked for, or its nearest existing parent when it does
// not exist yet (no backup made so far); else the user's home, never the working folder, which Qt
// takes for an empty text.
QString openingFolder(const QString& startFolder)
{
    if (startFolder.isEmpty())
        return QDir::homePath();
    QFileInfo folder(QDir::cleanPath(startFolder));
    while (!folder.isDir() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    return folder.isDir() && !folder.isRoot() ? folder.absoluteFilePath() : QDir::homePath();
}

std::optional<QString> chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> QtFilePicker::openFile(QWidget* parent, const QString& title, const QString& startFolder,
                                              const TypeGroup& types, const QString& confirmText)
{
    QFileDialog dialog(parent, title, openingFolder(startFolder), nameFilter(types));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!confirmText.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, confirmText);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return chosen(dialog.selectedFiles().constFirst());
}

std::optional<QString> QtFilePicker::saveFile(QWidget* parent, const QString& title, const QString& startFolder,
                                              const QString& suggestedName, const TypeGroup& types)
{
    const QString suggested = QDir(openingFolder(startFolder)).filePath(suggestedName);
    return chosen(QFileDialog::getSaveFileName(parent, title, suggested, nameFilter(types)));
}

std::optional<QString> QtFilePicker::chooseFolder(QWidget* parent, const QString& title, const QString& startFolder)
{
    return chosen(QFileDialog::getExistingDirectory(parent, title, openingFolder(startFolder)));
}

} // namespace tallyra
