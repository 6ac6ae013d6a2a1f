/*
 * Pins the change event model: the wire and label texts of its two enums, the checks made on
 * construction, equality, the text form and the ISO time parser. The event tests start from
 * validFields(), alter a field or two and build a ChangeEvent, so a failure points at what was
 * altered. refusal() turns a rejected construction into its message, which lets accepted and
 * rejected cases share one table. The enum tables are matched by position, so an enumerator added,
 * removed or moved needs the same edit in its table.
 */
#include "audit/domain/change_event.h"
#include "audit/domain/change_event_validation_exception.h"
#include "shared/domain/format_exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTimeZone>

using namespace tallyra;

namespace {

// Baseline that construction accepts. Returned by value, so a test can alter its own copy without
// touching another's. The text form test relies on entityId 3 from here, which it expects as
// "service_assignment#3".
ChangeEvent::Fields validFields()
{
    return {.id = 0,
            .ts = parseIsoInstant(QStringLiteral("2025-03-01T10:00:00.000Z")),
            .actor = QStringLiteral("system"),
            .entityType = ChangeEventEntityType::client,
            .entityId = 3,
            .eventType = ChangeEventType::created,
            .before = std::nullopt,
            .after = std::nullopt,
            .humanDescription = QStringLiteral("Cliente dado de alta: Ana"),
            .sourceFlowRunId = std::nullopt};
}

// Gives empty text when construction succeeds, otherwise the what() text with the exception's
// class name in front. An exception of another type is not caught here and fails the calling test.
QString refusal(const ChangeEvent::Fields& fields)
{
    try {
        ChangeEvent event(fields);
        return {};
    } catch (const ChangeEventValidationException& error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace

TEST(ChangeEventTypes, EveryEventTypeRoundTripsThroughItsWireTextInDeclarationOrder)
{
    // Row i describes the enumerator whose number is i, so the order of the rows matters as much
    // as their texts. The first text is the wire form, the second the Spanish label.
    const std::vector<std::pair<QString, QString>> expected = {
        {"created", "Alta"},
        {"updated", "Modificación"},
        {"deleted", "Eliminación"},
        {"deactivated", "Desactivación"},
        {"reverted", "Reversión"},
        {"cascaded_close", "Cierre en cascada"},
        {"viewed", "Visualización"},
        {"copied", "Copiado"},
        {"submitted", "Enviado a Meta"},
        {"status_changed", "Estado actualizado"},
        {"sent", "Enviado"},
        {"error", "Error"},
        {"exported", "Exportado"},
        {"group_linked", "Vinculación entre cuentas"},
        {"group_unlinked", "Desvinculación entre cuentas"},
        {"accessed", "Acceso a credencial"},
        {"consent_granted", "Consentimiento WhatsApp otorgado"},
        {"consent_revoked", "Consentimiento WhatsApp revocado"},
        {"consent_reset", "Consentimiento WhatsApp restablecido"},
    };
    const QList<ChangeEventType>& values = enumValues<ChangeEventType>();
    // Stops the test on a size mismatch, because the loop indexes the table with positions taken
    // from the enum's own list and would run past its end.
    ASSERT_EQ(values.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Ties the numeric value to the position, counting from 0 without gaps: "deactivated" in
        // the fourth row must have the value 3.
        EXPECT_EQ(static_cast<qsizetype>(values[i]), i);
        EXPECT_EQ(wireOf(values[i]), expected[i].first);
        EXPECT_EQ(labelOf(values[i]), expected[i].second);
        EXPECT_EQ(parseOrThrow<ChangeEventType>(expected[i].first), values[i]);
    }
    // toString() gives the enumerator's name behind its type name, which differs from the wire
    // text "cascaded_close" for the same value.
    EXPECT_EQ(toString(ChangeEventType::cascadedClose), QStringLiteral("ChangeEventType.cascadedClose"));
}

TEST(ChangeEventTypes, EveryEntityTypeRoundTripsThroughItsWireTextInDeclarationOrder)
{
    const std::vector<std::pair<QString, QString>> expected = {
        {"client", "Cliente"},
        {"service", "Servicio"},
        {"service_assignment", "Asignación de servicio"},
        {"category", "Categoría"},
        {"subcategory", "Subcategoría"},
        {"flow_run", "Ejecución de flujo"},
        {"credential_vault", "Credenciales"},
        {"whatsapp_template", "Template de WhatsApp"},
        {"report", "Reporte"},
        {"arca_fiscal_credential", "Credencial fiscal ARCA"},
    };
    // The same check by position for entities: "service_assignment" in the third row must have the
    // value 2, parse back to the same enumerator and carry its own label.
    const QList<ChangeEventEntityType>& values = enumValues<ChangeEventEntityType>();
    ASSERT_EQ(values.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(static_cast<qsizetype>(values[i]), i);
        EXPECT_EQ(wireOf(values[i]), expected[i].first);
        EXPECT_EQ(labelOf(values[i]), expected[i].second);
        EXPECT_EQ(parseOrThrow<ChangeEventEntityType>(expected[i].first), values[i]);
    }
    EXPECT_EQ(toString(ChangeEventEntityType::serviceAssignment),
              QStringLiteral("ChangeEventEntityType.serviceAssignment"));
}

TEST(ChangeEventTypes, TheParsersAcceptOnlyTheExactWireText)
{
    // Near misses that must be refused: the enumerator's name, a capital letter, the label, a
    // leading blank and a null string. fromCode() answers these with an empty optional, while
    // parseOrThrow() throws and quotes the text unchanged.
    for (const QString& text : {QStringLiteral("cascadedClose"), QStringLiteral("Cascaded_close"),
                               QStringLiteral("Alta"), QStringLiteral(" created"), QString()}) {
        EXPECT_FALSE(fromCode<ChangeEventType>(text).has_value()) << text.toStdString();
        try {
            parseOrThrow<ChangeEventType>(text);
            // Without this line a parser that accepted the text would leave the try block quietly
            // and the test would pass.
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const ChangeEventValidationException& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      QStringLiteral("ChangeEventValidationException: unknown event type: \"") + text + "\"");
        }
    }
    for (const QString& text : {QStringLiteral("serviceAssignment"), QStringLiteral("Cliente")}) {
        try {
            parseOrThrow<ChangeEventEntityType>(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const ChangeEventValidationException& error) {
            // message() holds the bare text, while what(), compared in the loop above, puts the
            // class name before it.
            EXPECT_EQ(error.message(), QStringLiteral("unknown entity type: \"") + text + "\"");
        }
    }
}

TEST(ChangeEvent, ConstructionReportsTheFirstViolation)
{
    // A row edits a valid set of fields through change and states what refusal() must return for
    // the result.
    struct Case {
        const char* name;
        std::function<void(ChangeEvent::Fields&)> change;
        QString expected; // empty: accepted
    };
    const QString actorText = QStringLiteral("ChangeEventValidationException: actor must not be empty or blank");
    const std::vector<Case> cases = {
        {"blank actor", [](auto& f) { f.actor = QStringLiteral("   "); }, actorText},
        {"blank actor and negative id",
         [](auto& f) {
             // Breaks two rules at once. The expected text is the one for the actor, so the actor
             // has to be checked before the entity id.
             f.actor = QString();
             f.entityId = -5;
         },
         actorText},
        {"blank description", [](auto& f) { f.humanDescription = QStringLiteral(" \t\n"); },
         QStringLiteral("ChangeEventValidationException: humanDescription must not be empty or blank")},
        {"negative id", [](auto& f) { f.entityId = -1; },
         QStringLiteral("ChangeEventValidationException: entityId must be >= 0 (0 = system-level event), got: -1")},
        {"system-level id 0", [](auto& f) { f.entityId = 0; }, QString()},
        {"actor with blanks around", [](auto& f) { f.actor = QStringLiteral(" ana "); }, QString()},
    };
    for (const Case& c : cases) {
        // Fresh fields for each row keep one row's change from leaking into the next.
        ChangeEvent::Fields fields = validFields();
        c.change(fields);
        EXPECT_EQ(refusal(fields), c.expected) << c.name;
    }
    // Blanks count in judging whether the actor is empty, but they are not trimmed: " ana " is
    // accepted and read back with both blanks.
    EXPECT_EQ(ChangeEvent([] {
                  auto f = validFields();
                  f.actor = QStringLiteral(" ana ");
                  return f;
              }())
                  .actor(),
              QStringLiteral(" ana "));
}

TEST(ChangeEvent, EqualityComparesPayloadsByKeysAndValuesInAnyOrder)
{
    // Builds events that differ in nothing but the after payload, so the outcome of a comparison
    // rests on that payload alone.
    auto withAfter = [](std::optional<Payload> after) {
        ChangeEvent::Fields fields = validFields();
        fields.after = std::move(after);
        return ChangeEvent(fields);
    };
    const auto payload = [](const char* text) { return Payload(nlohmann::ordered_json::parse(text)); };

    // ordered_json keeps keys as written, so these two hold them in different sequences and must
    // still be equal. The order inside an array does count, as [1,2] against [2,1] shows next.
    EXPECT_EQ(withAfter(payload(R"({"a":1,"b":[1,2]})")), withAfter(payload(R"({"b":[1,2],"a":1})")));
    EXPECT_NE(withAfter(payload(R"({"a":1,"b":[1,2]})")), withAfter(payload(R"({"a":1,"b":[2,1]})")));
    // A key stored as null is not the same as a key left out, and in the next line no payload is
    // not the same as a default-built one.
    EXPECT_NE(withAfter(payload(R"({"a":1})")), withAfter(payload(R"({"a":1,"b":null})")));
    EXPECT_NE(withAfter(std::nullopt), withAfter(Payload()));
    EXPECT_EQ(withAfter(std::nullopt), withAfter(std::nullopt));

    ChangeEvent::Fields other = validFields();
    other.sourceFlowRunId = 4;
    EXPECT_NE(ChangeEvent(validFields()), ChangeEvent(other));
    // A payload must be a JSON object at its top level; an array is refused when the Payload is
    // built, before any event exists.
    EXPECT_THROW(Payload(nlohmann::ordered_json::array()), ArgumentError);
}

TEST(ChangeEvent, TextFormShowsMicrosecondsOnlyWhenPresent)
{
    ChangeEvent::Fields fields = validFields();
    fields.id = 7;
    fields.entityType = ChangeEventEntityType::serviceAssignment;
    fields.eventType = ChangeEventType::cascadedClose;
    // A fraction finer than a millisecond is printed with six digits. The .120 further down is a
    // whole number of milliseconds, so it gets three and keeps its final zero.
    fields.ts = parseIsoInstant(QStringLiteral("2025-03-01T10:00:00.123456Z"));
    EXPECT_EQ(ChangeEvent(fields).toString(),
              QStringLiteral(
                  "ChangeEvent(id=7, entity=service_assignment#3, eventType=cascaded_close, ts=2025-03-01 10:00:00.123456Z)"));
    fields.ts = parseIsoInstant(QStringLiteral("2025-03-01T10:00:00.120Z"));
    EXPECT_TRUE(ChangeEvent(fields).toString().endsWith(QStringLiteral("ts=2025-03-01 10:00:00.120Z)")));
}

TEST(AuditTime, ParsesIsoTextsToTheMicrosecond)
{
    // Reduces a text to its count of microseconds since the epoch, so the expectations below are
    // plain sums on one base value.
    const auto micros = [](const char* text) {
        return parseIsoInstant(QString::fromLatin1(text)).time_since_epoch().count();
    };
    const qint64 base = micros("2025-03-01T10:00:00Z");
    // Qt counts milliseconds, hence the factor of 1000. This anchors the base to an independent
    // calculation rather than to the parser itself.
    EXPECT_EQ(base, QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(micros("2025-03-01T10:00:00.123456Z"), base + 123456);
    EXPECT_EQ(micros("2025-03-01T10:00:00.123Z"), base + 123000);
    // 07:00 at three hours behind UTC is 10:00 UTC, the base time, and ".5" is half a second or
    // 500000 microseconds, not 5.
    EXPECT_EQ(micros("2025-03-01T07:00:00.5-03:00"), base + 500000);
    // A blank may stand in place of the T. The seventh digit is cut rather than rounded: .1234567
    // gives 123456, where rounding would give 123457.
    EXPECT_EQ(micros("2025-03-01 10:00:00.1234567Z"), base + 123456);
    // One microsecond needs five leading zeros in the fraction, which writing the time back must
    // not lose.
    EXPECT_EQ(isoTextOf(parseIsoInstant(QStringLiteral("2025-03-01T10:00:00.000001Z"))),
              QStringLiteral("2025-03-01T10:00:00.000001Z"));
    // Refused are empty text, a date without a time, a day that February does not have and a plain
    // word.
    for (const char* bad : {"", "2025-03-01", "2025-02-30T10:00:00Z", "ayer"})
        EXPECT_THROW(parseIsoInstant(QString::fromLatin1(bad)), FormatException) << bad;
}
