#include "platform/ui/file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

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

// Runs the dialog and deletes it. It lives on the heap because its parent page may be deleted
// while it is open (a navigation processed by its event loop deletes the page's children): a
// dialog on the stack would then be freed a second time.
std::optional<QString> runDialog(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    // Qt's own size cuts the folder path and the column titles.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(880, 540)));
    const int result = dialog->exec();
    if (!guard)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || files.isEmpty() || files.constFirst().isEmpty())
        return std::nullopt;
    return files.constFirst();
}

} // namespace

std::optional<QString> QtFilePicker::openFile(QWidget* parent, const QString& title, const QString& startFolder,
                                              const TypeGroup& types, const QString& confirmText)
{
    auto* dialog = new QFileDialog(parent, title, openingFolder(startFolder), nameFilter(types));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!confirmText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, confirmText);
    return runDialog(dialog);
}

std::optional<QString> QtFilePicker::saveFile(QWidget* parent, const QString& title, const QString& startFolder,
                                              const QString& suggestedName, const TypeGroup& types)
{
    // A file path as the folder: the dialog opens in its folder with the name filled in.
    const QString suggested = QDir(openingFolder(startFolder)).filePath(suggestedName);
    auto* dialog = new QFileDialog(parent, title, suggested, nameFilter(types));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return runDialog(dialog);
}

std::optional<QString> QtFilePicker::chooseFolder(QWidget* parent, const QString& title, const QString& startFolder)
{
    auto* dialog = new QFileDialog(parent, title, openingFolder(startFolder));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return runDialog(dialog);
}

} // namespace tallyra
