/*
 * Drives the documents screens against real files in a temporary folder, with the operating system
 * and client names replaced by fakes. A test writes files, builds a list or page from one bundle
 * of dependencies, waits for its asynchronous load to end, then clicks widgets found by object
 * name and checks what was shown, recorded or left on disk. The lists of one test share a single
 * change notifier, so a deletion made through one can reload another. Failures are injected either
 * by swapping the scanner before the dependencies are built or by setting a flag on the fake
 * system between actions.
 */
#include "design_system/components/elided_text_label.h"
#include "design_system/feedback/snack_bar.h"
#include "documents/application/documents_use_cases.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/filesystem_documents_scanner.h"
#include "documents/presentation/document_preview_page.h"
#include "documents/presentation/documents_home_page.h"
#include "documents/presentation/documents_list.h"
#include "documents_tree.h"
#include "shared/presentation/pdf_preview.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

using namespace tallyra;
using tallyra::test::at;
using tallyra::test::waitUntil;

namespace {

// The operating system's side of the actions, recorded; each can be told to fail.
struct FakeOs final : OpenFileInOs, PlatformFileExplorer, PlatformDocumentTrash {
    QStringList opened;
    QStringList revealed;
    QStringList trashed;
    bool failOpen = false;
    bool failTrash = false;

    // The path is recorded before the failure is raised, so a refused attempt still shows up in
    // `opened`. The exception reaches whoever awaits the task.
    QCoro::Task<void> open(QString path) override
    {
        opened << path;
        if (failOpen)
            throw OpenFailedException(QStringLiteral("sin aplicación"));
        co_return;
    }
    QCoro::Task<void> revealInExplorer(QString path) override
    {
        revealed << path;
        co_return;
    }
    QCoro::Task<void> sendToTrash(QString path) override
    {
        trashed << path;
        if (failTrash)
            throw TrashFailedException(QStringLiteral("El sistema operativo rechazó la operación."));
        // The file really goes, because the lists rescan the disk after a deletion and must find
        // one document fewer. A refused move throws above and leaves it in place.
        QFile::remove(path);
        co_return;
    }
};

// Stands in for an unreadable disk: both listings fail while the count still answers. Its message,
// "disco ausente", differs from the text the screens are expected to show, so a leaked internal
// message would fail the tests.
class FailingScanner final : public DocumentsScanner {
public:
    QCoro::Task<QList<DocumentFile>> listByScope(DocumentScope) override
    {
        throw DocumentsException(QStringLiteral("disco ausente"));
        // Unreachable, yet needed: the keyword makes this function a coroutine, so the exception
        // is kept in the task and raised at the await. Without it the throw would leave the call
        // itself.
        co_return {};
    }
    QCoro::Task<int> countByClient(qint64) override { co_return 0; }
    QCoro::Task<QList<qint64>> listClientIdsWithDocuments() override
    {
        throw DocumentsException(QStringLiteral("disco ausente"));
        co_return {};
    }
};

// Ignores the ids it is asked for and covers the three cases a label has to handle: client 12 has
// a name, client 30 is present with a null name, and any other id is absent from the answer.
class PickerNames final : public ClientNameLookup {
public:
    QCoro::Task<QHash<qint64, QString>> namesFor(QList<qint64>) override
    {
        co_return QHash<qint64, QString>{{12, QStringLiteral("Ganadera Sur SA")}, {30, QString()}};
    }
};

// Searches all descendants by object name and type, and gives null when either does not match.
// Tests that dereference the result directly therefore rely on the widget existing at that moment.
template <typename T>
T* child(QObject* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Member order matters here. The window comes after the tree, the fakes and `changes`, so it is
// destroyed first and takes its child lists with it while everything they point to is still alive.
class DocumentsScreensTest : public ::testing::Test {
protected:
    test::DocumentsTree tree;
    // The folder comes from a callback, which keeps the scan inside the temporary tree instead of
    // the user's own Documents folder. The callback captures the fixture, so the scanner must not
    // be used after it.
    std::shared_ptr<DocumentsScanner> scanner = std::make_shared<FilesystemDocumentsScanner>(
        std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"), [this] { return tree.documentsDir(); }));
    std::shared_ptr<FakeOs> os = std::make_shared<FakeOs>();
    DocumentsChanges changes;
    QList<std::pair<QString, QVariant>> navigations;

    // Builds new use cases on each call from whatever `scanner` holds then, so a test that wants
    // another scanner must replace it first. `changes` is passed by address and the navigation
    // callback captures the fixture; both must outlive the screens.
    DocumentsScreenDeps deps()
    {
        DocumentsScreenDeps deps;
        deps.listDocuments = std::make_shared<ListDocumentsByScope>(scanner);
        deps.listClients = std::make_shared<ListClientsWithDocuments>(scanner, std::make_shared<PickerNames>());
        // One fake serves all three operating system interfaces, so a test can read in one place
        // what was opened, revealed or trashed.
        deps.openDocument = std::make_shared<OpenDocumentInOs>(os);
        deps.openLocation = std::make_shared<OpenDocumentLocation>(os);
        deps.deleteToTrash = std::make_shared<DeleteDocumentToTrash>(os);
        deps.changes = &changes;
        deps.navigate = [this](const QString& location, const QVariant& extra) { navigations.append({location, extra}); };
        return deps;
    }

    // A list over a window of studio size, loaded.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window owns the list, so callers must not delete it. Both are sized by hand because no
    // layout does it, and the window is shown because a child counts as visible only when its
    // ancestors are.
    DocumentsList* showList(DocumentScope scope)
    {
        window->resize(900, 700);
        auto* list = new DocumentsList(deps(), std::move(scope), window.get());
        list->resize(900, 700);
        window->show();
        waitLoaded(*list);
        return list;
    }
    // Waits for loading to end, whether it succeeded or failed. A timeout is recorded as a failure
    // but does not stop the test. A reload that has not yet been flagged as loading would be
    // missed, since the condition would hold at once.
    static void waitLoaded(DocumentsList& list)
    {
        EXPECT_TRUE(waitUntil([&] { return !list.isLoading(); }));
    }
    // Reads the documents left after filtering, in the list's order, without going through the
    // view's rows.
    static QStringList shownNames(const DocumentsList& list)
    {
        QStringList names;
        for (const DocumentFile& document : list.shownDocuments())
            names << document.displayName;
        return names;
    }
    static QStringList comboItems(QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    // Looks among the shown documents only, so one hidden by a filter is not found. If two shared
    // a display name, the first would be taken.
    DocumentActionsSheet* sheetFor(DocumentsList& list, const QString& displayName)
    {
        for (const DocumentFile& document : list.shownDocuments()) {
            if (document.displayName == displayName)
                return list.openActions(document);
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and null goes back to the caller.
        ADD_FAILURE() << "no document " << displayName.toStdString();
        return nullptr;
    }
    // Waits for the dialog instead of looking once, so it can be called straight after the click
    // on delete.
    QDialog* confirmation()
    {
        return test::waitForDialog(window.get(), QStringLiteral("deleteDocumentConfirmation"));
    }
    // Null while no message is showing, which is why tests wait for it to become non-null after an
    // action that ends asynchronously.
    SnackBar* snackBar() const { return SnackBarHost::of(window.get())->current(); }
};

} // namespace

TEST(DocumentFormatsTest, SizesAndDates)
{
    // The unit is chosen from the bytes before rounding: 1048575 is one byte short of a megabyte,
    // so it stays in KB and rounds to 1024,0, while 1048576 becomes 1,0 MB. Below 1 KB the unit is
    // still KB, as 512 / 1024 = 0,5.
    const std::vector<std::pair<qint64, const char*>> sizes = {
        {0, "0,0 KB"}, {512, "0,5 KB"}, {1048575, "1024,0 KB"}, {1048576, "1,0 MB"}, {5 * 1048576 + 524288, "5,5 MB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatDocumentSize(bytes), QString::fromLatin1(text)) << bytes;
    // One minute before midnight catches a conversion between time zones that would move the date
    // to the next day.
    EXPECT_EQ(formatDocumentDate(QDateTime(QDate(2025, 3, 7), QTime(23, 59))), QStringLiteral("07/03/2025"));
}

TEST_F(DocumentsScreensTest, ListShowsNamesNewestFirstAndFiltersByYearAndType)
{
    // The files are written out of date order, so the expected order can only come from their
    // modification times.
    tree.file(QStringLiteral("general/2025/reporte-saldos_2025-03-07.pdf"), at(2025, 3, 7));
    tree.file(QStringLiteral("general/2025/reporte-saldos_2025-05-02.xlsx"), at(2025, 5, 2));
    tree.file(QStringLiteral("general/2024/reporte-saldos_2024-11-30.pdf"), at(2024, 11, 30));
    tree.file(QStringLiteral("general/2025/mora_2025-04-01.csv"), at(2025, 4, 1));
    // A December close exported in January lies in the 2025 folder and counts as 2026.
    tree.file(QStringLiteral("general/2025/cierre-mensual_2025-12.pdf"), at(2026, 1, 3));
    // The name matches no known report, so this document is listed under its plain file name and
    // adds no type to the filter.
    tree.file(QStringLiteral("general/2025/notas.pdf"), at(2025, 1, 1));
    DocumentsList* list = showList(DocumentScope::general());

    // Newest first by modification time: 3 January 2026, then 2 May, 1 April, 7 March and 1
    // January 2025, then 30 November 2024. The December close leads although its name says
    // 2025-12.
    EXPECT_EQ(shownNames(*list),
              (QStringList{QStringLiteral("Cierre mensual - 2025-12"), QStringLiteral("Reporte de saldos - 2025-05-02"),
                           QStringLiteral("Reporte de mora - 2025-04-01"), QStringLiteral("Reporte de saldos - 2025-03-07"),
                           QStringLiteral("notas.pdf"), QStringLiteral("Reporte de saldos - 2024-11-30")}));
    auto* years = child<QComboBox>(list, "documentsYearFilter");
    auto* kinds = child<QComboBox>(list, "documentsKindFilter");
    EXPECT_EQ(comboItems(years), (QStringList{QStringLiteral("Todos"), QStringLiteral("2026"), QStringLiteral("2025"),
                                              QStringLiteral("2024")}));
    // Unknown documents have no entry of their own.
    EXPECT_EQ(comboItems(kinds), (QStringList{QStringLiteral("Todos"), QStringLiteral("Cierre mensual"),
                                              QStringLiteral("Reporte de mora"), QStringLiteral("Reporte de saldos")}));

    // Setting the index from code does not emit `activated`, which Qt reserves for a choice by the
    // user, so the signal is emitted by hand. Index 2 is 2025 here, and index 3 below is "Reporte
    // de saldos".
    years->setCurrentIndex(2);
    Q_EMIT years->activated(2);
    kinds->setCurrentIndex(3);
    Q_EMIT kinds->activated(3);
    // Both filters apply together. Four documents date from 2025 and two of them are balance
    // reports. The type is the kind of report, not the extension, so the xlsx and the pdf both
    // pass.
    EXPECT_EQ(shownNames(*list), (QStringList{QStringLiteral("Reporte de saldos - 2025-05-02"),
                                              QStringLiteral("Reporte de saldos - 2025-03-07")}));
    EXPECT_TRUE(child<QWidget>(list, "documentsListView")->isVisible());

    // Nothing passes: the empty state, while the filters stay to be changed.
    list->selectYear(2026);
    EXPECT_TRUE(shownNames(*list).isEmpty());
    EXPECT_TRUE(child<QWidget>(list, "documentsEmptyState")->isVisible());
    EXPECT_TRUE(child<QWidget>(list, "documentsFilterBar")->isVisible());

    // Clearing the type leaves the year at 2026, so the close, the one document of that year,
    // comes back.
    list->selectKind(std::nullopt);
    EXPECT_EQ(shownNames(*list), QStringList{QStringLiteral("Cierre mensual - 2025-12")});
}

TEST_F(DocumentsScreensTest, AnEmptyFolderShowsOnlyTheEmptyStateAndUnknownFilesNoTypes)
{
    // Nothing has been written yet, so even the general folder does not exist. That must read as
    // an empty list and not as an error.
    DocumentsList* list = showList(DocumentScope::general());
    EXPECT_FALSE(child<QWidget>(list, "documentsFilterBar")->isVisible());
    auto* empty = child<QWidget>(list, "documentsEmptyState");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(child<QLabel>(empty, "emptyStateTitle")->text(), QStringLiteral("No hay documentos generados todavía."));

    tree.file(QStringLiteral("general/2025/notas.pdf"));
    // The file was written behind the list's back, so the test announces the change itself to
    // start a reload.
    changes.notifyChanged();
    waitLoaded(*list);
    EXPECT_EQ(comboItems(child<QComboBox>(list, "documentsKindFilter")), QStringList{QStringLiteral("Todos")});
    EXPECT_EQ(shownNames(*list), QStringList{QStringLiteral("notas.pdf")});
}

TEST_F(DocumentsScreensTest, AFailedListingShowsItsError)
{
    // Replaced before the list is built, because the use cases take the scanner when the
    // dependencies are made.
    scanner = std::make_shared<FailingScanner>();
    DocumentsList* list = showList(DocumentScope::general());
    auto* error = child<QLabel>(list, "documentsListError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // The user sees a fixed explanation after the prefix, without the scanner's own "disco
    // ausente".
    EXPECT_EQ(error->text(),
              QStringLiteral("Error al cargar documentos: ")
                  + QStringLiteral("No se pudo leer o escribir el archivo. Verificá que la carpeta exista y que tengas "
                                   "permiso sobre ella, y volvé a intentar."));
}

TEST_F(DocumentsScreensTest, TheSheetOffersPreviewForPdfOnlyAndRunsEachAction)
{
    const QString pdf = tree.file(QStringLiteral("general/2025/reporte-saldos_2025-03-07.pdf"), at(2025, 3, 7));
    tree.file(QStringLiteral("general/2025/mora_2025-03-01.csv"), at(2025, 3, 1));
    DocumentsList* list = showList(DocumentScope::general());

    DocumentActionsSheet* csvSheet = sheetFor(*list, QStringLiteral("Reporte de mora - 2025-03-01"));
    // The button is absent from the sheet, not merely hidden or disabled.
    EXPECT_EQ(child<QWidget>(csvSheet, "documentActionPreview"), nullptr);
    csvSheet->finish(QDialog::Rejected);

    DocumentActionsSheet* sheet = sheetFor(*list, QStringLiteral("Reporte de saldos - 2025-03-07"));
    EXPECT_EQ(child<ElidedTextLabel>(sheet, "documentActionsTitle")->fullText(), QStringLiteral("Reporte de saldos - 2025-03-07"));
    child<QPushButton>(sheet, "documentActionPreview")->click();
    // Checked without waiting: navigation has to happen within the click itself. An assertion that
    // stops the test guards the indexing below.
    ASSERT_EQ(navigations.size(), 1);
    EXPECT_EQ(navigations[0].first, QStringLiteral("/documents/preview"));
    // The location carries no id, so the document itself travels as the extra value and must
    // survive the trip through QVariant.
    EXPECT_EQ(navigations[0].second.value<DocumentFile>().path, pdf);

    child<QPushButton>(sheetFor(*list, QStringLiteral("Reporte de saldos - 2025-03-07")), "documentActionOpen")->click();
    child<QPushButton>(sheetFor(*list, QStringLiteral("Reporte de saldos - 2025-03-07")), "documentActionReveal")->click();
    // Opening and revealing run as tasks, so the test waits until both have been recorded before
    // comparing paths.
    EXPECT_TRUE(waitUntil([&] { return !os->opened.isEmpty() && !os->revealed.isEmpty(); }));
    EXPECT_EQ(os->opened, QStringList{pdf});
    EXPECT_EQ(os->revealed, QStringList{pdf});

    os->failOpen = true;
    child<QPushButton>(sheetFor(*list, QStringLiteral("Reporte de saldos - 2025-03-07")), "documentActionOpen")->click();
    ASSERT_TRUE(waitUntil([&] { return snackBar() != nullptr; }));
    // The exception's own text, "sin aplicación", is not what reaches the user.
    EXPECT_EQ(snackBar()->request().message,
              QStringLiteral("No se pudo abrir el archivo. Verificá que tenga una app asociada."));
}

TEST_F(DocumentsScreensTest, CancellingTheConfirmationKeepsTheSheetAndTheFile)
{
    const QString path = tree.file(QStringLiteral("general/2025/mora_2025-03-01.pdf"));
    DocumentsList* list = showList(DocumentScope::general());
    // A guarded pointer turns null if the sheet is deleted, so the check after cancelling can
    // detect that instead of reading freed memory.
    QPointer<DocumentActionsSheet> sheet = sheetFor(*list, QStringLiteral("Reporte de mora - 2025-03-01"));
    child<QPushButton>(sheet, "documentActionDelete")->click();
    QDialog* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "confirmTitle")->text(), QStringLiteral("¿Mover a la papelera?"));
    EXPECT_EQ(child<QLabel>(dialog, "confirmText")->text(),
              QStringLiteral("El archivo se va a poder recuperar desde la papelera del sistema."));
    EXPECT_EQ(child<QPushButton>(dialog, "confirmAccept")->text(), QStringLiteral("Mover"));
    child<QPushButton>(dialog, "confirmCancel")->click();
    EXPECT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    // Lets pending events run once more, so that a sheet closing late or a move begun by mistake
    // would show before the checks.
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(os->trashed.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(DocumentsScreensTest, AMoveToTheTrashReloadsEveryListAndAFailedOneOffersTheFolder)
{
    const QString kept = tree.file(QStringLiteral("general/2025/mora_2025-03-01.pdf"), at(2025, 3, 1));
    tree.file(QStringLiteral("general/2025/mora_2025-03-02.pdf"), at(2025, 3, 2));
    DocumentsList* list = showList(DocumentScope::general());
    // A second list on the same scope stands for another open screen. It shares `changes` with the
    // first and is not shown, since a child added to a visible window stays hidden until asked.
    auto* other = new DocumentsList(deps(), DocumentScope::general(), window.get());
    waitLoaded(*other);

    os->failTrash = true;
    child<QPushButton>(sheetFor(*list, QStringLiteral("Reporte de mora - 2025-03-01")), "documentActionDelete")->click();
    child<QPushButton>(confirmation(), "confirmAccept")->click();
    ASSERT_TRUE(waitUntil([&] { return snackBar() != nullptr; }));
    // Copied, so the request and its action can still be used whatever happens to the bar.
    const SnackBarRequest failed = snackBar()->request();
    EXPECT_EQ(failed.message, QStringLiteral("No pudimos moverlo a la papelera. Eliminalo desde el explorador del SO."));
    EXPECT_EQ(failed.actionLabel, QStringLiteral("Abrir ubicación"));
    // It stays until the user acts.
    EXPECT_EQ(failed.duration, std::nullopt);
    // Runs the action directly, as pressing its button would. It must lead to the file whose move
    // failed.
    failed.onAction();
    EXPECT_TRUE(waitUntil([&] { return os->revealed == QStringList{kept}; }));
    EXPECT_EQ(list->shownDocuments().size(), 2);
    // Removes the failure message, so the bar found at the end has to come from the second
    // attempt.
    SnackBarHost::of(window.get())->dismissCurrent();

    os->failTrash = false;
    bool otherReloaded = false;
    // `isLoading` would be false both before and after the reload, so the signal is what proves
    // that the second list loaded again.
    QObject::connect(other, &DocumentsList::loaded, other, [&] { otherReloaded = true; });
    child<QPushButton>(sheetFor(*list, QStringLiteral("Reporte de mora - 2025-03-01")), "documentActionDelete")->click();
    child<QPushButton>(confirmation(), "confirmAccept")->click();
    ASSERT_TRUE(waitUntil([&] { return otherReloaded && list->shownDocuments().size() == 1; }));
    EXPECT_EQ(shownNames(*other), QStringList{QStringLiteral("Reporte de mora - 2025-03-02")});
    ASSERT_NE(snackBar(), nullptr);
    EXPECT_EQ(snackBar()->request().message, QStringLiteral("Movido a la papelera."));
}

TEST_F(DocumentsScreensTest, PickerListsClientsWithCountsAndLeadsToTheirDocuments)
{
    tree.file(QStringLiteral("clientes/12 - Ganadera Sur SA/2025/resumen-cta-cte_2025-03-07.pdf"));
    // Client 7 has a folder whose one file is not a document. It must still be listed, with a
    // count of 0.
    tree.file(QStringLiteral("clientes/7/2025/x.tmp"));
    tree.file(QStringLiteral("clientes/30 - Sin nombre/2025/resumen-cta-cte_2025-03-07.pdf"));
    tree.file(QStringLiteral("clientes/30 - Sin nombre/2025/resumen-cta-cte_2025-03-08.pdf"));
    ClientDocumentsPickerPage picker(deps());
    bool done = false;
    // Connected after construction, so the page must not finish loading inside its constructor, or
    // the signal would be missed and the wait would time out.
    QObject::connect(&picker, &ClientDocumentsPickerPage::loaded, &picker, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    auto* view = child<QListView>(&picker, "clientPickerView");
    QStringList rows;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        rows << index.data().toString() + QStringLiteral(" · ")
                + ClientsWithDocumentsModel::countText(index.data(ClientsWithDocumentsModel::countRole).toInt());
    }
    // The three labels match the three answers of the name lookup: a null name gives the
    // "(eliminado)" form with the number, a missing entry gives "desconocido", and a real name is
    // used as it is. The noun is singular for a count of 1 and plural for 0 and 2.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Cliente N° 30 (eliminado) · 2 docs"),
                                 QStringLiteral("Cliente desconocido · 0 docs"),
                                 QStringLiteral("Ganadera Sur SA · 1 doc")}));
    // The view needs a size and must be shown before the rectangle of a row can be used for a
    // click.
    picker.resize(600, 400);
    picker.show();
    // Item views take mouse events on their viewport, and `visualRect` uses its coordinates. Row 2
    // is client 12, whose id ends the expected location.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
    ASSERT_EQ(navigations.size(), 1);
    EXPECT_EQ(navigations[0].first, QStringLiteral("/documents/client/12"));
}

TEST_F(DocumentsScreensTest, HomePageHasBothTabsAndAFailedPickerSaysSo)
{
    scanner = std::make_shared<FailingScanner>();
    DocumentsHomePage home(deps());
    EXPECT_EQ(home.tabs()->count(), 2);
    EXPECT_EQ(home.tabs()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(home.tabs()->tabText(1), QStringLiteral("Por cliente"));
    EXPECT_EQ(home.tabs()->currentIndex(), 0);
    // The page is not shown, so the test waits for the error label to exist instead of asking
    // whether it is visible.
    ASSERT_TRUE(waitUntil([&] { return child<QLabel>(&home, "clientPickerError") != nullptr; }));
    EXPECT_EQ(child<QLabel>(&home, "clientPickerError")->text(),
              QStringLiteral("Error al cargar clientes: ")
                  + QStringLiteral("No se pudo leer o escribir el archivo. Verificá que la carpeta exista y que tengas "
                                   "permiso sobre ella, y volvé a intentar."));
}

TEST_F(DocumentsScreensTest, PreviewShowsThePagesOfAPdfAndAnErrorForAnythingElse)
{
    const QString path = tree.root() + QStringLiteral("/general/2025/reporte-saldos_2025-03-07.pdf");
    // The PDF writer does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The block ends the painter and then the writer, in reverse order of declaration. That
        // completes the PDF on disk before the page below reads it.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Página uno"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Página dos"));
    }
    DocumentFile document = *FilesystemDocumentsScanner::parse(path);
    bool back = false;
    DocumentPreviewPage page(document, [&] { back = true; });
    // Three states are needed: no signal yet, loaded, and failed. A plain bool could not tell
    // waiting from failure.
    std::optional<bool> ready;
    QObject::connect(&page, &DocumentPreviewPage::ready, &page, [&](bool ok) { ready = ok; });
    ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
    EXPECT_TRUE(*ready);
    EXPECT_EQ(page.preview()->pageCount(), 2);
    EXPECT_EQ(child<ElidedTextLabel>(&page, "documentsPageTitle")->fullText(), QStringLiteral("Reporte de saldos - 2025-03-07"));
    child<QAbstractButton>(&page, "documentsPageBack")->click();
    EXPECT_TRUE(back);

    // The name is that of a valid report but the content is plain text, so the parse succeeds and
    // the failure comes from loading the PDF.
    const QString broken = tree.file(QStringLiteral("general/2025/mora_2025-03-07.pdf"), at(2025, 3, 7), "no soy un pdf");
    DocumentPreviewPage failing(*FilesystemDocumentsScanner::parse(broken), {});
    // Without this the wait below would end at once on the first page's result.
    ready.reset();
    QObject::connect(&failing, &DocumentPreviewPage::ready, &failing, [&](bool ok) { ready = ok; });
    ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
    EXPECT_FALSE(*ready);
    EXPECT_NE(child<QWidget>(&failing, "documentPreviewError"), nullptr);
}
