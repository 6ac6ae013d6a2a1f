/*
 * Produces a client's delegation instructions as a PDF. generate first gathers what the sheet says
 * into a DelegationSheet, a plain value, so that layout and writing can run on a pool thread
 * without touching the repositories. servicesToDelegate picks the services,
 * delegationSheetDocument turns the sheet into page elements, and renderSheet turns those into
 * bytes. The target path is resolved after all reads and before the write, and its reserved name
 * is given back if the write fails.
 */
#include "arca/application/delegation_pdf_service.h"

#include "arca/domain/arca_error.h"
#include "client/domain/client_repository.h"
#include "documents/domain/documents_ports.h"
#include "documents/domain/document_writer.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "platform/work_pool.h"
#include "shared/logging/logger.h"

#include <QBuffer>
#include <QSet>

#include <QCoro/QCoroFuture>

namespace tallyra {

namespace {

// The logger is built at the first call, so it does not depend on the order in which static
// objects are initialised.
const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.arca.delegations"));
    return logger;
}

const QColor kGrey{0x9E, 0x9E, 0x9E};
const QColor kDarkGrey{0x42, 0x42, 0x42};
const QColor kShade{0xF5, 0xF5, 0xF5};

pdf::ElementPtr line(const QString& content, qreal size, bool bold = false, QColor color = QColor(0, 0, 0),
                     pdf::Text::Align align = pdf::Text::Align::start)
{
    return std::make_shared<pdf::Text>(content, pdf::TextStyle{size, bold, std::move(color)}, align);
}

pdf::ElementPtr gap(qreal height)
{
    return std::make_shared<pdf::Gap>(height);
}

// The list is shared by all services: step five says "el servicio indicado", and the heading of
// each block tells which one that is. Numbers are added by serviceBlock from the position, so a
// step inserted here renumbers those after it.
QStringList stepsFor(const QString& loginSite)
{
    return {
        QStringLiteral("Ingresá a ") + loginSite + QStringLiteral(" con tu CUIT y Clave Fiscal."),
        QStringLiteral("Seleccioná \"Administrador de Relaciones de Clave Fiscal\"."),
        QStringLiteral("Hacé clic en \"Adherir Servicio\"."),
        QStringLiteral("Elegí \"AFIP\" en el campo \"Representante\"."),
        QStringLiteral("Buscá y seleccioná el servicio indicado."),
        QStringLiteral("Confirmá la delegación y anotá el número de transacción."),
        QStringLiteral("Informá al estudio cuando hayas completado la delegación."),
    };
}

// One service with its steps, kept on one page.
pdf::ElementPtr serviceBlock(int number, const DelegableService& service, const QStringList& steps)
{
    std::vector<pdf::ElementPtr> parts{
        line(QString::number(number) + QStringLiteral(". ") + service.displayName, 12, true),
        gap(2),
        line(service.description, 10),
        gap(6),
        line(QStringLiteral("Pasos para delegar:"), 10, true),
        gap(2),
    };
    // Positions start at 0 and printed numbers at 1: the first step gets "1." and, with the seven
    // steps of stepsFor, the last gets "7.".
    for (qsizetype step = 0; step < steps.size(); ++step)
        parts.push_back(
            line(QStringLiteral("  ") + QString::number(step + 1) + QStringLiteral(". ") + steps.at(step), 9));
    // The space belongs to the block, so it separates it from the next service and, after the last
    // one, from the closing note.
    parts.push_back(gap(12));
    return std::make_shared<pdf::Column>(std::move(parts));
}

// The whole PDF is built in memory first, so a failure in layout comes before the writer is
// called. QBuffer writes straight into bytes, which is declared first and so outlives it; nothing
// has to be flushed before the return.
QByteArray renderSheet(const DelegationSheet& sheet)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdf::writePdf(delegationSheetDocument(sheet), &buffer);
    return bytes;
}

// Renders and writes on a pool thread; the window keeps answering meanwhile.
QCoro::Task<void> writeSheetOffThread(DelegationSheet sheet, QString path,
                                     std::shared_ptr<const DocumentWriter> files)
{
    // Everything is captured by value because the task may still be running when this coroutine's
    // frame is destroyed.
    auto writing = runOnWorkPool([sheet, path, files] { files->write(path, renderSheet(sheet)); });
    // The worker's own failure comes back with its type.
    co_await std::move(writing);
}

} // namespace

QList<DelegableService> servicesToDelegate(const QList<Delegation>& delegations)
{
    // A shortcut: without records the loops below would also end with the full list.
    if (delegations.isEmpty())
        return delegableServices();
    // Records with a status other than delegated leave their service on the sheet. Several records
    // for one service do no harm, as one delegated record is enough to drop it. With services A, B
    // and C, where A is delegated and B has another status, the result is B and C, in the order of
    // delegableServices.
    QSet<QString> delegated;
    for (const Delegation& delegation : delegations)
        if (delegation.status == DelegationStatus::delegated)
            delegated.insert(delegation.service);
    QList<DelegableService> pending;
    for (const DelegableService& service : delegableServices())
        if (!delegated.contains(service.id))
            pending.append(service);
    return pending.isEmpty() ? delegableServices() : pending;
}

// Runs on a pool thread when called through renderSheet, so it must work from the sheet alone and
// not reach for window or repository state.
pdf::Document delegationSheetDocument(const DelegationSheet& sheet)
{
    pdf::Document document;
    document.title = QStringLiteral("Instructivo de Delegación ARCA");
    document.font = QFont(QStringLiteral("Helvetica"));
    document.margins = QMarginsF(40, 40, 40, 50);
    const QString generated = sheet.generatedLocal.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // The footer is a callback because the page count is known only once the body has been laid
    // out; page 2 of 3 ends in "Página 2 de 3". It captures the formatted time by value, since the
    // returned document may outlive the sheet.
    document.footer = [generated](const pdf::PageContext& page) -> pdf::ElementPtr {
        const QString text = QStringLiteral("Generado el ") + generated + QStringLiteral(" — Página ")
            + QString::number(page.pageNumber) + QStringLiteral(" de ") + QString::number(page.pageCount);
        return std::make_shared<pdf::Padded>(line(text, 8, false, kGrey, pdf::Text::Align::end), QMarginsF(0, 6, 0, 0));
    };

    // Elements appear in the order they are pushed, so moving a block here moves it on the page.
    std::vector<pdf::ElementPtr>& body = document.body;
    body.push_back(line(QStringLiteral("Instructivo de Delegación ARCA"), 20, true));
    body.push_back(gap(6));
    body.push_back(line(QStringLiteral("CUIT del Contador: ") + sheet.studioCuit, 11));
    body.push_back(std::make_shared<pdf::Rule>(0.5, kGrey, 16));

    pdf::BoxStyle bordered = pdf::BoxStyle::lines(kGrey, 0.75, true);
    bordered.radius = 4;
    bordered.padding = QMarginsF(12, 10, 12, 10);
    body.push_back(
        std::make_shared<pdf::Box>(std::make_shared<pdf::Column>(std::vector<pdf::ElementPtr>{
                                       line(QStringLiteral("Datos del cliente"), 13, true),
                                       gap(4),
                                       line(QStringLiteral("Nombre / Razón social: ") + sheet.businessName, 11),
                                       gap(2),
                                       line(QStringLiteral("CUIT: ") + sheet.clientCuit, 11),
                                   }),
                                   bordered));
    body.push_back(gap(16));

    body.push_back(line(QStringLiteral("Qué es la delegación ARCA"), 14, true));
    body.push_back(gap(4));
    body.push_back(line(
        QStringLiteral("Para que el estudio contable pueda consultar su situación fiscal en ARCA (ex-AFIP), usted debe "
                       "autorizar el acceso a los servicios correspondientes a través del portal de ARCA con su Clave "
                       "Fiscal. A continuación se detallan los servicios a delegar y los pasos a seguir."),
        10));
    body.push_back(gap(16));

    body.push_back(line(QStringLiteral("Servicios a delegar"), 14, true));
    body.push_back(gap(8));
    const QStringList steps = stepsFor(sheet.loginSite);
    // Services are numbered from 1 across the sheet, while the steps start again at 1 inside each
    // block.
    for (qsizetype index = 0; index < sheet.services.size(); ++index)
        body.push_back(serviceBlock(int(index + 1), sheet.services.at(index), steps));

    pdf::BoxStyle shaded;
    shaded.background = kShade;
    shaded.radius = 4;
    shaded.padding = QMarginsF(12, 10, 12, 10);
    body.push_back(std::make_shared<pdf::Box>(
        line(QStringLiteral("Nota: Si tiene dudas sobre algún paso, comuníquese con el estudio para recibir asistencia "
                            "adicional."),
             9, false, kDarkGrey),
        shaded));
    return document;
}

DelegationPdfService::DelegationPdfService(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<QString> DelegationPdfService::generate(qint64 clientId)
{
    // The copy keeps the shared parts alive if the service is destroyed while this call is
    // suspended. The database is a plain pointer, so its executor must outlive the call.
    const Deps deps = m_deps;
    QCoro::Task<std::optional<ArcaCredentials>> readingRecord = deps.credentials->get();
    const std::optional<ArcaCredentials> record = co_await std::move(readingRecord);
    // The sheet needs the record for the studio's CUIT, which tells the client who is to be
    // authorised. Without it the call stops before any client data is read or a file name
    // reserved.
    if (!record)
        throw CertificateError::missing(
            QStringLiteral("No ARCA certificate configured — set up the certificate first"));

    QCoro::Task<Client> readingClient = deps.clients->getClient(*deps.database, clientId);
    const Client client = co_await std::move(readingClient);
    QCoro::Task<QList<Delegation>> readingDelegations = deps.delegations->listForClient(clientId);
    const QList<Delegation> delegations = co_await std::move(readingDelegations);

    // One clock reading serves both the footer and the path, so the two agree even when the reads
    // above took long.
    const QDateTime now = deps.clock->nowLocal();
    // A client without a CUIT still gets a sheet, with "Sin CUIT" in its place.
    DelegationSheet sheet{
        .studioCuit = record->cuit.toString(),
        .clientCuit = client.cuit() ? client.cuit()->toString() : QStringLiteral("Sin CUIT"),
        .businessName = client.businessName(),
        .services = servicesToDelegate(delegations),
        .loginSite = deps.loginSite.toString(),
        .generatedLocal = now,
    };

    // The kind passed below is unknown, so the prefix is what identifies the sheet in the file
    // name.
    DocumentNameParts name{.extraDescriptor = studioToday(*deps.clock).toString(QStringLiteral("yyyy-MM-dd")),
                           .prefixOverride = QStringLiteral("instructivo-delegacion")};
    // Left until the reads are done: from here on a failure has a reserved name to clean up, while
    // an earlier one leaves nothing behind.
    QCoro::Task<QString> resolving =
        deps.paths->resolveFor(DocumentFormat::pdf, DocumentKind::unknown, now,
                               DocumentScope::client(clientId, client.businessName()), std::move(name));
    const QString path = co_await std::move(resolving);

    std::exception_ptr failure;
    try {
        // The sheet is moved because it is finished with; path is copied, as both the release
        // below and the return value need it.
        QCoro::Task<void> writing = writeSheetOffThread(std::move(sheet), path, deps.files);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A release is logged when the call reports one; in either case the original failure goes
        // on to the caller with its own type.
        if (deps.files->releaseUnwrittenReservation(path))
            log().info(QStringLiteral("the reserved name of client %1's delegation sheet was released").arg(clientId));
        std::rethrow_exception(failure);
    }
    co_return path;
}

} // namespace tallyra
