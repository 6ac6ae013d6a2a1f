/*
 * Checks how the {{n}} variables of a message template are counted, filled in and mapped to
 * sources, and the texts offered for sources and template statuses. The tests call the functions
 * directly with values built on the spot, with no window or fixture. A mapping list starts empty,
 * grows through setMapping, and is then read back by number or written out as JSON.
 */
#include "flows/presentation/template_variables.h"
#include "whatsapp/domain/message_template.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

struct CountCase {
    const char* body;
    int count;
};

class VariableCount : public testing::TestWithParam<CountCase> {};

// The count is the highest number, not how many variables occur: "Hola {{1}}, vence {{3}}" holds
// two and gives 3.
TEST_P(VariableCount, IsTheHighestNumber)
{
    EXPECT_EQ(parseVariableCount(QString::fromUtf8(GetParam().body)), GetParam().count) << GetParam().body;
}

// Spaces inside the braces, a letter or single braces do not make a variable. A number beyond the
// range of int is passed over, so {{2}} decides that case.
INSTANTIATE_TEST_SUITE_P(Bodies, VariableCount,
                         testing::Values(CountCase{"Hola", 0}, CountCase{"Hola {{1}}, vence {{3}}", 3},
                                         CountCase{"{{2}} y {{1}}", 2}, CountCase{"Hola {{ 1 }}", 0},
                                         CountCase{"{{01}} único", 1}, CountCase{"{{1}} {{x}} {1}", 1},
                                         CountCase{"{{99999999999999999999}} {{2}}", 2}, CountCase{"", 0}));

TEST(FillTemplateVariables, ReplacesKnownValuesAndKeepsTheRest)
{
    // Key 3 is present with a null string and key 2 is absent: the first is replaced by nothing,
    // the second keeps its placeholder.
    const QHash<int, QString> values = {{1, QStringLiteral("Ana")}, {3, QString()}};
    EXPECT_EQ(fillTemplateVariables(QStringLiteral("Hola {{1}}, {{2}} y {{3}}."), values),
              QStringLiteral("Hola Ana, {{2}} y ."));
    // A leading zero reads as the same number, and is written back without it when unknown.
    EXPECT_EQ(fillTemplateVariables(QStringLiteral("{{01}} / {{02}}"), values), QStringLiteral("Ana / {{2}}"));
    // A number that no int can hold stays exactly as written.
    EXPECT_EQ(fillTemplateVariables(QStringLiteral("{{99999999999999999999}}"), values),
              QStringLiteral("{{99999999999999999999}}"));
    EXPECT_EQ(fillTemplateVariables(QStringLiteral("Sin variables"), values), QStringLiteral("Sin variables"));
}

TEST(VariableMappings, KeepFirstMappedOrderAndWriteCompactJson)
{
    VariableMappingList mappings;
    // An empty list gives no string at all, rather than "{}".
    EXPECT_EQ(variableMappingsJsonString(mappings), std::nullopt);
    // 2 is mapped before 1, so the JSON below tells first-mapped order from numeric order.
    setMapping(mappings, 2, VariableSource::period(QStringLiteral("currentMonth")));
    setMapping(mappings, 1, VariableSource::clientField(QStringLiteral("cuit")));
    // Replacing a mapping keeps its place in the order.
    setMapping(mappings, 2, VariableSource::literal(QStringLiteral("Año \"2025\"")));
    EXPECT_EQ(mappingFor(mappings, 2), VariableSource::literal(QStringLiteral("Año \"2025\"")));
    EXPECT_EQ(mappingFor(mappings, 3), std::nullopt);
    // Comparing the whole string pins the key order, the lack of spaces and the escaped quotes.
    EXPECT_EQ(variableMappingsJsonString(mappings),
              QStringLiteral("{\"2\":{\"type\":\"Literal\",\"value\":\"Año \\\"2025\\\"\"},"
                             "\"1\":{\"type\":\"ClientField\",\"field\":\"cuit\"}}"));

    VariableMappingList two;
    setMapping(two, 1, VariableSource::clientField(QStringLiteral("businessName")));
    setMapping(two, 2, VariableSource::period(QStringLiteral("currentMonth")));
    EXPECT_EQ(variableMappingsJsonString(two),
              QStringLiteral("{\"1\":{\"type\":\"ClientField\",\"field\":\"businessName\"},"
                             "\"2\":{\"type\":\"Period\",\"period\":\"currentMonth\"}}"));
}

TEST(VariableSourceOptions, OfferTheTenSourcesInOrderWithoutLiterals)
{
    QStringList labels;
    for (const VariableSourceOption& option : variableSourceOptions()) {
        labels << option.label;
        EXPECT_NE(option.source.kind(), VariableSource::Kind::literal);
    }
    EXPECT_EQ(labels, (QStringList{"Nombre del cliente", "CUIT", "Teléfono", "Email", "Mes anterior", "Mes actual",
                                   "Total honorarios pendientes", "Último pago", "Próximo vencimiento",
                                   "Fecha de hoy"}));
    // Index 6 is the seventh label, "Total honorarios pendientes", so this ties a label to its
    // source.
    EXPECT_EQ(variableSourceOptions().at(6).source, VariableSource::aggregated(QStringLiteral("sumPendingFees")));
}

TEST(TemplateStatusTooltip, ExplainsEveryStatusButApproved)
{
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::approved()), QString());
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::draft()), QStringLiteral("Este template es un borrador"));
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::pending()),
              QStringLiteral("Este template está pendiente de aprobación"));
    // The rejection reason "x" does not show in the tooltip.
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::rejected(QStringLiteral("x"))),
              QStringLiteral("Este template fue rechazado por Meta"));
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::paused()), QStringLiteral("Este template está pausado"));
    EXPECT_EQ(templateStatusTooltip(TemplateStatus::disabled()), QStringLiteral("Este template está deshabilitado"));
}

} // namespace
} // namespace tallyra
