/*
 * Checks the texts shown for a flow run: what a result refers to, why it failed or was skipped,
 * when it ran and how it went. Most checks are tables of input and expected text, so a new case is
 * usually one more row. Scopes are tested both ways, from stored text to a value and from a value
 * to a readable name. The date checks change the local time zone while they run, because days and
 * times follow different zones.
 */
#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "flows/presentation/run_labels.h"
#include "service_catalog/domain/service.h"
#include "shared/scoped_time_zone.h"
#include "support/qt_printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// A missing text and an empty one are separate cases, hence the optional.
struct ScopeCase {
    std::optional<QString> text;
    EntityScope expected;
};

// GoogleTest finds this by argument lookup and uses it to describe the parameter in its output.
// The quotes keep an empty text visible and apart from "no scope".
void PrintTo(const ScopeCase& testCase, std::ostream* os)
{
    *os << (testCase.text ? '"' + testCase.text->toStdString() + '"' : std::string("no scope"));
}

class ParseEntityScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(ParseEntityScope, ReadsEachForm)
{
    EXPECT_EQ(parseEntityScope(GetParam().text), GetParam().expected);
}

// A missing text means the global scope, but an empty one is unknown. "client:12:assignment:40"
// gives client 12 and assignment 40, while the same text without the last number does not fall
// back to client 12. A leading space, a minus sign or capitals are enough to make a scope unknown.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseEntityScope,
    testing::Values(ScopeCase{std::nullopt, GlobalScope{}}, ScopeCase{QStringLiteral("global"), GlobalScope{}},
                    ScopeCase{QStringLiteral("client:12"), ClientScope{12}},
                    ScopeCase{QStringLiteral("client:12:assignment:40"), ClientAssignmentScope{12, 40}},
                    // Only whole matches count; anything else is kept as written.
                    ScopeCase{QStringLiteral("client:12:assignment:"), UnknownScope{QStringLiteral("client:12:assignment:")}},
                    ScopeCase{QStringLiteral(" client:12"), UnknownScope{QStringLiteral(" client:12")}},
                    ScopeCase{QStringLiteral("client:-3"), UnknownScope{QStringLiteral("client:-3")}},
                    ScopeCase{QStringLiteral("GLOBAL"), UnknownScope{QStringLiteral("GLOBAL")}},
                    ScopeCase{QString(), UnknownScope{QString()}}));

// The name is found in steps: the client by its id, the assignment by its id, then the service by
// the assignment's service id. Each step may find nothing, and the cases below break the chain at
// a different point each time.
TEST(FormatEntityScope, NamesClientsAndServicesThatLoaded)
{
    QHash<qint64, Client> clients;
    clients.insert(12, Client(ClientFields{.id = 12, .businessName = QStringLiteral("Estudio Pérez Hermanos S.R.L.")}));
    QHash<qint64, ServiceAssignment> assignments;
    assignments.insert(40, ServiceAssignment(ServiceAssignmentFields{.id = 40, .clientId = 12, .serviceId = 3}));
    // Points at service 99, which is left out of the services on purpose: assignment 41 is found
    // but its service is not. Assignment 77, used below, is not in the map at all.
    assignments.insert(41, ServiceAssignment(ServiceAssignmentFields{.id = 41, .clientId = 12, .serviceId = 99}));
    QHash<qint64, Service> services;
    services.insert(3, Service(3, QStringLiteral("MONO"), QStringLiteral("Liquidación Monotributo"),
                               Periodicity::monthly, true, ServiceTipo::recurring, false));

    const QString name = QStringLiteral("Estudio Pérez Hermanos S.R.L.");
    EXPECT_EQ(formatEntityScope(ClientAssignmentScope{12, 40}, assignments, clients, services),
              name + QStringLiteral(" · Liquidación Monotributo"));
    // The service of the assignment is missing, or the assignment itself: the client alone.
    EXPECT_EQ(formatEntityScope(ClientAssignmentScope{12, 41}, assignments, clients, services), name);
    EXPECT_EQ(formatEntityScope(ClientAssignmentScope{12, 77}, assignments, clients, services), name);
    EXPECT_EQ(formatEntityScope(ClientScope{12}, assignments, clients, services), name);
    // A client that did not load is named by its id.
    EXPECT_EQ(formatEntityScope(ClientAssignmentScope{13, 40}, assignments, clients, services),
              QStringLiteral("client:13"));
    // The fallback has the same form the parser reads, so "client:13" still identifies the client.
    EXPECT_EQ(formatEntityScope(ClientScope{13}, assignments, clients, services), QStringLiteral("client:13"));
    // These two scopes need no lookup. An unknown one comes back exactly as it was stored, so
    // nothing is lost from view.
    EXPECT_EQ(formatEntityScope(GlobalScope{}, assignments, clients, services), QStringLiteral("global"));
    EXPECT_EQ(formatEntityScope(UnknownScope{QStringLiteral("lote:7")}, assignments, clients, services),
              QStringLiteral("lote:7"));
}

TEST(RunTexts, ErrorPrefixesGoOnceAndReasonsGetLabels)
{
    // Each pair is the stored error and the text shown. Some errors become advice in full, others
    // only lose a prefix, and one without a known prefix passes unchanged. Only one prefix is
    // taken off: "Exception: Exception: doble" keeps its second. It must also stand at the start,
    // so "error Bad state: " stays whole.
    const std::vector<std::pair<QString, QString>> errors = {
        {QStringLiteral("Bad state: WhatsApp credentials not configured: cannot send"),
         QStringLiteral("WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp y volvé a ejecutar el flujo.")},
        // A message that never left is sent again by itself, never with the whole flow.
        {QStringLiteral("HttpTimeoutException: no answer in 10 s"),
         QStringLiteral("No hubo conexión con el servidor y el mensaje no salió. Revisá tu conexión a internet y "
                        "volvé a enviarlo.")},
        {QStringLiteral("NetworkUnavailableError: Connection refused"),
         QStringLiteral("No hubo conexión con el servidor y el mensaje no salió. Revisá tu conexión a internet y "
                        "volvé a enviarlo.")},
        // A refusal stored with its class name reads without it.
        {QStringLiteral("InvalidWabaIdError: el WABA ID fue rechazado (código 100)"),
         QStringLiteral("WhatsApp rechazó el mensaje: el WABA ID fue rechazado (código 100)")},
        {QStringLiteral("MissingPermissionError: al token le falta un permiso (código 200)"),
         QStringLiteral("WhatsApp rechazó el mensaje: al token le falta un permiso (código 200)")},
        {QStringLiteral("Exception: Exception: doble"), QStringLiteral("Exception: doble")},
        {QStringLiteral("FormatException: x"), QStringLiteral("x")},
        {QStringLiteral("ArgumentError: y"), QStringLiteral("y")},
        {QStringLiteral("StateError: z"), QStringLiteral("z")},
        {QStringLiteral("Invalid argument(s): w"), QStringLiteral("w")},
        {QStringLiteral("No hay arancel configurado"), QStringLiteral("No hay arancel configurado")},
        {QStringLiteral("error Bad state: "), QStringLiteral("error Bad state: ")},
    };
    // The input is added to the failure message, since the expected texts alone do not tell which
    // row failed: two of them are identical.
    for (const auto& [text, shown] : errors)
        EXPECT_EQ(humaniseError(text), shown) << text.toStdString();

    // The last row holds the rule for codes without a label: the code itself is shown, not an
    // empty text.
    const std::vector<std::pair<QString, QString>> reasons = {
        {QStringLiteral("catchup_latest_only"), QStringLiteral("Saltado por estrategia: solo el último")},
        {QStringLiteral("user_dismissed"), QStringLiteral("Saltado por el usuario")},
        {QStringLiteral("no_phone"), QStringLiteral("Sin teléfono cargado")},
        {QStringLiteral("no_mobile_phone"), QStringLiteral("Sin teléfono móvil")},
        {QStringLiteral("already_accrued"), QStringLiteral("Ya devengado en este período")},
        {QStringLiteral("whatsapp_not_opted_in"), QStringLiteral("Sin consentimiento de WhatsApp")},
        {QStringLiteral("already_sent"), QStringLiteral("Ya tenía este mensaje del mes: no se le envió otra vez")},
        // One whose earlier copy is of unknown outcome is not said to have it.
        {QStringLiteral("maybe_sent"),
         QStringLiteral("No se sabe si le llegó este mensaje del mes (resultado desconocido): no se le envió otra vez")},
        {QStringLiteral("otro_codigo"), QStringLiteral("otro_codigo")},
    };
    for (const auto& [code, label] : reasons)
        EXPECT_EQ(skipReasonLabel(code), label) << code.toStdString();
}

TEST(RunTexts, DaysAreUtcAndTimesLocal)
{
    // 31 March 2025, 23:50 at UTC−3 is 1 April 02:50 UTC: the day is UTC's, the time the machine's.
    const QDateTime evening(QDate(2025, 3, 31), QTime(23, 50), QTimeZone(-3 * 3600));
    // Only the expected date and time varies by zone; the expected day is the same for each and is
    // written in the loop.
    struct ZoneCase {
        const char* zone;
        QString dateTime;
    };
    // All three rows are the same instant, 02:50 UTC on 1 April. Buenos Aires is three hours
    // behind, so it reads 23:50 on the day before; Tokyo is nine ahead, so it reads 11:50.
    const ZoneCase zones[] = {
        {"America/Argentina/Buenos_Aires", QStringLiteral("31/03/2025 23:50")},
        {"UTC", QStringLiteral("01/04/2025 02:50")},
        {"Asia/Tokyo", QStringLiteral("01/04/2025 11:50")},
    };
    for (const ZoneCase& zone : zones) {
        // Declared inside the loop so that each zone lasts for one pass only and does not reach
        // the next case or later tests.
        test::ScopedTimeZone local(zone.zone);
        EXPECT_EQ(formatRunDate(evening), QStringLiteral("01/04/2025")) << zone.zone;
        EXPECT_EQ(formatRunDateTimeLocal(evening), zone.dateTime) << zone.zone;
    }
    // Midnight UTC is the sensitive case: in a zone behind UTC, a day taken from local time would
    // read 04/03/2025. It also fixes the order as day, then month, both with two digits.
    EXPECT_EQ(formatRunDate(QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc())), QStringLiteral("05/03/2025"));
}

// The arguments are succeeded, failed and skipped, in that order.
TEST(RunTexts, SummaryLineLeavesSkipsOut)
{
    EXPECT_EQ(runSummaryLine(0, 0, 0), QStringLiteral("Sin resultados"));
    // The 2 skipped appear nowhere in the line.
    EXPECT_EQ(runSummaryLine(3, 1, 2), QStringLiteral("3 OK / 1 con error"));
    // Skips are not printed but still count as results: four of them alone give zeros, not "Sin
    // resultados", which is kept for a run with nothing at all.
    EXPECT_EQ(runSummaryLine(0, 0, 4), QStringLiteral("0 OK / 0 con error"));
}

} // namespace
} // namespace tallyra
