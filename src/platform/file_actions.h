#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tallyra {

class UrlOpener;

// How an operation on a local file ended: done, or refused with the system's reason.
struct FileActionOutcome {
    bool ok = false;
    QString message;

    static FileActionOutcome done() { return {true, {}}; }
    static FileActionOutcome failed(QString message) { return {false, std::move(message)}; }
};

// Opens a local file with the application the desktop associates with its type.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual FileActionOutcome openFile(const QString& path) = 0;
};

// Shows a local file in the file manager, selected where the file manager can.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual QCoro::Task<FileActionOutcome> reveal(QString path) = 0;
};

// Moves a local file to the desktop's trash.
class Trash {
public:
    virtual ~Trash() = default;
    virtual FileActionOutcome moveToTrash(const QString& path) = 0;
};

// The file travels as a file URL built from the path (never as text of a command), so no
// character of its name ("#", "%", quotes, "$", ";") changes what is opened.
class DesktopFileOpener final : public FileOpener {
public:
    explicit DesktopFileOpener(std::shared_ptr<UrlOpener> urls);
    FileActionOutcome openFile(const QString& path) override;

private:
    std::shared_ptr<UrlOpener> m_urls;
};

// Asks a file manager to select the file (the app passes the session bus's FileManager1, the
// file's URL as a list item); when none takes it, opens the folder that holds it.
class DesktopFileRevealer final : public FileRevealer {
public:
    // Hands URLs to a file manager; answers whether one took them (with its reason when not).
    using ShowItems = std::function<QCoro::Task<FileActionOutcome>(QStringList uris)>;

    // Without `showItems` the folder is opened.
    DesktopFileRevealer(ShowItems showItems, std::shared_ptr<UrlOpener> urls);
    QCoro::Task<FileActionOutcome> reveal(QString path) override;

private:
    ShowItems m_showItems;
    std::shared_ptr<UrlOpener> m_urls;
};

// QFile::moveToTrash: the path is handed to the file system as data; no process is started.
class QtFileTrash final : public Trash {
public:
    FileActionOutcome moveToTrash(const QString& path) override;
};

} // namespace tallyra
