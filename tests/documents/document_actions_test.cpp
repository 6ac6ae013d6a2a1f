/*
 * Checks the three things a user can do with a document file: open it, show it in its folder, and
 * move it to the trash. Opening and revealing run the real adapters over recording or refusing
 * doubles, so the tests see the exact URL handed over and the message of each failure. Trashing
 * uses the real Qt trash inside a temporary home. File names full of shell characters go through
 * all three to show that a path arrives whole and that nothing in it is executed.
 */
#include "documents/application/documents_use_cases.h"
#include "documents/infrastructure/os_document_adapters.h"
#include "platform/file_actions.h"
#include "platform/url_opener.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Names a shell would take apart; each must reach the system as one path, unchanged.
const QStringList kHostileNames = {
    QStringLiteral("con espacios, comas y 'comillas'.pdf"),
    QStringLiteral("dólar $(touch pwned) y `touch pwned2`.pdf"),
    QStringLiteral("punto; y coma & rm -rf x (copia).pdf"),
    QStringLiteral("\"dobles\" #numeral %20 ?pregunta.pdf"),
};

// Opens nothing: it keeps the URLs it was asked for and gives the answer fixed at construction.
class RecordingUrlOpener final : public UrlOpener {
public:
    explicit RecordingUrlOpener(bool accept = true) : m_accept(accept) {}
    bool openUrl(const QUrl& url) override
    {
        // Recorded before answering, so a refused request leaves a trace too and an empty list
        // means the opener was not asked.
        opened << url;
        return m_accept;
    }
    QList<QUrl> opened;

private:
    bool m_accept;
};

// Returns the path of the new file, or an empty string if it could not be created. An existing
// file of that name is overwritten.
QString writeFile(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("%PDF-1.4\n");
    return path;
}

// Runs the task to its end and returns the message of the expected exception type. Another type
// passes through and fails the test, and a task that succeeds gives "<no failure>", which matches
// none of the expected messages.
template <typename Exception>
QString failureOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// A facility that refuses with a reason.
class RefusingTrash final : public Trash {
public:
    explicit RefusingTrash(QString reason) : m_reason(std::move(reason)) {}
    // The path is ignored, so tests can pass one that does not exist, such as "/x.pdf".
    FileActionOutcome moveToTrash(const QString&) override { return FileActionOutcome::failed(m_reason); }

private:
    QString m_reason;
};

// HOME and the XDG data home inside a temporary folder while the test runs, so the trash the
// system uses is one the test can look into.
class ScopedTrashHome {
public:
    // The old values are read in the initialiser list, before the body overwrites the variables.
    // The environment belongs to the whole process, so the object must live as long as the test
    // uses the trash.
    ScopedTrashHome()
        : m_home(qgetenv("HOME")), m_data(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
        QDir().mkpath(m_dir.path() + QStringLiteral("/data"));
    }
    ~ScopedTrashHome()
    {
        qputenv("HOME", m_home);
        // qgetenv returns an empty array for an unset variable, so empty is restored as unset.
        // Setting it to an empty text would leave a variable that was not there before.
        if (m_data.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_data);
    }
    QString path() const { return m_dir.path(); }
    // The freedesktop.org trash keeps the files themselves in Trash/files under the data home.
    QString trashFiles() const { return m_dir.path() + QStringLiteral("/data/Trash/files"); }

private:
    // Declared first, so the folder exists before the constructor body uses its path, and is
    // removed only after the destructor body has put the environment back.
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_data;
};

// Paths relative to the folder, sorted because the iterator promises no order. Hidden files are
// included so that a stray dot file would be noticed as well.
QStringList filesUnder(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

TEST(DocumentFileActionsTest, OpeningHandsThePathOverAsAFileUrl)
{
    QTemporaryDir dir;
    auto urls = std::make_shared<RecordingUrlOpener>();
    OpenFileInOsImpl opener(std::make_shared<DesktopFileOpener>(urls));
    for (const QString& name : kHostileNames) {
        const QString path = writeFile(dir.path(), name);
        runTask(opener.open(path));
        // takeLast needs a non-empty list, so the test stops here if the opener was never asked.
        ASSERT_FALSE(urls->opened.isEmpty()) << name.toStdString();
        // Taking the URL out empties the list again, so the next name cannot pass on the strength
        // of this one.
        const QUrl url = urls->opened.takeLast();
        EXPECT_TRUE(url.isLocalFile()) << name.toStdString();
        // The round trip through the URL must give back the same text: a "%20" in the name stays
        // those three characters and does not become a space.
        EXPECT_EQ(url.toLocalFile(), path);
        // Nothing but the path: no query or fragment cut off a "?" or "#" of the name.
        EXPECT_FALSE(url.hasQuery()) << name.toStdString();
        EXPECT_FALSE(url.hasFragment()) << name.toStdString();
    }
}

TEST(DocumentFileActionsTest, OpenFailuresCarryTheOpenersReason)
{
    QTemporaryDir dir;
    // The file exists in the first half, so the refusal of the opener is the only possible cause
    // of the failure.
    auto urls = std::make_shared<RecordingUrlOpener>(false);
    OpenDocumentInOs useCase(std::make_shared<OpenFileInOsImpl>(std::make_shared<DesktopFileOpener>(urls)));
    DocumentFile document;
    document.path = writeFile(dir.path(), QStringLiteral("sin-app.xyz.pdf"));
    EXPECT_EQ(failureOf<OpenFailedException>(useCase.call(document)),
              QStringLiteral("No hay una aplicación asociada a este tipo de archivo."));
    document.path = dir.path() + QStringLiteral("/no-existe.pdf");
    // Cleared of the first attempt, so that the list being empty at the end shows the missing file
    // was noticed before any URL was handed over.
    urls->opened.clear();
    EXPECT_EQ(failureOf<OpenFailedException>(useCase.call(document)), QStringLiteral("El archivo no existe."));
    EXPECT_TRUE(urls->opened.isEmpty());
}

TEST(DocumentFileActionsTest, RevealingSelectsTheFileOrOpensItsFolder)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), kHostileNames[1]);
    QList<QStringList> shown;
    bool managerAnswers = true;
    // The flag and the list are captured by reference, so changing managerAnswers later also
    // changes the answer of the revealers already built on this function.
    DesktopFileRevealer::ShowItems showItems = [&shown, &managerAnswers](QStringList uris) -> QCoro::Task<FileActionOutcome> {
        shown << uris;
        co_return managerAnswers ? FileActionOutcome::done() : FileActionOutcome::failed(QStringLiteral("sin gestor"));
    };
    auto urls = std::make_shared<RecordingUrlOpener>();
    auto revealer = std::make_shared<DesktopFileRevealer>(showItems, urls);
    PlatformFileExplorerImpl explorer(revealer);

    runTask(explorer.revealInExplorer(path));
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(shown[0].size(), 1);
    // The file manager gets a URI, not a path; decoding it must give the original name with its
    // "$(" and backticks.
    EXPECT_EQ(QUrl(shown[0][0]).toLocalFile(), path);
    EXPECT_TRUE(urls->opened.isEmpty());

    // No file manager takes it: the folder opens instead.
    managerAnswers = false;
    runTask(explorer.revealInExplorer(path));
    // The list was empty until now, so this single entry is the fallback, and it points to the
    // folder and not to the file.
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_EQ(urls->opened[0].toLocalFile(), dir.path());

    // Neither works: the file manager's reason.
    auto refusing = std::make_shared<RecordingUrlOpener>(false);
    // managerAnswers is still false, so both ways fail. The reason reported is that of the first
    // one tried.
    PlatformFileExplorerImpl nothing(std::make_shared<DesktopFileRevealer>(showItems, refusing));
    EXPECT_EQ(failureOf<OpenFailedException>(nothing.revealInExplorer(path)), QStringLiteral("sin gestor"));
}

TEST(DocumentFileActionsTest, TheTrashTakesExactlyTheFileAndRunsNothing)
{
    ScopedTrashHome home;
    const QString folder = home.path() + QStringLiteral("/docs");
    QDir().mkpath(folder);
    // The working directory is shared by the whole process and has to be put back. The loop uses
    // EXPECT, which does not return early, so a failed check still reaches the line that restores
    // it.
    const QString previous = QDir::currentPath();
    // A shell started on any of these names would leave its "pwned" files here.
    QDir::setCurrent(folder);
    // A neighbour that must survive: it shows that only the named file is taken.
    writeFile(folder, QStringLiteral("vecino.pdf"));
    DeleteDocumentToTrash useCase(std::make_shared<PlatformDocumentTrashImpl>(std::make_shared<QtFileTrash>()));
    for (const QString& name : kHostileNames) {
        DocumentFile document;
        document.path = writeFile(folder, name);
        runTask(useCase.call(document));
        EXPECT_FALSE(QFile::exists(document.path)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(home.trashFiles() + QLatin1Char('/') + name)) << name.toStdString();
    }
    QDir::setCurrent(previous);
    // Equality with the full listing catches both a lost neighbour and anything new, such as a
    // "pwned" file.
    EXPECT_EQ(filesUnder(folder), QStringList{QStringLiteral("vecino.pdf")});
    // Covers a command run from the home folder instead of the working directory.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/pwned")));
}

TEST(DocumentFileActionsTest, TrashFailuresSayTheSystemRefusedWithItsDetail)
{
    ScopedTrashHome home;
    PlatformDocumentTrashImpl real(std::make_shared<QtFileTrash>());
    EXPECT_EQ(failureOf<TrashFailedException>(real.sendToTrash(home.path() + QStringLiteral("/ya-no-está.pdf"))),
              QStringLiteral("El sistema operativo rechazó la operación. Detalle: El archivo no existe."));
    PlatformDocumentTrashImpl refusing(std::make_shared<RefusingTrash>(QStringLiteral("Permiso denegado")));
    EXPECT_EQ(failureOf<TrashFailedException>(refusing.sendToTrash(QStringLiteral("/x.pdf"))),
              QStringLiteral("El sistema operativo rechazó la operación. Detalle: Permiso denegado"));
    // An empty reason drops the whole "Detalle:" part, leaving no label with nothing after it.
    PlatformDocumentTrashImpl silent(std::make_shared<RefusingTrash>(QString()));
    EXPECT_EQ(failureOf<TrashFailedException>(silent.sendToTrash(QStringLiteral("/x.pdf"))),
              QStringLiteral("El sistema operativo rechazó la operación."));
}
