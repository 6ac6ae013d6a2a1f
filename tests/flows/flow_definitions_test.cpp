/*
 * Checks the value types behind flows by driving them with fixed inputs: trigger dates, audiences,
 * stored actions, flow copies, run summaries and error texts. Most tests walk a local table of
 * cases, and SCOPED_TRACE names the row so that a failure inside the loop can be traced to its
 * input. JSON text enters through parse() and leaves through dump(), and the result is compared as
 * text, so key order and spacing count. Refusals go through thrownText(), which turns an exception
 * into a string, so the exact wording of the messages is pinned down as well. The tests share only
 * these stateless helpers and can run in any order.
 */
#include "flows/application/trigger_summary.h"
#include "flows/domain/audience.h"
#include "flows/domain/errors.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/domain/trigger_schedule.h"
#include "shared/domain/format_exception.h"
#include "support/qt_printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tallyra;

namespace {

using Json = nlohmann::ordered_json;

// Json is the ordered variant of nlohmann's type, which keeps keys in the order they were
// inserted. With the default variant keys would be sorted, and a wrong order on writing could pass
// unnoticed.
Json parse(const char* text)
{
    return Json::parse(text);
}

QString dump(const Json& json)
{
    // Without an indent argument json.dump() writes one compact line, which is why the expected
    // texts contain no spaces between keys. Accented letters stay as UTF-8, the encoding
    // fromStdString() expects.
    return QString::fromStdString(json.dump());
}

// The text form of what the call threw, or "no error".
QString thrownText(const std::function<void()>& call)
{
    // The Error clause stands first so that toString() wins over what() for an exception that
    // would match both. Something thrown that is neither type is not caught here and fails the
    // running test.
    try {
        call();
    } catch (const Error& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    // Reached only when the call returned normally. A case that should have been refused therefore
    // shows up as a text mismatch, and a test can also expect this value to prove that nothing was
    // thrown.
    return QStringLiteral("no error");
}

QDateTime instant(const char* iso)
{
    // The suffix of the text decides the kind of time: "Z" gives UTC, "-03:00" gives a fixed
    // offset. An unreadable text yields an invalid QDateTime rather than an exception, so a typing
    // slip in a table is not reported here.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

} // namespace

// Month ends, leap years, the strict "after" and the UTC−3 evening that is already the next UTC
// day; the clock is the instant given.
TEST(TriggerScheduleTest, NextOccurrenceAfterFallsOnTheFirstTriggerMidnightStrictlyLater)
{
    struct Case {
        TriggerSchedule trigger;
        const char* after;
        const char* expected;
    };
    const TriggerSchedule day15 = TriggerSchedule::monthlyOnDay(15);
    const TriggerSchedule last = TriggerSchedule::monthlyLastDay();
    const TriggerSchedule minus1 = TriggerSchedule::monthlyEndMinus1Day();
    const TriggerSchedule minus2 = TriggerSchedule::monthlyEndMinus2Day();
    // The offset rows are decided by their UTC value: 22:00 on 31 March at -03:00 is 01:00Z on 1
    // April, so that midnight has passed and 1 May is next, while 20:59:59.999 is still 31 March
    // in UTC and gives 1 April. The end-of-month kinds count back from the real month length: 29
    // January is 31 - 2, equal and so not after, which moves minus2 on to 28 - 2 = 26 February.
    const Case cases[] = {
        {day15, "2025-03-15T00:00:00.000Z", "2025-04-15T00:00:00.000Z"}, // equal is not after
        {day15, "2025-03-14T23:59:59.999Z", "2025-03-15T00:00:00.000Z"},
        {day15, "2025-03-15T00:00:00.001Z", "2025-04-15T00:00:00.000Z"},
        {TriggerSchedule::monthlyOnDay(5), "2025-12-20T00:00:00.000Z", "2026-01-05T00:00:00.000Z"},
        {TriggerSchedule::monthlyOnDay(28), "2025-02-28T00:00:00.000Z", "2025-03-28T00:00:00.000Z"},
        {TriggerSchedule::monthlyOnDay(1), "2025-03-31T22:00:00.000-03:00", "2025-05-01T00:00:00.000Z"},
        {TriggerSchedule::monthlyOnDay(1), "2025-03-31T20:59:59.999-03:00", "2025-04-01T00:00:00.000Z"},
        {last, "2024-02-10T00:00:00.000Z", "2024-02-29T00:00:00.000Z"},
        {last, "2025-02-10T00:00:00.000Z", "2025-02-28T00:00:00.000Z"},
        {last, "2025-02-28T00:00:00.000Z", "2025-03-31T00:00:00.000Z"},
        {last, "2025-04-29T12:00:00.000Z", "2025-04-30T00:00:00.000Z"},
        {last, "2025-12-31T00:00:00.000Z", "2026-01-31T00:00:00.000Z"},
        {last, "2100-02-01T00:00:00.000Z", "2100-02-28T00:00:00.000Z"}, // no leap day in 2100
        {last, "2000-02-01T00:00:00.000Z", "2000-02-29T00:00:00.000Z"}, // but in 2000
        {last, "2025-04-30T20:00:00.000-03:00", "2025-05-31T00:00:00.000Z"}, // already 1 May in UTC
        {minus1, "2025-02-01T00:00:00.000Z", "2025-02-27T00:00:00.000Z"},
        {minus2, "2025-02-01T00:00:00.000Z", "2025-02-26T00:00:00.000Z"},
        {minus1, "2024-02-01T00:00:00.000Z", "2024-02-28T00:00:00.000Z"},
        {minus2, "2024-02-01T00:00:00.000Z", "2024-02-27T00:00:00.000Z"},
        {minus2, "2025-01-29T00:00:00.000Z", "2025-02-26T00:00:00.000Z"},
        {minus1, "2025-01-30T00:00:00.000Z", "2025-02-27T00:00:00.000Z"},
        {minus1, "2025-04-28T23:59:59.999Z", "2025-04-29T00:00:00.000Z"},
        {minus2, "2025-12-29T00:00:00.000Z", "2026-01-29T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger.toString().toStdString() + " after " + c.after);
        const QDateTime next = c.trigger.nextOccurrenceAfter(instant(c.after));
        EXPECT_EQ(next, instant(c.expected));
        // QDateTime equality compares the moment, not the way it is expressed, so the line above
        // would accept the same instant in local time. This one also demands that the result is in
        // UTC, even when the input had an offset.
        EXPECT_EQ(next.timeSpec(), Qt::UTC);
    }
}

TEST(TriggerScheduleTest, EndOfMonthKindsResolveTheirDateInTheMonthOfTheGivenDay)
{
    struct Case {
        TriggerSchedule trigger;
        QDate day;
        QDate expected;
    };
    // Unlike nextOccurrenceAfter, this call never moves on to another month. The given day only
    // selects the month and may lie past the result: 30 April 2025 still resolves to 29 April for
    // minus 1, and 31 January to 29 January for minus 2.
    const Case cases[] = {
        {TriggerSchedule::monthlyLastDay(), QDate(2025, 2, 14), QDate(2025, 2, 28)},
        {TriggerSchedule::monthlyLastDay(), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {TriggerSchedule::monthlyEndMinus1Day(), QDate(2025, 4, 30), QDate(2025, 4, 29)},
        {TriggerSchedule::monthlyEndMinus2Day(), QDate(2025, 1, 31), QDate(2025, 1, 29)},
        {TriggerSchedule::monthlyEndMinus2Day(), QDate(2024, 2, 10), QDate(2024, 2, 27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger.toString().toStdString() + " in " + c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(c.trigger.resolveDateForMonth(c.day), c.expected);
    }
}

TEST(TriggerScheduleTest, JsonFormsRoundTripToTheSameText)
{
    // Days 1 and 28 are the two ends of the accepted range, so both limits must be readable as
    // well as the values between them.
    const char* texts[] = {
        R"({"kind":"monthly","day":1})",
        R"({"kind":"monthly","day":28})",
        R"({"kind":"monthly_last"})",
        R"({"kind":"monthly_end_minus_1"})",
        R"({"kind":"monthly_end_minus_2"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dump(TriggerSchedule::fromJson(parse(text)).toJson()), QString::fromLatin1(text));
    }
    // Extra keys of the end-of-month kinds are ignored and not written back.
    EXPECT_EQ(dump(TriggerSchedule::fromJson(parse(R"({"kind":"monthly_last","day":3})")).toJson()),
              QStringLiteral(R"({"kind":"monthly_last"})"));
}

TEST(TriggerScheduleTest, MalformedTriggersAreRefusedWithTheirOwnText)
{
    struct Case {
        const char* json;
        const char* error;
    };
    // The kind is matched with regard to case, and a root that is not an object is reported like a
    // missing kind. 5.0 is refused because JSON reads it as a floating-point number, even though
    // its value is whole. 4294967301 is 2^32 + 5: cut down to 32 bits it would become the valid
    // day 5, so the range check must run on the full value, which the message also has to show.
    const Case cases[] = {
        {R"({})", "InvalidTriggerJsonException(missing kind)"},
        {R"({"kind":5})", "InvalidTriggerJsonException(missing kind)"},
        {R"([])", "InvalidTriggerJsonException(missing kind)"},
        {R"({"kind":"weekly"})", "InvalidTriggerJsonException(unknown kind: weekly)"},
        {R"({"kind":"Monthly","day":5})", "InvalidTriggerJsonException(unknown kind: Monthly)"},
        {R"({"kind":"monthly"})", "InvalidTriggerJsonException(monthly: missing or non-int day)"},
        {R"({"kind":"monthly","day":"5"})", "InvalidTriggerJsonException(monthly: missing or non-int day)"},
        {R"({"kind":"monthly","day":5.0})", "InvalidTriggerJsonException(monthly: missing or non-int day)"},
        {R"({"kind":"monthly","day":29})", "InvalidTriggerDayException(day=29, must be in 1..28)"},
        {R"({"kind":"monthly","day":0})", "InvalidTriggerDayException(day=0, must be in 1..28)"},
        {R"({"kind":"monthly","day":-3})", "InvalidTriggerDayException(day=-3, must be in 1..28)"},
        {R"({"kind":"monthly","day":4294967301})", "InvalidTriggerDayException(day=4294967301, must be in 1..28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(thrownText([&] { TriggerSchedule::fromJson(parse(c.json)); }), QString::fromLatin1(c.error));
    }
    // The factory applies the same 1..28 limit as the JSON reader, so a trigger built in code
    // cannot hold a day that could not be read back.
    EXPECT_EQ(thrownText([] { TriggerSchedule::monthlyOnDay(31); }),
              QStringLiteral("InvalidTriggerDayException(day=31, must be in 1..28)"));
}

TEST(TriggerScheduleTest, TextFormsAndSummaries)
{
    EXPECT_EQ(TriggerSchedule::monthlyOnDay(5).toString(), QStringLiteral("MonthlyOnDay(day=5)"));
    EXPECT_EQ(TriggerSchedule::monthlyLastDay().toString(), QStringLiteral("MonthlyLastDay()"));
    EXPECT_EQ(TriggerSchedule::monthlyEndMinus1Day().toString(), QStringLiteral("MonthlyEndMinus1Day()"));
    EXPECT_EQ(TriggerSchedule::monthlyEndMinus2Day().toString(), QStringLiteral("MonthlyEndMinus2Day()"));

    struct Case {
        TriggerSchedule trigger;
        QDate today;
        QString text;
    };
    // The date in the text is the trigger's own date in the month of today, not today itself: on 1
    // February 2025 the last day shows 28/02, and on 5 August minus 2 shows 31 - 2 = 29/08. A
    // fixed day needs no month to be resolved, so its text carries no date.
    const Case cases[] = {
        {TriggerSchedule::monthlyOnDay(7), QDate(2025, 2, 3), QStringLiteral("Día 7 de cada mes")},
        {TriggerSchedule::monthlyLastDay(), QDate(2025, 2, 1), QStringLiteral("Último día — hoy: 28/02")},
        {TriggerSchedule::monthlyLastDay(), QDate(2025, 2, 28), QStringLiteral("Último día — hoy: 28/02")},
        {TriggerSchedule::monthlyEndMinus1Day(), QDate(2024, 2, 5), QStringLiteral("Anteúltimo día — hoy: 28/02")},
        {TriggerSchedule::monthlyEndMinus2Day(), QDate(2025, 8, 5), QStringLiteral("Antepenúltimo día — hoy: 29/08")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(triggerSummary(c.trigger, c.today), c.text);
    }
}

TEST(AudienceJsonTest, RoundTripsToTheSameTextAndReadsItsDefaults)
{
    // The first text has every list empty and no serviceIdHas, the second fills them all in.
    // Together they show that an unset serviceIdHas is left out on writing, while empty lists and
    // the empty query are still written.
    const char* texts[] = {
        R"({"filter":{"textQuery":"","categoriaIds":[],"subcategoriaIds":[],"tipos":[],"statuses":[],"serviceMode":"todos"},"balance":"todos","recipientMode":"all"})",
        R"({"filter":{"textQuery":"Pérez","categoriaIds":[2,7],"subcategoriaIds":[3],"tipos":["one_time","recurring"],"statuses":["active","baja"],"serviceIdHas":4,"serviceMode":"activos"},"balance":"deudores","recipientMode":"principalsAndUngrouped"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Audience audience = Audience::fromJson(parse(text));
        EXPECT_EQ(dump(audience.toJson()), QString::fromUtf8(text));
        // Matching text alone would not show that equality works, so the written form is read
        // again and compared as a value.
        EXPECT_EQ(Audience::fromJson(audience.toJson()), audience);
    }

    struct Case {
        const char* json;
        BalanceCondition balance;
        RecipientMode mode;
    };
    // A missing filter becomes a default ClientsListFilter. A missing recipientMode and an unknown
    // name such as "everyone" both fall back to all. The balance is present in each row because it
    // has no such default.
    const Case defaults[] = {
        {R"({"balance":"alDia"})", BalanceCondition::alDia, RecipientMode::all},
        {R"({"balance":"deudores","recipientMode":"everyone"})", BalanceCondition::deudores, RecipientMode::all},
        {R"({"balance":"todos","recipientMode":"principalsAndUngrouped"})", BalanceCondition::todos,
         RecipientMode::principalsAndUngrouped},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.json);
        const Audience audience = Audience::fromJson(parse(c.json));
        EXPECT_EQ(audience.filter(), ClientsListFilter());
        EXPECT_EQ(audience.balance(), c.balance);
        EXPECT_EQ(audience.recipientMode(), c.mode);
    }
}

TEST(AudienceJsonTest, BadBalancesAndMembersOfTheWrongTypeFailTheRead)
{
    struct Case {
        const char* json;
        const char* error;
    };
    // A missing balance is reported like an unknown one, with an empty value. The type of a member
    // is checked before its content, so a number gives a FormatException instead of a domain
    // error. This also applies to recipientMode: an unknown text is tolerated, but the number 1 is
    // refused.
    const Case cases[] = {
        {R"({"filter":{}})", R"(FlowDomainError.invalidAudienceBalance(value="", must be one of todos|deudores|alDia))"},
        {R"({"balance":"DEUDORES"})",
         R"(FlowDomainError.invalidAudienceBalance(value="DEUDORES", must be one of todos|deudores|alDia))"},
        {R"({"balance":"morosos"})",
         R"(FlowDomainError.invalidAudienceBalance(value="morosos", must be one of todos|deudores|alDia))"},
        {R"({"balance":3})", R"(FormatException: "balance" is not a text)"},
        {R"({"balance":"todos","filter":[]})", "FormatException: audience filter is not a JSON object"},
        {R"({"balance":"todos","recipientMode":1})", R"(FormatException: "recipientMode" is not a text)"},
        {R"("todos")", "FormatException: audience is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(thrownText([&] { Audience::fromJson(parse(c.json)); }), QString::fromUtf8(c.error));
    }
}

TEST(AudienceTest, CopyWithKeepsTheRecipientMode)
{
    // The mode is deliberately not all, the value the reader falls back to. A copy that rebuilt
    // the audience and lost the mode would otherwise look correct.
    const Audience grouped(ClientsListFilter(), BalanceCondition::todos, RecipientMode::principalsAndUngrouped);
    const ClientsListFilter filter = ClientsListFilter().copyWith({.categoriaIds = QSet<qint64>{4}});
    const Audience copy = grouped.copyWith(filter, BalanceCondition::alDia);
    EXPECT_EQ(copy, Audience(filter, BalanceCondition::alDia, RecipientMode::principalsAndUngrouped));
    EXPECT_NE(copy, grouped);
}

TEST(FlowActionTest, StoredParametersRoundTripToTheSameText)
{
    // stored is the text as it comes from the database row, and written is what the parsed
    // parameters produce again. They differ where reading drops or normalises something.
    struct Case {
        const char* tipo;
        const char* stored;
        const char* written;
    };
    // An empty text counts as an empty object. accrueRecurringFees keeps none of the keys it is
    // given, and an empty template is dropped rather than written back. Variable "10" must come
    // after "4", whereas sorting the keys as text would put it between "1" and "2". A source of
    // unknown type becomes a Literal with an empty value, and mappings that are not an object are
    // ignored.
    const Case cases[] = {
        {"accrueRecurringFees", "{}", "{}"},
        {"accrueRecurringFees", R"({"templateId":"x","extra":[1,2]})", "{}"},
        {"accrueRecurringFees", "", "{}"},
        {"sendWhatsAppMessage", "", "{}"},
        {"sendWhatsAppMessage", R"({"templateId":"tpl-1"})", R"({"templateId":"tpl-1"})"},
        {"sendWhatsAppMessage", R"({"template":"","templateId":"tpl-1"})", R"({"templateId":"tpl-1"})"},
        {"sendWhatsAppMessage",
         R"({"template":"Hola {nombre}","templateId":"tpl-2","legacyPayloadJson":"{\"a\":1}","variableMappings":{"1":{"type":"ClientField","field":"businessName"},"2":{"type":"Period","period":"previousMonth"},"3":{"type":"Aggregated","aggregate":"sumPendingFees"},"4":{"type":"DateSource","date":"now"},"10":{"type":"Literal","value":"Estudio Núñez"}}})",
         R"({"template":"Hola {nombre}","templateId":"tpl-2","legacyPayloadJson":"{\"a\":1}","variableMappings":{"1":{"type":"ClientField","field":"businessName"},"2":{"type":"Period","period":"previousMonth"},"3":{"type":"Aggregated","aggregate":"sumPendingFees"},"4":{"type":"DateSource","date":"now"},"10":{"type":"Literal","value":"Estudio Núñez"}}})"},
        // Keys come back in the written order, variables by number.
        {"sendWhatsAppMessage", R"({"variableMappings":{"2":{"type":"Literal","value":"b"},"1":{"type":"Literal","value":"a"}},"templateId":"t"})",
         R"({"templateId":"t","variableMappings":{"1":{"type":"Literal","value":"a"},"2":{"type":"Literal","value":"b"}}})"},
        {"sendWhatsAppMessage", R"({"templateId":"t","variableMappings":{"1":{"type":"Emoji","emoji":"x"}}})",
         R"({"templateId":"t","variableMappings":{"1":{"type":"Literal","value":""}}})"},
        {"sendWhatsAppMessage", R"({"templateId":"t","variableMappings":[1]})", R"({"templateId":"t"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.stored);
        // The flow id comes first and the action's own id second. Both are integers, so swapping
        // them would compile; the distinct values 3 and 9 let the checks below notice it.
        const FlowAction action =
            FlowAction::fromDbRow(3, 9, 1, QString::fromUtf8(c.stored), QString::fromLatin1(c.tipo));
        EXPECT_EQ(action.id(), 9);
        EXPECT_EQ(action.flowId(), 3);
        EXPECT_EQ(nameOf(action.kind()), QString::fromLatin1(c.tipo));
        EXPECT_EQ(flowActionParamsToJsonText(action.params()), QString::fromUtf8(c.written));
    }
}

TEST(FlowActionTest, BadStoredActionsAreRefused)
{
    struct Case {
        qint64 orden;
        const char* tipo;
        const char* params;
        const char* error;
    };
    // Reading is strict where the rows above are lenient: an unknown source type is tolerated, but
    // a known Literal without its "value" is refused, as are a key that is not a number and a
    // source that is not an object. The order must be at least 1, whatever the kind of action.
    const Case cases[] = {
        {1, "sendEmail", "{}",
         R"(FlowDomainError.unknownActionKind(value="sendEmail", must be one of accrueRecurringFees|sendWhatsAppMessage))"},
        {1, "", "{}",
         R"(FlowDomainError.unknownActionKind(value="", must be one of accrueRecurringFees|sendWhatsAppMessage))"},
        {0, "accrueRecurringFees", "{}", "FlowDomainError.invalidActionOrder(orden=0, must be >= 1)"},
        {-2, "sendWhatsAppMessage", "{}", "FlowDomainError.invalidActionOrder(orden=-2, must be >= 1)"},
        {1, "sendWhatsAppMessage", "[]", "FormatException: params_json is not a JSON object"},
        {1, "sendWhatsAppMessage", R"({"templateId":7})", R"(FormatException: "templateId" is not a text)"},
        {1, "sendWhatsAppMessage", R"({"variableMappings":{"uno":{"type":"Literal","value":"a"}}})",
         "FormatException: variableMappings: key is not a number"},
        {1, "sendWhatsAppMessage", R"({"variableMappings":{"1":"a"}})",
         "FormatException: variableMappings: a source is not a JSON object"},
        {1, "sendWhatsAppMessage", R"({"variableMappings":{"1":{"type":"Literal"}}})",
         "FormatException: variable de template: falta el texto \"value\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.params);
        EXPECT_EQ(thrownText([&] {
                      FlowAction::fromDbRow(1, 1, c.orden, QString::fromUtf8(c.params), QString::fromLatin1(c.tipo));
                  }),
                  QString::fromUtf8(c.error));
    }
    // Only the start of the message is compared, because this test does not fix what follows it.
    EXPECT_TRUE(thrownText([] { FlowAction::fromDbRow(1, 1, 1, QStringLiteral("{nope"), QStringLiteral("sendWhatsAppMessage")); })
                    .startsWith(QStringLiteral("FormatException: params_json is not JSON")));
}

TEST(FlowActionTest, WhatsAppParametersCompareWithoutTheirMappingsAndMustNameATemplate)
{
    SendWhatsAppMessageParams a;
    a.templateId = QStringLiteral("t1");
    a.variableMappings = VariableMappings{{1, VariableSource::literal(QStringLiteral("x"))}};
    SendWhatsAppMessageParams b = a;
    // From here a and b differ only in their mappings and still count as equal. Code that has to
    // notice a changed mapping must therefore compare the mappings themselves.
    b.variableMappings = VariableMappings{{1, VariableSource::clientField(QStringLiteral("cuit"))}};
    EXPECT_EQ(a, b);
    b.legacyPayloadJson = QStringLiteral("{}");
    EXPECT_NE(a, b);

    // The argument only serves to name the flow in the message. What decides is the template id: a
    // carries one and passes, while legacy holds nothing but an old payload and is refused.
    EXPECT_EQ(thrownText([&] { a.assertConfigured(4); }), QStringLiteral("no error"));
    SendWhatsAppMessageParams legacy;
    legacy.legacyPayloadJson = QStringLiteral(R"({"body":"hola"})");
    EXPECT_EQ(thrownText([&] { legacy.assertConfigured(4); }),
              QStringLiteral("FlowNotConfiguredException: flow 4 must be reconfigured with an approved template before "
                             "it can run"));

    SendWhatsAppMessageParams remapped = a;
    remapped.variableMappings.reset();
    // FlowAction takes over the equality of its parameters. Removing the mappings altogether
    // leaves the action equal, while b differs only because its legacyPayloadJson was set above,
    // so that assignment has to come before this block.
    const FlowAction withA(1, 2, FlowActionKind::sendWhatsAppMessage, a);
    EXPECT_EQ(withA, FlowAction(1, 2, FlowActionKind::sendWhatsAppMessage, remapped));
    EXPECT_NE(withA, FlowAction(1, 2, FlowActionKind::sendWhatsAppMessage, b));
    EXPECT_NE(withA, FlowAction(1, 3, FlowActionKind::sendWhatsAppMessage, a));
    EXPECT_EQ(AccrueRecurringFeesParams{}, AccrueRecurringFeesParams{});
}

TEST(FlowTest, CopyWithReplacesOrClearsOnlyWhatItIsGiven)
{
    FlowFields fields;
    fields.id = 7;
    fields.nombre = QStringLiteral("Honorarios");
    fields.enabled = false;
    fields.trigger = TriggerSchedule::monthlyOnDay(5);
    fields.createdAt = instant("2025-01-02T03:04:05.000Z");
    // Both stamps start out the same, so that the copy below can show updatedAt moving while
    // createdAt stays put.
    fields.updatedAt = fields.createdAt;
    fields.templateId = QStringLiteral("t1");
    fields.variableMappingsJson = QStringLiteral("{}");
    fields.legacyPayloadJson = QStringLiteral("legacy");
    const Flow flow(fields);

    // A field left out means "keep", so an empty optional cannot also mean "remove"; that is what
    // the separate clear flags are for. The designated initialisers must follow the order in which
    // the members are declared.
    const Flow renamed = flow.copyWith({.nombre = QStringLiteral("Recordatorio"),
                                        .updatedAt = instant("2025-02-01T00:00:00.000Z"),
                                        .templateId = QStringLiteral("t2"),
                                        .clearLegacyPayloadJson = true});
    EXPECT_EQ(renamed.id(), 7);
    EXPECT_FALSE(renamed.enabled());
    EXPECT_EQ(renamed.createdAt(), flow.createdAt());
    EXPECT_EQ(renamed.nombre(), QStringLiteral("Recordatorio"));
    EXPECT_EQ(renamed.trigger(), flow.trigger());
    EXPECT_EQ(renamed.updatedAt(), instant("2025-02-01T00:00:00.000Z"));
    EXPECT_EQ(renamed.templateId(), QStringLiteral("t2"));
    EXPECT_EQ(renamed.variableMappingsJson(), QStringLiteral("{}"));
    EXPECT_EQ(renamed.legacyPayloadJson(), std::nullopt);
    // An empty change set gives an equal flow, so not even updatedAt is refreshed by copyWith: the
    // caller has to pass the new time.
    EXPECT_EQ(flow.copyWith({}), flow);
    EXPECT_NE(flow.copyWith({.clearTemplateId = true}), flow);
}

TEST(FlowRunTest, SummariesReadEveryStoredForm)
{
    struct Case {
        const char* text;
        FlowRunSummary expected;
    };
    // The expected numbers stand in the order succeeded, failed, skipped. The last row lists the
    // keys the other way round, so 2, 4, 1 shows that they are read by name and not by position.
    // An empty text, a missing key and an explicit null all count as 0.
    const Case cases[] = {
        {"", {0, 0, 0}},
        {"{}", {0, 0, 0}},
        {R"({"succeeded":3})", {3, 0, 0}},
        {R"({"succeeded":3,"failed":null,"skipped":2})", {3, 0, 2}},
        {R"({"skipped":1,"failed":4,"succeeded":2})", {2, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FlowRunSummary::fromJsonString(QString::fromLatin1(c.text)), c.expected);
    }
    // The outer parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro arguments at the commas inside them.
    EXPECT_EQ((FlowRunSummary{2, 4, 1}).toJsonString(), QStringLiteral(R"({"succeeded":2,"failed":4,"skipped":1})"));
    // A number in quotes is not converted: only a missing or null count is taken as 0, and
    // anything of another type fails the read.
    EXPECT_EQ(thrownText([] { FlowRunSummary::fromJsonString(QStringLiteral(R"({"failed":"2"})")); }),
              QStringLiteral(R"(FormatException: summary: "failed" is not an integer)"));
    EXPECT_EQ(thrownText([] { FlowRunSummary::fromJsonString(QStringLiteral("[1]")); }),
              QStringLiteral("FormatException: summary_json is not a JSON object"));
}

TEST(FlowRunTest, StatusNamesAndResultTextForms)
{
    for (const FlowRunStatus status : {FlowRunStatus::pending, FlowRunStatus::running, FlowRunStatus::succeeded,
                                       FlowRunStatus::failed, FlowRunStatus::skipped})
        EXPECT_EQ(parseFlowRunStatus(nameOf(status)), status);
    // Lookup by name has two forms: this one answers an unknown name with nullopt, and names are
    // matched with regard to case. The parse form in the next check throws ArgumentError. It also
    // shows that action results have their own set of statuses, as "pending" is not one of them
    // although FlowRunStatus has a pending value.
    EXPECT_EQ(flowRunStatusByName(u"Pending"), std::nullopt);
    EXPECT_THROW(parseFlowRunActionStatus(u"pending"), ArgumentError);

    // The scope, reason and error message are left unset at first. The text form omits them
    // completely, and adds them after the status once they are filled in.
    FlowRunActionResult result;
    result.id = 4;
    result.runId = 2;
    result.actionId = 9;
    result.status = FlowRunActionStatus::failed;
    EXPECT_EQ(result.toString(), QStringLiteral("FlowRunActionResult(id=4, runId=2, actionId=9, status=failed)"));
    result.entityScope = assignmentEntityScope(12, 30);
    result.reason = QString(flow_reason::alreadyAccrued.toString());
    result.errorMessage = QStringLiteral("sin precio");
    EXPECT_EQ(result.toString(), QStringLiteral("FlowRunActionResult(id=4, runId=2, actionId=9, status=failed, "
                                                "scope=client:12:assignment:30, reason=already_accrued, "
                                                "err=sin precio)"));
    EXPECT_EQ(clientEntityScope(5), QStringLiteral("client:5"));
    // Stamping returns a result with the new run and action ids and keeps the rest, so an outcome
    // can be built first and tied to its run and action later.
    const FlowRunActionResult stamped = result.stampedWith(8, 11);
    EXPECT_EQ(stamped.runId, 8);
    EXPECT_EQ(stamped.actionId, 11);
    EXPECT_EQ(stamped.entityScope, result.entityScope);
}

TEST(FlowErrorsTest, TextFormsNameTheirValues)
{
    EXPECT_EQ(FlowNotFoundException(12).toString(), QStringLiteral("FlowNotFoundException(id=12)"));
    EXPECT_EQ(FlowRunNotFoundException(3).toString(), QStringLiteral("FlowRunNotFoundException(id=3)"));
    EXPECT_EQ(FlowStateError(QStringLiteral("x")).toString(), QStringLiteral("Bad state: x"));
    EXPECT_STREQ(InvalidTriggerJsonException(QStringLiteral("missing kind")).what(),
                 "InvalidTriggerJsonException(missing kind)");
    // The error is read through a reference to its base class, as a handler catching
    // FlowDomainError would see it. The kind identifies the concrete error, while typeName() stays
    // that of the base, which matches the "FlowDomainError.invalidActionOrder" prefix expected for
    // refused actions.
    const InvalidActionOrderError order(0);
    const FlowDomainError& domain = order;
    EXPECT_EQ(domain.kind(), FlowDomainError::Kind::invalidActionOrder);
    EXPECT_EQ(domain.typeName(), QStringLiteral("FlowDomainError"));
}
