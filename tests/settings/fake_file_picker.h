/*
 * Stands in for the platform's file dialogs by returning preset answers at once and keeping
 * arguments of the latest call, so a test sets an answer, triggers the dialog and then reads what
 * was passed.
 */
#pragma once

#include "platform/ui/file_picker.h"

namespace tallyra::test {

// Answers each dialog with what the test put in; records what was asked.
class FakeFilePicker final : public FilePicker {
public:
    std::optional<QString> openFile(QWidget*, const QString&, const QString& startFolder, const TypeGroup& types,
                                    const QString& confirmText) override
    {
        ++openCalls;
        lastStartFolder = startFolder;
        lastTypes = types;
        lastConfirmText = confirmText;
        return fileAnswer;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString& startFolder, const QString&,
                                    const TypeGroup&) override
    {
        // Shares `fileAnswer` with openFile, but leaves the counter, types and confirm text
        // untouched.
        lastStartFolder = startFolder;
        return fileAnswer;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString& startFolder) override
    {
        ++folderCalls;
        lastStartFolder = startFolder;
        return folderAnswer;
    }

    // Left unset, an answer reaches the caller as nullopt, meaning that no path was chosen.
    std::optional<QString> fileAnswer;
    std::optional<QString> folderAnswer;
    TypeGroup lastTypes;
    QString lastConfirmText;
    QString lastStartFolder;
    int openCalls = 0;
    int folderCalls = 0;
};

} // namespace tallyra::test
