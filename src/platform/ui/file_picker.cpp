#include "platform/ui/file_picker.h"

#include <QFileDialog>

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

std::optional<QString> chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> QtFilePicker::openFile(QWidget* parent, const QString& title, const TypeGroup& types,
                                              const QString& confirmText)
{
    QFileDialog dialog(parent, title, QString(), nameFilter(types));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!confirmText.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, confirmText);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return chosen(dialog.selectedFiles().constFirst());
}

std::optional<QString> QtFilePicker::saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                              const TypeGroup& types)
{
    return chosen(QFileDialog::getSaveFileName(parent, title, suggestedName, nameFilter(types)));
}

std::optional<QString> QtFilePicker::chooseFolder(QWidget* parent, const QString& title)
{
    return chosen(QFileDialog::getExistingDirectory(parent, title));
}

} // namespace tallyra
