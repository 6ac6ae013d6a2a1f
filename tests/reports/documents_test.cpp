#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "shared/domain/filename.h"
#include "shared/domain/own_user_text.h"
#include "support/file_modes.h"
#include "support/full_disk_documents.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class DocumentsPathTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    DefaultPathResolver resolver{QStringLiteral("tallyra"), [this] { return home.path(); }};
    const QDateTime march7{QDate(2025, 3, 7), QTime(10, 0)};

    QString root() const { return home.path() + QStringLiteral("/Brivant/tallyra"); }
    QString resolve(DocumentKind kind, DocumentScope scope, DocumentNameParts parts = {},
                    DocumentFormat format = DocumentFormat::pdf)
    {
        return runTask(resolver.resolveFor(format, kind, march7, scope, parts));
    }
};

} // namespace

TEST(DocumentTypesTest, ScopesKindsAndFormats)
{
    EXPECT_EQ(DocumentScope::client(7, QStringLiteral("A")), DocumentScope::client(7));
    EXPECT_NE(DocumentScope::client(7), DocumentScope::client(8));
    EXPECT_NE(DocumentScope::client(7), DocumentScope::general());
    EXPECT_EQ(DocumentScope::general().clientId(), std::nullopt);
    EXPECT_EQ(DocumentScope::client(7).clientId(), 7);
    EXPECT_EQ(DocumentScope::client(7, QStringLiteral("A")).toString(), QStringLiteral("DocumentScope.client(7, businessName: A)"));

    const std::vector<std::pair<const char*, DocumentKind>> prefixes = {
        {"top-10-deudores", DocumentKind::topDeudores}, {"top-3-deudores", DocumentKind::topDeudores},
        {"top-deudores", DocumentKind::unknown},         {"top--deudores", DocumentKind::unknown},
        {"Reporte-saldos", DocumentKind::unknown},       {"reporte-saldos", DocumentKind::reporteSaldos},
        {"instructivo-delegacion", DocumentKind::unknown}, {"resumen-cta-cte", DocumentKind::resumenCtaCte},
        {"proyeccion", DocumentKind::proyeccion},
    };
    for (const auto& [prefix, kind] : prefixes)
        EXPECT_EQ(toString(documentKindFromPrefix(QString::fromUtf8(prefix))), toString(kind)) << prefix;
    EXPECT_EQ(displayLabel(DocumentKind::proyeccion), QStringLiteral("Proyección de devengamiento"));

    EXPECT_EQ(documentFormatFromExtension(QStringLiteral(".PDF")), DocumentFormat::pdf);
    EXPECT_EQ(documentFormatFromExtension(QStringLiteral("pdf")), DocumentFormat::pdf);
    EXPECT_EQ(documentFormatFromExtension(QStringLiteral(".xlsx")), DocumentFormat::xlsx);
    for (const char* refused : {"docx", "", "..pdf"})
        EXPECT_EQ(documentFormatFromExtension(QString::fromUtf8(refused)), std::nullopt) << refused;

    DocumentFile a{QStringLiteral("/x/a.pdf"), QStringLiteral("a"), DocumentFormat::pdf, DocumentKind::mora, 10, QDateTime()};
    DocumentFile b = a;
    b.sizeBytes = 99;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST_F(DocumentsPathTest, GeneralDocumentsGetDatedNamesAndTheNextFreeCounter)
{
    EXPECT_EQ(runTask(resolver.getRoot()), root());
    EXPECT_FALSE(QFileInfo::exists(root()));

    const QString first = resolve(DocumentKind::reporteSaldos, DocumentScope::general());
    EXPECT_EQ(first, root() + QStringLiteral("/general/2025/reporte-saldos_2025-03-07.pdf"));
    // The name is reserved at once by a hidden file beside it: a second export at the same time
    // gets the next one, and nothing shows under the name before the document is written.
    EXPECT_TRUE(QFileInfo(reservationPathFor(first)).isFile());
    EXPECT_EQ(reservationPathFor(first), root() + QStringLiteral("/general/2025/.reporte-saldos_2025-03-07.pdf.part"));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(resolve(DocumentKind::reporteSaldos, DocumentScope::general()),
              root() + QStringLiteral("/general/2025/reporte-saldos_2025-03-07_(2).pdf"));
    // A folder with the next name cannot hold the file: it is skipped.
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/general/2025/reporte-saldos_2025-03-07_(3).pdf")));
    EXPECT_EQ(resolve(DocumentKind::reporteSaldos, DocumentScope::general()),
              root() + QStringLiteral("/general/2025/reporte-saldos_2025-03-07_(4).pdf"));

    EXPECT_EQ(resolve(DocumentKind::unknown, DocumentScope::general()),
              root() + QStringLiteral("/general/2025/documento_2025-03-07.pdf"));
    EXPECT_EQ(resolve(DocumentKind::reporteCobranzas, DocumentScope::general(),
                      {.extraDescriptor = QStringLiteral("2025-01__2025-03")}, DocumentFormat::csv),
              root() + QStringLiteral("/general/2025/reporte-cobranzas_2025-01__2025-03.csv"));
    EXPECT_EQ(resolve(DocumentKind::topDeudores, DocumentScope::general(),
                      {.prefixOverride = QStringLiteral("top-10-deudores")}, DocumentFormat::xlsx),
              root() + QStringLiteral("/general/2025/top-10-deudores_2025-03-07.xlsx"));
}

TEST_F(DocumentsPathTest, ClientFoldersCarryTheSafeNameAndStayUnderTheRoot)
{
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, QStringLiteral("clientes/12")},
        {QStringLiteral("   "), QStringLiteral("clientes/12")},
        {QStringLiteral("Ganadera: Sur / SA"), QStringLiteral("clientes/12 - Ganadera_ Sur _ SA")},
        {QStringLiteral("..."), QStringLiteral("clientes/12")},
        {QStringLiteral("CON"), QStringLiteral("clientes/12 - _CON")},
        {QStringLiteral("../../../etc"), QStringLiteral("clientes/12 - ") + sanitizeForFilename(QStringLiteral("../../../etc"))},
        {QString(60, QLatin1Char('x')), QStringLiteral("clientes/12 - ") + QString(50, QLatin1Char('x'))},
    };
    for (const auto& [name, segment] : cases) {
        SCOPED_TRACE(name.value_or(QStringLiteral("<none>")).toStdString());
        const QString expectedSegment = DefaultPathResolver::scopeSegment(DocumentScope::client(12, name));
        EXPECT_EQ(expectedSegment, segment);
        const QString path = resolve(DocumentKind::resumenCtaCte, DocumentScope::client(12, name));
        EXPECT_TRUE(path.startsWith(root() + QLatin1Char('/') + segment + QStringLiteral("/2025/resumen-cta-cte_")));
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(root() + QStringLiteral("/clientes/12")));
        EXPECT_FALSE(path.contains(QStringLiteral("/../")));
    }
}

TEST_F(DocumentsPathTest, NamePartsOutsideTheSafeSetAreRefused)
{
    for (const char* part : {"../x", "a b", "informe.pdf", "", "año"}) {
        SCOPED_TRACE(part);
        EXPECT_THROW(resolve(DocumentKind::mora, DocumentScope::general(), {.extraDescriptor = QString::fromUtf8(part)}),
                     DocumentsException);
        EXPECT_THROW(resolve(DocumentKind::mora, DocumentScope::general(), {.prefixOverride = QString::fromUtf8(part)}),
                     DocumentsException);
    }
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/general/2025/mora_2025-03-07.pdf")));
}

// Statements name clients and their debts: what an export creates is readable by this user alone.
TEST_F(DocumentsPathTest, ExportFoldersAndFilesAreTheUsersAlone)
{
    const test::ScopedUmask mask;
    const QString path = resolve(DocumentKind::resumenCtaCte, DocumentScope::client(12, QStringLiteral("Ana")));
    EXPECT_EQ(test::fileMode(reservationPathFor(path)), 0600) << "the reservation";
    writeDocumentFile(path, QByteArray("extracto"));
    EXPECT_EQ(test::fileMode(path), 0600) << "the written file";
    for (QString folder = QFileInfo(path).absolutePath(); folder.startsWith(QFileInfo(root()).absolutePath());
         folder = QFileInfo(folder).absolutePath())
        EXPECT_EQ(test::fileMode(folder), 0700) << folder.toStdString();
}

TEST_F(DocumentsPathTest, AFileIsReplacedOnlyWhenCompletelyWritten)
{
    const QString path = resolve(DocumentKind::mora, DocumentScope::general());
    writeDocumentFile(path, QByteArray("primero"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("primero"));
    file.close();
    // A folder that does not exist: the error names the file, nothing is left behind.
    const QString missing = root() + QStringLiteral("/no/such/folder/x.csv");
    EXPECT_THROW(writeDocumentFile(missing, QByteArray("x")), DocumentsException);
    EXPECT_EQ(QDir(root() + QStringLiteral("/general/2025")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"mora_2025-03-07.pdf"}));

    // A reservation nobody wrote into is released; a written file is kept.
    const QString unused = resolve(DocumentKind::mora, DocumentScope::general());
    EXPECT_TRUE(releaseUnwrittenReservation(unused));
    EXPECT_FALSE(QFileInfo::exists(reservationPathFor(unused)));
    EXPECT_FALSE(QFileInfo::exists(unused));
    EXPECT_FALSE(releaseUnwrittenReservation(path));
    EXPECT_TRUE(QFileInfo::exists(path));
    // An empty document is a document, not a reservation.
    writeDocumentFile(unused, QByteArray());
    EXPECT_FALSE(releaseUnwrittenReservation(unused));
    EXPECT_TRUE(QFileInfo(unused).isFile());
}

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything in a folder, hidden files included, as names.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// An export killed while it rendered (a crash, a logout, SIGKILL) leaves its hidden reservation;
// the next export of that name takes the name again instead of moving on to "_(2)", while an
// export still running keeps its own.
TEST_F(DocumentsPathTest, AReservationWhoseProgramIsGoneIsTakenAgain)
{
    const QString folder = root() + QStringLiteral("/general/2025");
    const QString first = folder + QStringLiteral("/mora_2025-03-07.pdf");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t exporter = ::fork();
    ASSERT_GE(exporter, 0);
    if (exporter == 0) {
        // Another program reserves the name as an export does, then waits to be killed.
        const QString claimed =
            resolver.reserve(DocumentFormat::pdf, DocumentKind::mora, march7.date(), DocumentScope::general());
        const char answer = claimed == first ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &answer, 1));
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');
    ASSERT_TRUE(QFileInfo(reservationPathFor(first)).isFile());

    // While it runs, its name is its own.
    const QString beside = resolve(DocumentKind::mora, DocumentScope::general());
    EXPECT_EQ(beside, folder + QStringLiteral("/mora_2025-03-07_(2).pdf"));

    ASSERT_EQ(::kill(exporter, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(exporter, &status, 0), exporter);
    // Its reservation stays behind; nobody holds it any more.
    ASSERT_TRUE(QFileInfo(reservationPathFor(first)).isFile());
    EXPECT_EQ(resolve(DocumentKind::mora, DocumentScope::general()), first);
    writeDocumentFile(first, QByteArray("informe"));
    EXPECT_EQ(contentOf(first), QByteArray("informe"));
    // The name this program still reserves was not taken for abandoned.
    EXPECT_EQ(entriesOf(folder),
              (QStringList{QStringLiteral(".mora_2025-03-07_(2).pdf.part"), QStringLiteral("mora_2025-03-07.pdf")}));
    EXPECT_TRUE(releaseUnwrittenReservation(beside));
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("mora_2025-03-07.pdf")});
}

// Something planted at a document's name or at its reservation's (a link to another file, or one
// to nothing) keeps that name: the export takes the next one, says nothing in English, and the
// link and its target stay as they were.
TEST_F(DocumentsPathTest, ALinkAtANameIsPassedByAndNeverFollowed)
{
    const QString folder = root() + QStringLiteral("/general/2025");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString victim = home.filePath(QStringLiteral("ajeno.txt"));
    struct Case {
        const char* plantedAt; // a name in the folder
        QString target;
    };
    const Case cases[] = {
        {".mora_2025-03-07.pdf.part", home.filePath(QStringLiteral("no-existe"))},
        {".mora_2025-03-07.pdf.part", victim},
        {"mora_2025-03-07.pdf", home.filePath(QStringLiteral("no-existe"))},
        {"mora_2025-03-07.pdf", victim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plantedAt) + " -> " + c.target.toStdString());
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("de otro");
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        }
        const QString link = folder + QLatin1Char('/') + QString::fromLatin1(c.plantedAt);
        ASSERT_TRUE(QFile::link(c.target, link));

        QString path;
        ASSERT_NO_THROW(path = resolve(DocumentKind::mora, DocumentScope::general()));
        EXPECT_EQ(path, folder + QStringLiteral("/mora_2025-03-07_(2).pdf"));
        writeDocumentFile(path, QByteArray("informe"));
        EXPECT_EQ(contentOf(path), QByteArray("informe"));

        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.target);
        EXPECT_EQ(contentOf(victim), QByteArray("de otro"));
        EXPECT_EQ(test::fileMode(victim), 0604);
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("no-existe"))));
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A link put in the reservation's place while the document renders: the bytes go to the file the
// reservation made, never to the link's target; nothing is kept under the name, and the user
// reads why in Spanish.
TEST_F(DocumentsPathTest, ALinkSwappedInWhileTheDocumentRendersIsNotWrittenThrough)
{
    const QString victim = home.filePath(QStringLiteral("ajeno.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("de otro");
    }
    const QString path = resolve(DocumentKind::mora, DocumentScope::general());
    const QString part = reservationPathFor(path);
    ASSERT_TRUE(QFile::remove(part));
    ASSERT_TRUE(QFile::link(victim, part));

    try {
        writeDocumentFile(path, QByteArray("informe con deudas"));
        ADD_FAILURE() << "written through a link";
    } catch (const DocumentWriteError& error) {
        EXPECT_EQ(error.cause(), DocumentWriteError::Cause::replaced);
        EXPECT_TRUE(error.userText().contains(QFileInfo(path).absolutePath())) << error.userText().toStdString();
        EXPECT_EQ(ownUserText(std::make_exception_ptr(error)), error.userText());
    }
    EXPECT_EQ(contentOf(victim), QByteArray("de otro"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(part).symLinkTarget(), victim);
}

// The disk fills while a document is written: the failure keeps the system's cause and the
// folder, the half-written reservation is removed, and the next export takes the same name. The
// text form, which reaches logs and error reports, leaves out the folder and the client it names.
TEST_F(DocumentsPathTest, AFullDiskIsToldWithItsFolderAndLeavesNothing)
{
    const QString folder = root() + QStringLiteral("/clientes/12 - Ganadera Sur/2025");
    const DocumentScope scope = DocumentScope::client(12, QStringLiteral("Ganadera Sur"));
    const QString path = resolve(DocumentKind::resumenCtaCte, scope);
    {
        const test::FullDiskForDocuments full;
        try {
            writeDocumentFile(path, QByteArray(64 * 1024, 'x'));
            ADD_FAILURE() << "no error";
        } catch (const DocumentWriteError& error) {
            EXPECT_EQ(error.systemError(), ENOSPC);
            EXPECT_EQ(error.folder(), folder);
            EXPECT_TRUE(ownUserText(std::make_exception_ptr(error))
                            .startsWith(QStringLiteral("No queda espacio libre en el disco de la carpeta %1, así que "
                                                       "no se guardó nada.")
                                            .arg(folder)))
                << error.userText().toStdString();
            EXPECT_FALSE(error.toString().contains(QStringLiteral("Ganadera"))) << error.toString().toStdString();
        }
    }
    EXPECT_EQ(entriesOf(folder), QStringList());
    EXPECT_EQ(resolve(DocumentKind::resumenCtaCte, scope), path);
}

// A full disk, a read-only disk and a missing permission each have their own sentence, and each
// names the folder; a cause the program has no sentence for keeps the system's words after one.
TEST(DocumentWriteErrorTest, EachCauseHasItsSentenceNamingTheFolder)
{
    const QString folder = QStringLiteral("/home/estudio/Documentos/Brivant/tallyra/general/2025");
    struct Case {
        int code;
        const char* opening;
    };
    const Case cases[] = {
        {ENOSPC, "No queda espacio libre en el disco de la carpeta "},
        {EROFS, "El disco de la carpeta "},
        {EACCES, "No tenés permiso para escribir en la carpeta "},
        {ENOENT, "La carpeta "},
        {EIO, "El disco de la carpeta "},
        {EMFILE, "No se pudo guardar el archivo en la carpeta "},
    };
    QStringList sentences;
    for (const Case& c : cases) {
        const QString text = DocumentWriteError(QStringLiteral("x"), folder, c.code).userText();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.opening))) << text.toStdString();
        EXPECT_TRUE(text.contains(folder)) << text.toStdString();
        EXPECT_FALSE(sentences.contains(text));
        sentences << text;
    }
    EXPECT_TRUE(sentences[1].contains(QStringLiteral("solo lectura")));
}
