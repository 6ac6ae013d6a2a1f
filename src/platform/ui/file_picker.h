#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace tallyra {

// The operating system's file dialogs. Every call gives the chosen path, or nothing when the
// user cancels.
class FilePicker {
public:
    struct TypeGroup {
        QString label;          // "Imágenes"
        QStringList extensions; // without dots: {"png", "jpg"}
    };

    virtual ~FilePicker() = default;
    virtual std::optional<QString> openFile(QWidget* parent, const QString& title, const TypeGroup& types,
                                            const QString& confirmText = {}) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                            const TypeGroup& types) = 0;
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title) = 0;
};

// Over QFileDialog.
class QtFilePicker final : public FilePicker {
public:
    std::optional<QString> openFile(QWidget* parent, const QString& title, const TypeGroup& types,
                                    const QString& confirmText = {}) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                    const TypeGroup& types) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title) override;
};

} // namespace tallyra
