/*
 * Checks the categoría and subcategoría entities and the reading and printing of numbers, with no
 * database. Most tests walk a table of inputs and expected results, so a new case is a new row.
 * The entities check their fields while they are built, and refusal() turns the outcome into text,
 * so accepted and refused input are compared the same way. Failure texts are compared whole, so
 * one changed word in them fails here.
 */
#include "categories/domain/categoria.h"
#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/number_text.h"
#include "categories/domain/subcategoria.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tallyra;

namespace {

// The message of the validation failure `build` raises, or "accepted".
template <typename E>
QString refusal(const std::function<void()>& build)
{
    try {
        // Only E becomes text. An exception of another type leaves this function and fails the
        // test, so a row can't pass on the wrong kind of failure.
        build();
    } catch (const E& error) {
        return error.toString();
    }
    return QStringLiteral("accepted");
}

} // namespace

TEST(CategoriaTest, ValidationRulesInOrder)
{
    struct Case {
        CategoriaFields fields;
        QString expected;
    };
    // The first broken rule is the one reported: the last row breaks nombre, alicuotaIvaDefault
    // and orden together and expects the nombre text alone. A rate of 0.0 is accepted, and so is
    // no rate at all.
    const Case cases[] = {
        {{.nombre = QStringLiteral("  \t ")}, QStringLiteral("CategoriaValidationException: nombre must not be empty or blank")},
        {{.nombre = QStringLiteral(" Monotributista ")}, QStringLiteral("accepted")},
        {{.nombre = QStringLiteral("RI"), .alicuotaIvaDefault = 0.0}, QStringLiteral("accepted")},
        {{.nombre = QStringLiteral("RI"), .alicuotaIvaDefault = -0.5},
         QStringLiteral("CategoriaValidationException: alicuotaIvaDefault must be >= 0, got: -0.5")},
        {{.nombre = QStringLiteral("RI"), .orden = -1}, QStringLiteral("CategoriaValidationException: orden must be >= 0, got: -1")},
        {{.nombre = QString(), .alicuotaIvaDefault = -1.0, .orden = -1},
         QStringLiteral("CategoriaValidationException: nombre must not be empty or blank")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal<CategoriaValidationException>([&] { (void)Categoria(c.fields); }), c.expected);
    // Blankness is tested, but the name keeps its outer spaces: the entity doesn't trim for its
    // callers.
    EXPECT_EQ(Categoria({.nombre = QStringLiteral(" Mono ")}).nombre(), QStringLiteral(" Mono "));
}

TEST(SubcategoriaTest, ValidationRulesInOrder)
{
    struct Case {
        SubcategoriaFields fields;
        QString expected;
    };
    // The parent's id is checked before the name: categoriaId 0 with a blank nombre reports the
    // id, and the same blank with categoriaId 1 reports the nombre. The limits differ too, since
    // alicuotaIva may be 0.0 while topeFacturacion must be above it.
    const Case cases[] = {
        {{.categoriaId = 0, .nombre = QStringLiteral(" ")},
         QStringLiteral("SubcategoriaValidationException: categoriaId must be positive, got: 0")},
        {{.categoriaId = 1, .nombre = QStringLiteral(" ")},
         QStringLiteral("SubcategoriaValidationException: nombre must not be empty or blank")},
        {{.categoriaId = 1, .nombre = QStringLiteral("A"), .alicuotaIva = -2.0},
         QStringLiteral("SubcategoriaValidationException: alicuotaIva must be >= 0, got: -2.0")},
        {{.categoriaId = 1, .nombre = QStringLiteral("A"), .alicuotaIva = 0.0}, QStringLiteral("accepted")},
        {{.categoriaId = 1, .nombre = QStringLiteral("A"), .topeFacturacion = 0.0},
         QStringLiteral("SubcategoriaValidationException: topeFacturacion must be > 0, got: 0.0")},
        {{.categoriaId = 1, .nombre = QStringLiteral("A"), .topeFacturacion = 1500000.5}, QStringLiteral("accepted")},
        {{.categoriaId = 1, .nombre = QStringLiteral("A"), .orden = -1},
         QStringLiteral("SubcategoriaValidationException: orden must be >= 0, got: -1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal<SubcategoriaValidationException>([&] { (void)Subcategoria(c.fields); }), c.expected);
}

TEST(CategoriaTest, CopyWithEqualityAndTextForms)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const Categoria mono({.id = 1,
                          .nombre = QStringLiteral("Monotributista"),
                          .descripcion = QStringLiteral("Régimen simplificado"),
                          .alicuotaIvaDefault = 21.0,
                          .activa = true,
                          .orden = 0,
                          .esBase = true,
                          .createdAt = t,
                          .updatedAt = t});
    EXPECT_EQ(mono.toString(), QStringLiteral("Categoria(id=1, nombre=Monotributista, activa=true, esBase=true)"));
    const Categoria copy = mono.copyWith(7);
    EXPECT_EQ(copy.id(), 7);
    // copyWith replaces the id and keeps the rest, so going from 1 to 7 and back gives an equal
    // entity. The next check shows that the id takes part in equality, as it is the one field that
    // differs.
    EXPECT_EQ(copy.copyWith(1), mono);
    EXPECT_NE(copy, mono);

    const Subcategoria a({.id = 3, .categoriaId = 1, .nombre = QStringLiteral("C"), .activa = false});
    EXPECT_EQ(a.toString(), QStringLiteral("Subcategoria(id=3, cat=1, nombre=C, activa=false)"));
    EXPECT_EQ(a.copyWith(4).copyWith(3), a);
}

TEST(CategoriaTest, FailureTextsAreExact)
{
    // Counts left unset stay out of the text: clients 2 and priceRows 1 give "2 clientes y 1
    // precio del arancel", with singular or plural chosen for each count.
    CategoriaUsage usage;
    usage.clients = 2;
    usage.priceRows = 1;
    CategoriaUsage one;
    one.clients = 1;
    // The mismatch arguments run subcategoría, expected categoría, actual categoría: (5, 2, 1)
    // reads "5 belongs to categoria 1, expected 2".
    const std::pair<QString, QString> cases[] = {
        {DuplicateCategoriaException(QStringLiteral("No aplica")).toString(),
         QStringLiteral("DuplicateCategoriaException: nombre \"No aplica\" already exists")},
        {CategoriaNotFoundException(999).toString(), QStringLiteral("CategoriaNotFoundException: id 999 not found")},
        {SubcategoriaNotFoundException(12).toString(), QStringLiteral("SubcategoriaNotFoundException: id 12 not found")},
        {BaseCategoriaNotDeletableException(6).toString(),
         QStringLiteral("BaseCategoriaNotDeletableException: categoria id 6 is base (esBase=true)")},
        {SubcategoriaCategoriaMismatchException(5, 2, 1).toString(),
         QStringLiteral("SubcategoriaCategoriaMismatchException: subcategoria 5 belongs to categoria 1, expected 2")},
        {CategoriaInUseException(8, usage).toString(),
         QStringLiteral("CategoriaInUseException: No se puede eliminar la categoría porque está en uso "
                        "(2 clientes y 1 precio del arancel). Desactivala en lugar de eliminarla.")},
        {SubcategoriaInUseException(9, one).toString(),
         QStringLiteral("SubcategoriaInUseException: No se puede eliminar la subcategoría porque está en uso "
                        "(1 cliente). Desactivala en lugar de eliminarla.")},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(CategoriaTest, NumbersPrintInTheirShortestFormWithAPoint)
{
    // A whole value keeps one decimal, so 21.0 doesn't become "21", and 1234567.25 gets neither
    // grouping nor an exponent.
    const std::pair<double, const char*> cases[] = {
        {21.0, "21.0"}, {10.5, "10.5"}, {0.0, "0.0"}, {-0.5, "-0.5"}, {0.1, "0.1"}, {1234567.25, "1234567.25"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(decimalText(value), QString::fromLatin1(text));
}

TEST(CategoriaTest, TypedNumbersReadWithAPointOnly)
{
    // Outer spaces and a sign are accepted, and either side of the point may be empty but not
    // both: ".5" and "7." read, "." does not. A comma is refused, so "21,5" can't turn into 21 or
    // 215.
    const std::pair<const char*, std::optional<double>> decimals[] = {
        {"21.5", 21.5}, {" 21.5 ", 21.5}, {"21", 21.0}, {"-1", -1.0}, {"+3.25", 3.25}, {".5", 0.5}, {"7.", 7.0},
        {"0", 0.0}, {"21,5", std::nullopt}, {"1.000,50", std::nullopt}, {"1e3", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
        {"abc", std::nullopt}, {"2.5.1", std::nullopt}, {".", std::nullopt}, {"-", std::nullopt},
        {"٢١", std::nullopt}, // Arabic-Indic digits
    };
    for (const auto& [text, expected] : decimals) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readDecimalText(QString::fromUtf8(text)), expected);
    }
    // Too large for a double: no number rather than infinity.
    EXPECT_EQ(readDecimalText(QStringLiteral("1") + QString(400, QLatin1Char('0'))), std::nullopt);

    // The last two rows are the largest qint64 and the number after it, which must give no value
    // instead of wrapping round.
    const std::pair<const char*, std::optional<qint64>> wholes[] = {
        {"0", 0}, {" 7 ", 7}, {"-1", -1}, {"+4", 4}, {"2.5", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt}, {"1,000", std::nullopt}, {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : wholes) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readWholeNumberText(QString::fromUtf8(text)), expected);
    }
}
