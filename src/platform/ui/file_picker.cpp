#include "platform/ui/file_picker.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QPointer>
#include <QTreeView>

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

// Qt's own dialog writes sizes, kinds and dates with the system's locale and leaves "Folder"
// untranslated: the columns are written here the way the rest of the window writes them.
class SpanishFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            return files->isDir(source) ? QIdentityProxyModel::data(index, role) : QVariant(fileSizeText(files->size(source)));
        case 2:
            return files->isDir(source) ? QVariant(QStringLiteral("Carpeta")) : QIdentityProxyModel::data(index, role);
        case 3:
            return files->lastModified(source).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

// Runs the dialog and deletes it. It lives on the heap because its parent page may be deleted
// while it is open (a navigation processed by its event loop deletes the page's children): a
// dialog on the stack would then be freed a second time.
std::optional<QString> runDialog(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->setProxyModel(new SpanishFileColumns(dialog));
    // Qt's own size cuts the folder path and the column titles.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(880, 540)));
    // Qt's own column widths cut dates, long names and "Última modificación": each column but the
    // name's fits its title and its texts, and the name takes the rest.
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The places list ("Equipo", the home folder) whole at every text size.
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8);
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

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    const char* const units[] = {" KB", " MB", " GB", " TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1String(units[unit]);
}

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
