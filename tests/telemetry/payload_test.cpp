/*
 * Checks the JSON form of an error report and the tenant read out of a bearer token. Reports from
 * the two factories are compared as exact text, then read back and compared as values. For reading
 * alone, itemWith alters one member of a valid item, so a table row shows the effect of that
 * member: some variants are accepted with a default or a conversion, the others must end in a
 * FormatException. The token cases build their own payload segments and need nothing from the
 * report helpers.
 */
#include "shared/domain/format_exception.h"
#include "telemetry/domain/bearer_token.h"
#include "telemetry/domain/database_error_payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimeZone>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

// The day and the UTC zone are fixed, so the expected timestamps hold in whatever zone the tests
// run.
QDateTime at(int hour, int minute, int second, int millisecond)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second, millisecond), QTimeZone::utc());
}

// Comparing the serialized text makes key order, spacing and escaping part of the check.
std::string text(const DatabaseErrorPayload& payload)
{
    return payload.toJsonText().toStdString();
}

// A valid queued item with one member replaced (or removed, for a null json_value of "discarded").
std::string itemWith(const char* key, const char* jsonValue)
{
    Json item = Json::parse(R"({"productSlug":"tallyra","appVersion":"2.6.0+18","schemaVersion":53,)"
                            R"("machineId":"m","tenantId":null,"occurredAt":"2024-03-05T14:07:09.123Z",)"
                            R"("category":"runtime","exceptionType":"StateError","exceptionMessage":"boom",)"
                            R"("failingTable":null,"failingColumn":null,"failingSql":null,"stackTrace":"#0",)"
                            R"("userVersion":null})");
    // The value is JSON text, so a string needs its own quotes inside the literal. The text "null"
    // keeps the key with a null value, while a null pointer removes the key.
    if (jsonValue)
        item[key] = Json::parse(jsonValue);
    else
        item.erase(key);
    return item.dump();
}

} // namespace

TEST(DatabaseErrorPayloadTest, JsonFormOfBothKindsKeepsEveryKeyInOrder)
{
    OpenFailureFields failure{.exceptionType = QStringLiteral("SqliteException"),
                              .exceptionMessage = QStringLiteral("duplicate column name: ana@x.com"),
                              .failingTable = QStringLiteral("clients"),
                              .failingColumn = QStringLiteral("email"),
                              .failingSql = QStringLiteral("ALTER TABLE clients ADD email"),
                              .stackTrace = QStringLiteral("#0 open\n#1 main")};
    // The instant is handed over as 11:07:09.005 at UTC-3 and must be written as 14:07:09.005Z:
    // converted to UTC, with the milliseconds padded to three digits.
    const DatabaseErrorPayload database = DatabaseErrorPayload::fromFailure(
        std::move(failure), 54, QStringLiteral("machine-1"), at(14, 7, 9, 5).toTimeZone(QTimeZone(-3 * 3600)), std::nullopt);
    // The test passes neither the product slug nor the app version; the factories fill them in, so
    // these literals must change along with the app version.
    EXPECT_EQ(text(database),
              R"({"productSlug":"tallyra","appVersion":"2.7.1+20","schemaVersion":54,"machineId":"machine-1",)"
              R"("tenantId":null,"occurredAt":"2024-03-05T14:07:09.005Z","category":"database",)"
              R"("exceptionType":"SqliteException","exceptionMessage":"duplicate column name: ana@x.com",)"
              R"("failingTable":"clients","failingColumn":"email","failingSql":"ALTER TABLE clients ADD email",)"
              R"("stackTrace":"#0 open\n#1 main","userVersion":null})");

    // The null stack trace must come out as an empty string, whereas the failing table, column and
    // SQL, which this factory is not given, come out as null.
    const DatabaseErrorPayload runtime =
        DatabaseErrorPayload::fromError(QStringLiteral("Falló «x»"), QStringLiteral("StateError"), 54,
                                        QStringLiteral("m"), at(0, 0, 0, 0), QString(), QStringLiteral("t-1"));
    EXPECT_EQ(text(runtime),
              R"({"productSlug":"tallyra","appVersion":"2.7.1+20","schemaVersion":54,"machineId":"m",)"
              R"("tenantId":"t-1","occurredAt":"2024-03-05T00:00:00.000Z","category":"runtime",)"
              R"("exceptionType":"StateError","exceptionMessage":"Falló «x»","failingTable":null,)"
              R"("failingColumn":null,"failingSql":null,"stackTrace":"","userVersion":null})");

    // Read back, each is the same report.
    EXPECT_EQ(DatabaseErrorPayload::fromJson(database.toJson()), database);
    // This round trip goes through the serialized text and carries a number in userVersion, which
    // is null in both reports above.
    DatabaseErrorPayload withUserVersion = runtime;
    withUserVersion.userVersion = 12;
    EXPECT_EQ(DatabaseErrorPayload::fromJson(Json::parse(text(withUserVersion))), withUserVersion);
}

TEST(DatabaseErrorPayloadTest, ReadingBackAcceptsWhatTheQueueMayHold)
{
    struct Case {
        const char* key;
        const char* value;  // nullptr: the key is missing
        // The prefix up to "=" picks the field to compare and the rest is the expected value;
        // without a prefix, it is the expected category code.
        const char* check;
    };
    // The template's category is "runtime", so a result of "database" for a missing, null or
    // unknown category can only come from the reader's default. In the time rows, .123456 comes
    // back as .123, and 11:07:09-03:00 as 14:07:09.000Z.
    const Case cases[] = {
        {"category", nullptr, "database"},
        {"category", "null", "database"},
        {"category", R"("something_else")", "database"},
        {"category", R"("network")", "network"},
        {"category", R"("user_report")", "user_report"},
        {"stackTrace", "null", "stack="},
        {"tenantId", nullptr, "tenant=none"},
        {"tenantId", R"("t-9")", "tenant=t-9"},
        {"userVersion", nullptr, "userVersion=none"},
        {"userVersion", "7", "userVersion=7"},
        {"occurredAt", R"("2024-03-05T14:07:09.123456Z")", "at=2024-03-05T14:07:09.123Z"},
        {"occurredAt", R"("2024-03-05T11:07:09-03:00")", "at=2024-03-05T14:07:09.000Z"},
    };
    for (const Case& c : cases) {
        const DatabaseErrorPayload payload = DatabaseErrorPayload::fromJson(Json::parse(itemWith(c.key, c.value)));
        const std::string check = c.check;
        // Nothing after "stack=" is read: a null stack trace must equal QString(), and Qt treats
        // null and empty strings as equal there.
        if (check.starts_with("stack="))
            EXPECT_EQ(payload.stackTrace, QString()) << c.key;
        else if (check.starts_with("tenant="))
            EXPECT_EQ(payload.tenantId.value_or(QStringLiteral("none")).toStdString(), check.substr(7)) << c.key;
        else if (check.starts_with("userVersion="))
            EXPECT_EQ(payload.userVersion ? std::to_string(*payload.userVersion) : std::string("none"),
                      check.substr(12));
        else if (check.starts_with("at="))
            EXPECT_EQ(payload.occurredAt.toString(Qt::ISODateWithMs).toStdString(), check.substr(3)) << c.value;
        else
            EXPECT_EQ(appErrorCategoryWireCode(payload.category).toStdString(), check) << c.value;
    }
}

TEST(DatabaseErrorPayloadTest, ReadingBackRefusesMembersOfTheWrongType)
{
    // A null pointer again removes the key. Whole numbers must be JSON integers, so 53.0 is
    // refused although its value is whole. An unknown category string is accepted in the test
    // above, but a category that is a number is refused here.
    const std::pair<const char*, const char*> cases[] = {
        {"schemaVersion", R"("53")"},  {"schemaVersion", "53.0"},   {"schemaVersion", nullptr},
        {"productSlug", nullptr},      {"appVersion", "2"},         {"machineId", "null"},
        {"occurredAt", R"("ayer")"},   {"occurredAt", "1709647629"}, {"exceptionType", "false"},
        {"exceptionMessage", nullptr}, {"tenantId", "5"},           {"failingSql", "[]"},
        {"stackTrace", "{}"},          {"userVersion", R"("1")"},   {"userVersion", "1.5"},
        {"category", "3"},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_THROW(DatabaseErrorPayload::fromJson(Json::parse(itemWith(key, value))), FormatException)
            << key << " = " << (value ? value : "missing");
    }
    // A document that is not an object must also give FormatException; an exception of the JSON
    // library's own type would fail this check.
    EXPECT_THROW(DatabaseErrorPayload::fromJson(Json::parse("[1]")), FormatException);
}

TEST(BearerTokenTest, TenantIsTheSubClaimWhenThereIsOne)
{
    // Only the middle segment varies, in URL-safe base64 without padding. The 13 bytes of
    // {"sub":"abc"} become 18 characters, two short of a multiple of four, so the reader has to
    // cope with the absent "=".
    const auto token = [](const QByteArray& payload) -> QString {
        return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
               QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".c2ln");
    };
    struct Case {
        QString token;
        // Empty when the token yields no tenant: a sub that is missing or not a string, a payload
        // that is not a JSON object, or a token without exactly three segments. The function must
        // return in these cases, since an exception would fail the test.
        std::optional<QString> tenant;
    };
    const Case cases[] = {
        {token(R"({"sub":"tenant-7","exp":1})"), QStringLiteral("tenant-7")},
        // Lengths that need one and two "=" of padding.
        {token(R"({"sub":"ab"})"), QStringLiteral("ab")},
        {token(R"({"sub":"abc"})"), QStringLiteral("abc")},
        {token(R"({"sub":"ñandú"})"), QStringLiteral("ñandú")},
        {token(R"({"sub":12})"), std::nullopt},
        {token(R"({"iss":"x"})"), std::nullopt},
        {token(R"(["sub"])"), std::nullopt},
        {token("not json"), std::nullopt},
        {token("\xff\xfe"), std::nullopt},
        {QStringLiteral("a.b"), std::nullopt},
        {token(R"({"sub":"t"})") + QStringLiteral(".extra"), std::nullopt},
        {QStringLiteral("a.!!!.c"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tenantFromBearerToken(c.token), c.tenant) << c.token.toStdString();
}

} // namespace tallyra
