#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "shared/domain/filename.h"
#include "support/file_modes.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
