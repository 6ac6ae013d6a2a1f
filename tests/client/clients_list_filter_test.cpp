/*
 * These tests pin how a ClientsListFilter decides which clients to keep, when two filters are
 * equal, and how a filter is written to JSON and read back. Small helpers build clients and
 * filters, and the longer tests loop over tables whose rows hold an input and its expected
 * outcome. The matching test passes the client's open and ended service ids separately, since the
 * filter takes them as arguments beside the client. The JSON tests compare whole strings, so key
 * order, array order and omitted keys are all part of what is fixed.
 */
#include "client/domain/clients_list_filter.h"
#include "client/domain/clients_list_filter_json.h"
#include "shared/domain/argument_value_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tallyra;
using Json = nlohmann::ordered_json;

namespace {

using Changes = ClientsListFilter::Changes;

// Takes the fields by value and overwrites the id and name, so a caller's values for those two are
// lost. A zero category becomes 1, which lets a test leave the category out when it does not
// matter.
Client client(const char* name, ClientFields extra = {})
{
    extra.id = 1;
    extra.businessName = QString::fromUtf8(name);
    if (extra.categoriaId == 0)
        extra.categoriaId = 1;
    return Client(extra);
}

// Only the text is set: the four empty braces are the category, subcategory, tipo and status sets,
// and nullopt means no service is chosen.
ClientsListFilter withText(const char* text)
{
    return ClientsListFilter(QString::fromUtf8(text), {}, {}, {}, {}, std::nullopt, ServiceFilterMode::todos);
}

// Only the mode and the service id are named in Changes, so the other criteria stay as defaults()
// has them.
ClientsListFilter withService(qint64 serviceId, ServiceFilterMode mode)
{
    return ClientsListFilter::defaults().copyWith(Changes{.serviceMode = mode, .serviceIdHas = serviceId});
}

// dump() without an indent gives compact text, and ordered_json keeps keys in insertion order, so
// comparing this string also checks the order in which they are written.
std::string dumped(const ClientsListFilter& filter)
{
    return clientsListFilterToJson(filter).dump();
}

TEST(ClientsListFilter, IsEmptyIgnoresTheModeButNotBlanks)
{
    EXPECT_TRUE(ClientsListFilter::defaults().isEmpty());
    // The mode only qualifies a chosen service, so changing it alone leaves the filter empty.
    EXPECT_TRUE(ClientsListFilter::defaults().copyWith(Changes{.serviceMode = ServiceFilterMode::inactivos}).isEmpty());
    // Blank text counts as not empty here, even though the matching table below expects it to
    // accept everyone. The two questions have separate answers.
    EXPECT_FALSE(withText("   ").isEmpty());
    EXPECT_FALSE(withService(4, ServiceFilterMode::todos).isEmpty());
    EXPECT_FALSE(ClientsListFilter::defaults().copyWith(Changes{.statuses = QSet{ClientStatus::baja}}).isEmpty());

    // A service set through copyWith can be cleared again the same way.
    const ClientsListFilter cleared = withService(4, ServiceFilterMode::activos)
                                          .copyWith(Changes{.serviceIdHas = std::optional<qint64>()});
    // The typed empty optional counts as a change to "no service", unlike a member left out of
    // Changes, which keeps its old value. That is why the mode is still activos afterwards.
    EXPECT_EQ(cleared.serviceIdHas(), std::nullopt);
    EXPECT_EQ(cleared.serviceMode(), ServiceFilterMode::activos);
    EXPECT_TRUE(cleared.isEmpty());
}

TEST(ClientsListFilter, EqualityAndHashIgnoreSetOrder)
{
    const ClientsListFilter a = ClientsListFilter::defaults().copyWith(
        Changes{.categoriaIds = QSet<qint64>{1, 2, 3, 40, 500}, .statuses = QSet{ClientStatus::active, ClientStatus::baja}});
    // Filling the set in the opposite order may give a different iteration order, which neither
    // equality nor the hash may depend on.
    QSet<qint64> reversed;
    for (const qint64 id : {500, 40, 3, 2, 1})
        reversed.insert(id);
    const ClientsListFilter b = ClientsListFilter::defaults().copyWith(
        Changes{.categoriaIds = reversed, .statuses = QSet{ClientStatus::baja, ClientStatus::active}});
    EXPECT_EQ(a, b);
    // Equal filters must hash alike, or a hashed container could miss an entry that is present.
    EXPECT_EQ(qHash(a), qHash(b));
    // The mode counts for equality even with no service chosen, although isEmpty ignores it.
    EXPECT_NE(a, a.copyWith(Changes{.serviceMode = ServiceFilterMode::activos}));
    EXPECT_NE(a, a.copyWith(Changes{.subcategoriaIds = QSet<qint64>{1}}));
}

TEST(ClientsListFilter, MatchesOverATableOfClients)
{
    const Cuit cuit = Cuit::parse(QStringLiteral("20-12345678-6"));
    const PhoneNumber phone = PhoneNumber::parse(QStringLiteral("11 2345-6789"));
    // This client carries a CUIT, phone and subcategory, while the next one has none of them, so
    // the table covers both present and absent values.
    const Client perez = client("Pérez Hnos", {.cuit = cuit, .categoriaId = 3, .subcategoriaId = 7, .phone = phone});
    const Client gomez = client("Gómez SRL", {.categoriaId = 5, .tipo = ClientTipo::oneTime,
                                              .status = ClientStatus::suspended});
    const QSet<qint64> none;

    // The open and ended sets hold service ids. A service may be in both at once.
    struct Case {
        const char* what;
        ClientsListFilter filter;
        Client client;
        QSet<qint64> open;
        QSet<qint64> ended;
        bool expected;
    };
    const Case cases[] = {
        {"default passes all", ClientsListFilter::defaults(), gomez, none, none, true},
        {"name, any case", withText("PÉREZ"), perez, none, none, true},
        {"name, trimmed needle", withText("  hnos "), perez, none, none, true},
        {"blanks accept everyone", withText("   "), gomez, none, none, true},
        {"no match on name", withText("lopez"), perez, none, none, false},
        {"ten CUIT digits with hyphens", withText("20-12345678"), perez, none, none, true},
        {"CUIT digits need a CUIT", withText("20-12345678"), gomez, none, none, false},
        {"mobile number as typed", withText("11 2345-6789"), perez, none, none, true},
        {"mobile in international form", withText("+54 9 11 2345-6789"), perez, none, none, true},
        {"part of the phone digits", withText("2345"), perez, none, none, true},
        {"categoría in set", ClientsListFilter::defaults().copyWith(Changes{.categoriaIds = QSet<qint64>{3, 9}}),
         perez, none, none, true},
        {"categoría not in set", ClientsListFilter::defaults().copyWith(Changes{.categoriaIds = QSet<qint64>{3, 9}}),
         gomez, none, none, false},
        {"subcategoría in set", ClientsListFilter::defaults().copyWith(Changes{.subcategoriaIds = QSet<qint64>{7}}),
         perez, none, none, true},
        {"no subcategoría is dropped",
         ClientsListFilter::defaults().copyWith(Changes{.subcategoriaIds = QSet<qint64>{7}}), gomez, none, none,
         false},
        {"kind", ClientsListFilter::defaults().copyWith(Changes{.tipos = QSet{ClientTipo::oneTime}}), gomez, none,
         none, true},
        {"kind excluded", ClientsListFilter::defaults().copyWith(Changes{.tipos = QSet{ClientTipo::oneTime}}), perez,
         none, none, false},
        {"status", ClientsListFilter::defaults().copyWith(Changes{.statuses = QSet{ClientStatus::active}}), gomez,
         none, none, false},
        {"text and facet both needed",
         withText("pérez").copyWith(Changes{.statuses = QSet{ClientStatus::suspended}}), perez, none, none, false},
        {"todos: open", withService(4, ServiceFilterMode::todos), perez, {4}, none, true},
        {"todos: ended", withService(4, ServiceFilterMode::todos), perez, none, {4}, true},
        {"todos: other service", withService(4, ServiceFilterMode::todos), perez, {5}, {6}, false},
        {"activos: open", withService(4, ServiceFilterMode::activos), perez, {4}, none, true},
        {"activos: only ended (even in the future)", withService(4, ServiceFilterMode::activos), perez, none, {4},
         false},
        {"inactivos: ended", withService(4, ServiceFilterMode::inactivos), perez, none, {4}, true},
        {"inactivos: only open", withService(4, ServiceFilterMode::inactivos), perez, {4}, none, false},
        {"activos: open and ended", withService(4, ServiceFilterMode::activos), perez, {4}, {4}, true},
        {"inactivos: open and ended", withService(4, ServiceFilterMode::inactivos), perez, {4}, {4}, true},
    };
    // All rows share one assertion, so the row's label is printed to tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.matches(c.client, c.open, c.ended), c.expected) << c.what;
}

TEST(ClientsListFilterJson, WritesTheExactFormAndReadsItBack)
{
    // Empty sets are written as empty arrays, but serviceIdHas is left out entirely when no
    // service is chosen.
    const std::string defaultText =
        R"({"textQuery":"","categoriaIds":[],"subcategoriaIds":[],"tipos":[],"statuses":[],"serviceMode":"todos"})";
    EXPECT_EQ(dumped(ClientsListFilter::defaults()), defaultText);
    EXPECT_EQ(clientsListFilterFromJson(Json::parse(defaultText)), ClientsListFilter::defaults());

    // The members are given out of order on purpose: {40, 2, 5} must come out as [2,5,40], so the
    // same filter yields the same text whatever the set's iteration order.
    const ClientsListFilter full(QStringLiteral("Pérez"), {40, 2, 5}, {9}, {ClientTipo::recurring, ClientTipo::oneTime},
                                 {ClientStatus::suspended, ClientStatus::active}, 4, ServiceFilterMode::activos);
    const std::string fullText =
        R"({"textQuery":"Pérez","categoriaIds":[2,5,40],"subcategoriaIds":[9],"tipos":["one_time","recurring"],)"
        R"("statuses":["active","suspended"],"serviceIdHas":4,"serviceMode":"activos"})";
    EXPECT_EQ(dumped(full), fullText);
    const ClientsListFilter read = clientsListFilterFromJson(Json::parse(fullText));
    EXPECT_EQ(read, full);
    EXPECT_EQ(dumped(read), fullText);
}

TEST(ClientsListFilterJson, LenientAndStrictMembers)
{
    struct Case {
        const char* json;
        ClientsListFilter expected;
    };
    // Null and missing members both fall back to the default, and unknown keys are ignored. Id
    // lists are the most lenient: a value that is not an array counts as empty, and elements that
    // are not integers are dropped, so [1,"2",3.0,null,4] leaves {1, 4}. In tipos, elements that
    // are not strings are skipped too.
    const Case accepted[] = {
        {R"({})", ClientsListFilter::defaults()},
        {R"({"textQuery":null,"tipos":null,"statuses":null,"serviceIdHas":null,"serviceMode":null,"other":1})",
         ClientsListFilter::defaults()},
        {R"({"categoriaIds":"1,2","subcategoriaIds":{"a":1}})", ClientsListFilter::defaults()},
        {R"({"categoriaIds":[1,"2",3.0,null,4]})",
         ClientsListFilter::defaults().copyWith(Changes{.categoriaIds = QSet<qint64>{1, 4}})},
        {R"({"tipos":[7,"one_time",null]})",
         ClientsListFilter::defaults().copyWith(Changes{.tipos = QSet{ClientTipo::oneTime}})},
        {R"({"serviceIdHas":12,"serviceMode":"inactivos"})", withService(12, ServiceFilterMode::inactivos)},
    };
    for (const Case& c : accepted)
        EXPECT_EQ(clientsListFilterFromJson(Json::parse(c.json)), c.expected) << c.json;

    struct Refusal {
        const char* json;
        const char* message; // argument errors; nullptr for a type error
        const char* argument;
        const char* value;
    };
    // A string that names no known code is refused even after a valid one, as "weekly" after
    // "recurring". The written spelling counts, so "oneTime" fails where "one_time" is read.
    // Unlike the id lists, tipos and statuses throw when the value is neither null nor an array.
    const Refusal refused[] = {
        {R"({"tipos":["recurring","weekly"]})", "unknown client tipo", "code", "weekly"},
        {R"({"tipos":["oneTime"]})", "unknown client tipo", "code", "oneTime"},
        {R"({"statuses":["active","dormant"]})", "unknown client status", "code", "dormant"},
        {R"({"serviceMode":"algunos"})", "unknown service filter mode", "name", "algunos"},
        {R"({"textQuery":12})", nullptr, nullptr, nullptr},
        {R"({"tipos":"recurring"})", nullptr, nullptr, nullptr},
        {R"({"statuses":{"active":true}})", nullptr, nullptr, nullptr},
        {R"({"serviceIdHas":"4"})", nullptr, nullptr, nullptr},
        {R"({"serviceIdHas":4.5})", nullptr, nullptr, nullptr},
        {R"({"serviceMode":1})", nullptr, nullptr, nullptr},
        {R"([1,2])", nullptr, nullptr, nullptr},
    };
    for (const Refusal& r : refused) {
        // Parsing happens outside the checks, so malformed JSON in a row cannot pass for a refusal
        // by the filter reader.
        const Json object = Json::parse(r.json);
        if (r.message) {
            try {
                clientsListFilterFromJson(object);
                // Reached only when nothing was thrown; without it, an accepted input would pass
                // unnoticed. It does not stop the loop, so later rows still run.
                ADD_FAILURE() << r.json << " was accepted";
            } catch (const ArgumentValueError& error) {
                EXPECT_EQ(error.message(), QString::fromLatin1(r.message)) << r.json;
                EXPECT_EQ(error.argumentName(), QString::fromLatin1(r.argument)) << r.json;
                EXPECT_EQ(error.invalidValue(), QString::fromLatin1(r.value)) << r.json;
            }
        } else {
            EXPECT_THROW(clientsListFilterFromJson(object), ClientsListFilterTypeError) << r.json;
        }
    }
}

} // namespace
