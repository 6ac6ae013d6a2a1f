/*
 * Checks how the documents folder is read: which files are listed, what their names say, in what
 * order they come, and which clients have any. Each test lays out files in a temporary tree, and
 * the scanner finds them through a resolver pointed at it. The use case that lists clients joins
 * the scanner's ids and counts with names from a separate lookup, replaced here by FixedNames. One
 * test holds the program's work pool to show that the walk runs there and not on the calling
 * thread.
 */
#include "documents/application/documents_use_cases.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/filesystem_documents_scanner.h"
#include "documents_tree.h"
#include "platform/work_pool.h"
#include "support/held_pool.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <unistd.h>

using namespace tallyra;
using tallyra::test::at;
using tallyra::test::runTask;

namespace {

// The members depend on each other in this order: the resolver asks the tree for its folder, and
// the scanner uses the resolver.
class DocumentsScannerTest : public ::testing::Test {
protected:
    test::DocumentsTree tree;
    std::shared_ptr<DefaultPathResolver> resolver = std::make_shared<DefaultPathResolver>(
        QStringLiteral("tallyra"), [this] { return tree.documentsDir(); });
    FilesystemDocumentsScanner scanner{resolver};

    QList<DocumentFile> list(const DocumentScope& scope) { return runTask(scanner.listByScope(scope)); }
    // Keeps the order of the listing, so comparing with a list of names checks the sorting too.
    QStringList names(const DocumentScope& scope)
    {
        QStringList result;
        for (const DocumentFile& document : list(scope))
            result << document.displayName;
        return result;
    }
};

// A name lookup that knows some ids and counts its calls.
class FixedNames final : public ClientNameLookup {
public:
    // Ids it does not know are left out of the answer, as happens for a client that has been
    // deleted.
    explicit FixedNames(QHash<qint64, QString> names) : m_names(std::move(names)) {}
    QCoro::Task<QHash<qint64, QString>> namesFor(QList<qint64> ids) override
    {
        ++calls;
        QHash<qint64, QString> found;
        for (const qint64 id : ids) {
            if (m_names.contains(id))
                found.insert(id, m_names.value(id));
        }
        co_return found;
    }
    int calls = 0;

private:
    QHash<qint64, QString> m_names;
};

} // namespace

TEST_F(DocumentsScannerTest, ReadsKindFormatAndNameFromEachFileName)
{
    struct Case {
        const char* file;
        const char* displayName; // nullptr: not listed
        DocumentKind kind;
        DocumentFormat format;
    };
    // A known prefix becomes a label and the text after the first underscore is kept whole:
    // "reporte-saldos_2025-03-07_(2).pdf" gives "Reporte de saldos - 2025-03-07_(2)". Matching
    // ignores case in prefix and extension. An unknown prefix, including "top-deudores" without
    // its number, still lists the file, under its full file name. Other extensions, partial files
    // and names starting with a dot are not listed.
    const std::vector<Case> cases = {
        {"reporte-saldos_2025-03-07.xlsx", "Reporte de saldos - 2025-03-07", DocumentKind::reporteSaldos, DocumentFormat::xlsx},
        {"REPORTE-SALDOS_x.PDF", "Reporte de saldos - x", DocumentKind::reporteSaldos, DocumentFormat::pdf},
        {"reporte-saldos_2025-03-07_(2).pdf", "Reporte de saldos - 2025-03-07_(2)", DocumentKind::reporteSaldos,
         DocumentFormat::pdf},
        {"top-10-deudores_2025-03-07.csv", "Top deudores - 2025-03-07", DocumentKind::topDeudores, DocumentFormat::csv},
        {"reporte-cobranzas_2025-01__2025-03.csv", "Reporte de cobranzas - 2025-01__2025-03",
         DocumentKind::reporteCobranzas, DocumentFormat::csv},
        {"notas.pdf", "notas.pdf", DocumentKind::unknown, DocumentFormat::pdf},
        {"instructivo-delegacion_2025-03-07.pdf", "instructivo-delegacion_2025-03-07.pdf", DocumentKind::unknown,
         DocumentFormat::pdf},
        {"top-deudores_2025-03-07.pdf", "top-deudores_2025-03-07.pdf", DocumentKind::unknown, DocumentFormat::pdf},
        {"notas.docx", nullptr, DocumentKind::unknown, DocumentFormat::pdf},
        {".~lock.pdf", nullptr, DocumentKind::unknown, DocumentFormat::pdf},
        {"informe.tmp", nullptr, DocumentKind::unknown, DocumentFormat::pdf},
        {"reporte-saldos_2025-03-07.pdf.partial", nullptr, DocumentKind::unknown, DocumentFormat::pdf},
        {".DS_Store", nullptr, DocumentKind::unknown, DocumentFormat::pdf},
    };
    // All the files go into one folder, so a single listing has to sort out the good from the bad.
    for (const Case& c : cases)
        tree.file(QStringLiteral("general/2025/") + QString::fromUtf8(c.file));
    const QList<DocumentFile> documents = list(DocumentScope::general());
    for (const Case& c : cases) {
        const QString path = tree.root() + QStringLiteral("/general/2025/") + QString::fromUtf8(c.file);
        const auto found = std::find_if(documents.begin(), documents.end(),
                                        [&](const DocumentFile& document) { return document.path == path; });
        // For these cases the kind and format in the table are only fillers and are not compared.
        if (!c.displayName) {
            EXPECT_EQ(found, documents.end()) << c.file;
            continue;
        }
        // Stops before the iterator is used, as it may not be dereferenced when nothing was found.
        ASSERT_NE(found, documents.end()) << c.file;
        EXPECT_EQ(found->displayName, QString::fromUtf8(c.displayName)) << c.file;
        EXPECT_EQ(toString(found->kind), toString(c.kind)) << c.file;
        EXPECT_EQ(found->format, c.format) << c.file;
        EXPECT_EQ(found->sizeBytes, 100) << c.file;
    }
    // Of the 13 files, 8 are to be listed. The total would reveal an extra entry that the search
    // by path cannot see.
    EXPECT_EQ(documents.size(), 8);
}

TEST_F(DocumentsScannerTest, ListsRecursivelyNewestFirstAndOnlyTheScopesFolders)
{
    tree.file(QStringLiteral("general/2024/mora_2024-12-31.pdf"), at(2024, 12, 31));
    tree.file(QStringLiteral("general/2025/deeper/still/reporte-grupo_2025-02-01.pdf"), at(2025, 2, 1));
    // The time given to the file decides its place, not the date in its name: this one says
    // 2025-01 but is dated March, so it comes before the report named 2025-02-01 and dated
    // February.
    tree.file(QStringLiteral("general/2025/cierre-mensual_2025-01.pdf"), at(2025, 3, 1));
    tree.file(QStringLiteral("clientes/12 - Old Name/2024/resumen-cta-cte_2024-05-01.pdf"), at(2024, 5, 1));
    tree.file(QStringLiteral("clientes/12 - New Name/2025/resumen-cta-cte_2025-05-01.pdf"), at(2025, 5, 1));
    tree.file(QStringLiteral("clientes/12/2025/resumen-cta-cte_2025-06-01.pdf"), at(2025, 6, 1));
    tree.file(QStringLiteral("clientes/123 - Other/2025/resumen-cta-cte_2025-07-01.pdf"), at(2025, 7, 1));
    // The newest file of all, in a folder that has the id and a dash but no name. If that folder
    // were taken for client 12, this file would head the list.
    tree.file(QStringLiteral("clientes/12 -/2025/resumen-cta-cte_2025-08-01.pdf"), at(2025, 8, 1));

    EXPECT_EQ(names(DocumentScope::general()),
              (QStringList{QStringLiteral("Cierre mensual - 2025-01"), QStringLiteral("Reporte por grupo - 2025-02-01"),
                           QStringLiteral("Reporte de mora - 2024-12-31")}));
    // Every folder of client 12 whatever its name; not 123's, not a folder whose name only starts alike.
    EXPECT_EQ(names(DocumentScope::client(12, QStringLiteral("Nombre actual"))),
              (QStringList{QStringLiteral("Resumen cuenta corriente - 2025-06-01"),
                           QStringLiteral("Resumen cuenta corriente - 2025-05-01"),
                           QStringLiteral("Resumen cuenta corriente - 2024-05-01")}));
    // Counting must choose the same folders as listing: three files for 12, spread over three
    // folders, and one for 123.
    EXPECT_EQ(runTask(scanner.countByClient(12)), 3);
    EXPECT_EQ(runTask(scanner.countByClient(123)), 1);
}

TEST_F(DocumentsScannerTest, ClientsWithFilesAreThoseWhoseFoldersHoldAnyFile)
{
    // Two files for client 12, whose id must still appear only once.
    tree.file(QStringLiteral("clientes/12 - Ganadera Sur/2025/resumen-cta-cte_2025-03-07.pdf"));
    tree.file(QStringLiteral("clientes/12 - Ganadera Sur/2025/resumen-cta-cte_2025-03-07.csv"));
    tree.file(QStringLiteral("clientes/7/2025/resumen-cta-cte_2025-03-07.pdf.tmp"));
    // Neither this folder, whose name has no id, nor the file "12.pdf" directly under clientes
    // adds a client.
    tree.file(QStringLiteral("clientes/abc/2025/resumen-cta-cte_2025-03-07.pdf"));
    tree.file(QStringLiteral("clientes/12.pdf"));
    tree.folder(QStringLiteral("clientes/9 - Vacío/2025"));

    // Client 9 has folders but no file and is left out. The expected order puts 12 before 7, so it
    // is not ascending by number.
    EXPECT_EQ(runTask(scanner.listClientIdsWithDocuments()), (QList<qint64>{12, 7}));
    // A temporary file makes the client appear but is not counted.
    EXPECT_EQ(runTask(scanner.countByClient(7)), 0);
    // "12.pdf" lies outside the client's folder and does not raise the count to 3.
    EXPECT_EQ(runTask(scanner.countByClient(12)), 2);
    EXPECT_EQ(runTask(scanner.countByClient(9)), 0);
}

TEST_F(DocumentsScannerTest, AMissingTreeIsEmptyNotAnError)
{
    // Nothing has been added to the tree here. This is the state before the first document is
    // saved, so each query has to answer with nothing instead of throwing.
    EXPECT_TRUE(list(DocumentScope::general()).isEmpty());
    EXPECT_TRUE(list(DocumentScope::client(3)).isEmpty());
    EXPECT_TRUE(runTask(scanner.listClientIdsWithDocuments()).isEmpty());
    EXPECT_EQ(runTask(scanner.countByClient(3)), 0);
    ListClientsWithDocuments useCase(std::make_shared<FilesystemDocumentsScanner>(resolver),
                                     std::make_shared<FixedNames>(QHash<qint64, QString>{}));
    EXPECT_TRUE(runTask(useCase.call()).isEmpty());
}

TEST_F(DocumentsScannerTest, AnUnreadableFolderFailsTheListing)
{
    // The superuser can read a folder whatever its permissions, so the listing would succeed and
    // the test would fail for no good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    tree.file(QStringLiteral("general/2025/mora_2025-03-07.pdf"));
    const QString locked = tree.root() + QStringLiteral("/general/2025");
    // Removes every permission, which makes the folder impossible to read though it exists. That
    // separates this case from a missing folder, which counts as empty.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    EXPECT_THROW(list(DocumentScope::general()), DocumentsException);
    // Gives the permissions back so that the temporary tree can be deleted. EXPECT_THROW above
    // does not return on failure, so this line is reached then too.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(DocumentsScannerTest, TheWalkRunsOnTheProgramsPoolWhileTheEventLoopGoesOn)
{
    tree.file(QStringLiteral("general/2025/mora_2025-03-07.pdf"));
    // The program's pool is taken until the test lets it go; Qt's global pool stays free.
    test::HeldPool held(workPool());
    std::optional<QList<DocumentFile>> result;
    // Stores the result when the listing ends, so the test can watch for it without blocking. It
    // takes references, so the scanner and the result have to outlive the running task.
    auto collect = [](FilesystemDocumentsScanner& s, std::optional<QList<DocumentFile>>& out) -> QCoro::Task<void> {
        QCoro::Task<QList<DocumentFile>> listing = s.listByScope(DocumentScope::general());
        out = co_await std::move(listing);
    };
    // Starts at once and returns at the first suspension, while the walk is still queued behind
    // the held pool.
    QCoro::Task<void> running = collect(scanner, result);
    // The event loop keeps turning while the walk waits for the pool: it is not done on this thread.
    bool ticked = false;
    // A timer of zero fires only when the event loop turns. A walk that blocked this thread would
    // keep it from ticking.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ticked; }));
    // Nor does it go elsewhere while the pool is taken.
    EXPECT_FALSE(test::waitUntil([&] { return result.has_value(); }, 300));
    // Only now may the walk start, so the result arriving after this line ties it to that pool.
    held.release();
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 1);
}

TEST_F(DocumentsScannerTest, ClientsWithDocumentsCarryCountsAndNamesInSpanishOrder)
{
    // The folder says "Zeta" but the lookup says "zeta SRL"; the row must show the name from the
    // lookup.
    tree.file(QStringLiteral("clientes/3 - Zeta/2025/resumen-cta-cte_2025-03-07.pdf"));
    tree.file(QStringLiteral("clientes/4 - Álvarez/2025/resumen-cta-cte_2025-03-07.pdf"));
    tree.file(QStringLiteral("clientes/4 - Álvarez/2025/resumen-cta-cte_2025-03-08.pdf"));
    tree.file(QStringLiteral("clientes/5 - Borrado/2025/resumen-cta-cte_2025-03-07.pdf"));
    // Client 6 has only a temporary file, so it is listed with a count of 0.
    tree.file(QStringLiteral("clientes/6/2025/informe.tmp"));
    // Id 5 is left out on purpose: its folder remains on disk but the client is gone, which leads
    // to "Cliente desconocido".
    auto names = std::make_shared<FixedNames>(QHash<qint64, QString>{
        {3, QStringLiteral("zeta SRL")}, {4, QStringLiteral("Álvarez e hijos")}, {6, QStringLiteral("Beta SA")}});
    ListClientsWithDocuments useCase(std::make_shared<FilesystemDocumentsScanner>(resolver), names);
    const QList<ClientWithDocuments> clients = runTask(useCase.call());
    QStringList rows;
    for (const ClientWithDocuments& client : clients)
        rows << QStringLiteral("%1 %2 %3").arg(client.clientId).arg(client.name).arg(client.count);
    // Accents and case do not decide the order; a client that no longer exists is named so.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("4 Álvarez e hijos 2"), QStringLiteral("6 Beta SA 0"),
                                 QStringLiteral("5 Cliente desconocido 1"), QStringLiteral("3 zeta SRL 1")}));
    // The names are asked for once, for all the ids together, and not once for each client.
    EXPECT_EQ(names->calls, 1);
}
