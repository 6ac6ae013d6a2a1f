#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace tallyra {

// The operating system's file dialogs. Every call gives the chosen path, or nothing when the
// user cancels. Each dialog opens in the folder where its kind of file belongs (the backups
// folder for a restore, the documents folder for a saved request), never in the process's working
// folder; an empty or missing folder falls back to the user's home.
class FilePicker {
public:
    struct TypeGroup {
        QString label;          // "Imágenes"
        QStringList extensions; // without dots: {"png", "jpg"}
    };

    virtual ~FilePicker() = default;
    virtual std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& startFolder,
                                            const TypeGroup& types, const QString& confirmText = {}) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& startFolder,
                                            const QString& suggestedName, const TypeGroup& types) = 0;
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
};

// A file's size as the file dialogs show it: "512 bytes", "544,7 KB", "1,0 MB".
QString fileSizeText(qint64 bytes);

// Over QFileDialog.
class QtFilePicker final : public FilePicker {
public:
    std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& startFolder,
                                    const TypeGroup& types, const QString& confirmText = {}) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& startFolder,
                                    const QString& suggestedName, const TypeGroup& types) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override;
};

} // namespace tallyra
