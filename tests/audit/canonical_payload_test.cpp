/*
 * Pins the exact text of audit payloads, because hasDiff decides whether something changed by
 * comparing texts. The snapshot functions build a payload with its keys in a fixed order;
 * storedText shows that order, while canonicalJson sorts the keys at every level. The first tests
 * feed hand-written JSON to the canonical writer, and the later ones run the snapshot builders on
 * known fields and compare whole strings, so a renamed, moved or reformatted key fails here.
 */
#include "audit/domain/canonical_json.h"
#include "audit/domain/snapshots.h"
#include "core/error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace tallyra;

namespace {

// ordered_json keeps the keys as the text lists them. Plain nlohmann::json would sort them while
// parsing and hide whether canonicalJson does so.
Payload parsed(const char* text)
{
    return Payload(nlohmann::ordered_json::parse(text));
}

// The text as stored: the keys in the order the snapshot built them.
QString storedText(const Payload& payload)
{
    return QString::fromStdString(jsonText(payload.json(), false));
}

// Midnight in UTC, so the calendar day in the payload is the one passed in. Midnight in a zone
// ahead of UTC would fall on the day before.
QDateTime utcDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
}

// The unset fields, subcategoriaId, address and ownerUserId, are the ones expected as null in the
// full snapshot.
ClientSnapshotFields norte()
{
    ClientSnapshotFields c;
    c.id = 5;
    c.businessName = QStringLiteral("Estudio Norte");
    c.cuit = QStringLiteral("20123456786");
    c.categoriaId = 2;
    c.tipo = QStringLiteral("recurring");
    c.phone = QStringLiteral("5491112345678");
    c.email = QStringLiteral("norte@example.com");
    c.status = ClientStatus::suspended;
    // The line break and the quotes make the stored text show its escaping.
    c.notes = QStringLiteral("Línea 1\nLínea \"2\"");
    c.parentId = 3;
    c.whatsappConsentState = QStringLiteral("opted_in");
    // 15:04:05.250 at UTC-3.
    c.consentDate = QDateTime(QDate(2025, 3, 1), QTime(15, 4, 5, 250), QTimeZone(-3 * 3600));
    c.consentMethod = QStringLiteral("manual");
    return c;
}

} // namespace

TEST(CanonicalJson, SortsKeysAtEveryDepthAndKeepsListOrder)
{
    EXPECT_EQ(canonicalJson(std::nullopt), QStringLiteral("null"));
    EXPECT_EQ(canonicalJson(Payload()), QStringLiteral("{}"));
    // Upper case sorts before lower case, because keys are compared by code unit and not
    // alphabetically.
    EXPECT_EQ(canonicalJson(parsed(R"({"b":1,"a":2,"B":3})")), QStringLiteral(R"({"B":3,"a":2,"b":1})"));
    EXPECT_EQ(canonicalJson(parsed(R"({"z":[3,1,{"y":1,"x":[]}],"a":{"d":null,"c":true}})")),
              QStringLiteral(R"({"a":{"c":true,"d":null},"z":[3,1,{"x":[],"y":1}]})"));
    // UTF-16 code unit order: a character above U+FFFF (a surrogate pair) sorts before U+FF61.
    EXPECT_EQ(canonicalJson(parsed("{\"\xEF\xBD\xA1\":1,\"\xF0\x9F\x98\x80\":2}")),
              QString::fromUtf8("{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\xA1\":1}"));
}

TEST(CanonicalJson, EscapesOnlyQuotesBackslashesAndControlCharacters)
{
    nlohmann::ordered_json json = {{"t", "q\"b\\s/\b\f\n\r\t\x01\x1f é ↔"}};
    EXPECT_EQ(canonicalJson(Payload(json)),
              QString::fromUtf8(R"({"t":"q\"b\\s/\b\f\n\r\t\u0001\u001f é ↔"})"));
}

TEST(CanonicalJson, WritesNumbersInTheirShortestFormWithAFractionOrExponent)
{
    // Covers both switches to exponent form: 1e20 is still written out in full but 1e21 is not,
    // and 0.000001 is but 1e-7 is not. Whole values written out get ".0", so a double never reads
    // like an integer, and negative zero keeps its sign.
    const std::vector<std::pair<double, std::string>> cases = {
        {21.0, "21.0"},
        {0.105, "0.105"},
        {10.5, "10.5"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {6450000.0, "6450000.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-2.5e-9, "-2.5e-9"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(doubleText(value), text);

    // Integers get no fraction, and the largest unsigned 64-bit value must survive although it
    // does not fit a signed one.
    EXPECT_EQ(canonicalJson(parsed(R"({"i":21,"f":21.0,"n":-7,"u":18446744073709551615})")),
              QStringLiteral(R"({"f":21.0,"i":21,"n":-7,"u":18446744073709551615})"));
    // JSON has no form for NaN or infinity. nlohmann's own dump would write null, which would look
    // like an unset value, so an error is expected instead.
    nlohmann::ordered_json broken = {{"rate", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(canonicalJson(Payload(broken)), ArgumentError);
    broken = {{"rate", std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(canonicalJson(Payload(broken)), ArgumentError);
}

TEST(CanonicalJson, HasDiffComparesCanonicalTexts)
{
    EXPECT_FALSE(hasDiff(std::nullopt, std::nullopt));
    // An absent payload reads "null" and an empty one "{}", so the two count as different.
    EXPECT_TRUE(hasDiff(std::nullopt, Payload()));
    EXPECT_TRUE(hasDiff(Payload(), std::nullopt));
    // Key order does not count, at the top or nested, but the order inside a list does, as the
    // next check shows.
    EXPECT_FALSE(hasDiff(parsed(R"({"a":1,"b":{"c":2,"d":3}})"), parsed(R"({"b":{"d":3,"c":2},"a":1})")));
    EXPECT_TRUE(hasDiff(parsed(R"({"eligibility":[1,4]})"), parsed(R"({"eligibility":[4,1]})")));
    // A key set to null is not the same as no key at all, which is why snapshots write unset
    // fields as null.
    EXPECT_TRUE(hasDiff(parsed(R"({"a":null})"), Payload()));
    // An integer and the same value as a floating-point number read differently.
    EXPECT_TRUE(hasDiff(parsed(R"({"a":21})"), parsed(R"({"a":21.0})")));
}

TEST(Snapshots, ClientSnapshotKeepsItsSixteenKeysInOrder)
{
    EXPECT_EQ(storedText(snapshotClient(norte())),
              QString::fromUtf8(
                  R"({"id":5,"businessName":"Estudio Norte","cuit":"20123456786","categoriaId":2,"subcategoriaId":null,)"
                  R"("tipo":"recurring","phone":"5491112345678","email":"norte@example.com","address":null,)"
                  R"("status":"suspended","notes":"Línea 1\nLínea \"2\"","parentId":3,"whatsappConsentState":"opted_in",)"
                  R"("consentDate":"2025-03-01T18:04:05.250Z","consentMethod":"manual","ownerUserId":null})"));

    // Fills two of the fields that norte leaves out and leaves out most of those it fills, so
    // fields are seen both set and null. This one is compared in sorted form.
    ClientSnapshotFields bare;
    bare.id = 1;
    bare.businessName = QStringLiteral("Ana");
    bare.categoriaId = 1;
    bare.tipo = QStringLiteral("one_time");
    bare.status = ClientStatus::baja;
    bare.whatsappConsentState = QStringLiteral("not_asked");
    bare.subcategoriaId = 4;
    bare.ownerUserId = QStringLiteral("u-1");
    EXPECT_EQ(canonicalJson(snapshotClient(bare)),
              QStringLiteral(R"({"address":null,"businessName":"Ana","categoriaId":1,"consentDate":null,)"
                             R"("consentMethod":null,"cuit":null,"email":null,"id":1,"notes":null,"ownerUserId":"u-1",)"
                             R"("parentId":null,"phone":null,"status":"baja","subcategoriaId":4,"tipo":"one_time",)"
                             R"("whatsappConsentState":"not_asked"})"));
}

TEST(Snapshots, AnUnchangedClientHasNoDiffAndAnyFieldChangeHasOne)
{
    EXPECT_FALSE(hasDiff(snapshotClient(norte()), snapshotClient(norte())));
    ClientSnapshotFields changed = norte();
    changed.address = QStringLiteral("Av. Corrientes 1234");
    EXPECT_TRUE(hasDiff(snapshotClient(norte()), snapshotClient(changed)));
    changed = norte();
    // The snapshot keeps milliseconds, so moving from .250 to .251 is enough to count as a change.
    changed.consentDate = changed.consentDate->addMSecs(1);
    EXPECT_TRUE(hasDiff(snapshotClient(norte()), snapshotClient(changed)));
}

TEST(Snapshots, AssignmentServiceCategoriaAndSubcategoriaPayloads)
{
    AssignmentSnapshotFields assignment;
    assignment.id = 9;
    assignment.clientId = 12;
    assignment.serviceId = 3;
    assignment.startDate = utcDay(2025, 1, 5);
    assignment.overrideAmountCents = 150000;
    assignment.overrideReason = QStringLiteral("Acuerdo");
    assignment.mode = QStringLiteral("one_time");
    EXPECT_EQ(storedText(snapshotAssignment(assignment)),
              QStringLiteral(R"({"id":9,"clientId":12,"serviceId":3,"startDate":"2025-01-05","endDate":null,)"
                             R"("overrideAmountCents":150000,"overrideReason":"Acuerdo","notes":null,"mode":"one_time"})"));
    // The same field was null above; once set, it is written as a bare day without a time, unlike
    // the client's consent date.
    assignment.endDate = utcDay(2025, 3, 31);
    EXPECT_EQ(snapshotAssignment(assignment).json()["endDate"], "2025-03-31");

    // Initialised by position, so the values must follow the struct's member order; swapping two
    // of the same type would still compile.
    ServiceSnapshotFields service{3, QStringLiteral("HON"), QStringLiteral("Honorarios"), Periodicity::oneOff,
                                  true, QStringLiteral("both"), false};
    EXPECT_EQ(storedText(snapshotService(service)),
              QStringLiteral(R"({"id":3,"code":"HON","name":"Honorarios","periodicity":"one_off","active":true,)"
                             R"("tipo":"both","dependeDeCategoria":false})"));
    // The eligibility list is added after the service's own keys, which stay as they were.
    EXPECT_EQ(storedText(snapshotServiceWithEligibility(service, {1, 4})),
              QStringLiteral(R"({"id":3,"code":"HON","name":"Honorarios","periodicity":"one_off","active":true,)"
                             R"("tipo":"both","dependeDeCategoria":false,"eligibility":[1,4]})"));
    // An empty list is still written, so "no categories" can be told from a snapshot without the
    // key.
    EXPECT_TRUE(storedText(snapshotServiceWithEligibility(service, {})).endsWith(QStringLiteral(R"(,"eligibility":[]})")));

    const CategoriaSnapshotFields categoria{2, QStringLiteral("Monotributo"), std::nullopt, QStringLiteral("MT"),
                                            21.0, true, 1, false};
    EXPECT_EQ(storedText(snapshotCategoria(categoria)),
              QStringLiteral(R"({"id":2,"nombre":"Monotributo","descripcion":null,"codigoAfip":"MT",)"
                             R"("alicuotaIvaDefault":21.0,"activa":true,"orden":1,"esBase":false})"));
    // The rate stays 21.0 in the sorted form too and is not shortened to 21, which would count as
    // a difference.
    EXPECT_EQ(canonicalJson(snapshotCategoria(categoria)),
              QStringLiteral(R"({"activa":true,"alicuotaIvaDefault":21.0,"codigoAfip":"MT","descripcion":null,)"
                             R"("esBase":false,"id":2,"nombre":"Monotributo","orden":1})"));

    // The leading 7 and 2 are the id and the categoriaId. The 6450000.0 ceiling is a double and
    // keeps its fraction, while the integer order 0 has none.
    const SubcategoriaSnapshotFields subcategoria{
        7, 2, QStringLiteral("A"), std::nullopt, 10.5, 6450000.0, QStringLiteral("Categoría A"), false, 0};
    EXPECT_EQ(storedText(snapshotSubcategoria(subcategoria)),
              QString::fromUtf8(R"({"id":7,"categoriaId":2,"nombre":"A","codigoAfip":null,"alicuotaIva":10.5,)"
                                R"("topeFacturacion":6450000.0,"descripcion":"Categoría A","activa":false,"orden":0})"));
}

TEST(Snapshots, DateTextIsTheUtcCalendarDayPadded)
{
    EXPECT_EQ(auditDateText(utcDay(2025, 1, 5)), QStringLiteral("2025-01-05"));
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(auditDateText(utcDay(987, 12, 31)), QStringLiteral("0987-12-31"));
    // 22:30 at UTC-3 is already the next UTC day.
    EXPECT_EQ(auditDateText(QDateTime(QDate(2025, 3, 10), QTime(22, 30), QTimeZone(-10800))),
              QStringLiteral("2025-03-11"));
}
