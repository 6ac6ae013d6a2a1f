/*
 * Checks the design system's colours: the four palette and brightness combinations against a
 * written table, and the token set that is built, derived or interpolated from them. Expected
 * colours are short texts in kRows, turned into QColor by colour() and read from the built result
 * through each row's getter. The columns of kRows and the entries of kColumns are tied by position
 * alone, so a change to one order needs the same change in the other. The later tests cover tokens
 * derived from a bare scheme, the fallbacks for absent roles, and lerp between two sets.
 */
#include "design_system/theme/scheme_and_tokens.h"
#include "design_system/theme/theme.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace tallyra {
namespace {

// "#RRGGBB", "white", "black", "transparent", each optionally followed by " at <opacity>".
QColor colour(const QString& text)
{
    // A text without " at " gives one part, so the colour keeps the alpha it was built with;
    // "#38BDF8 at 0.14" gives "#38BDF8" and "0.14".
    const QStringList parts = text.split(QStringLiteral(" at "));
    QColor result;
    if (parts[0] == QLatin1String("white"))
        result = QColor(255, 255, 255);
    else if (parts[0] == QLatin1String("black"))
        result = QColor(0, 0, 0);
    else if (parts[0] == QLatin1String("transparent"))
        result = QColor(0, 0, 0, 0);
    else
        result = QColor::fromString(parts[0]);
    // The opacity comes last because each branch above replaces the whole colour, alpha included.
    // Set earlier, it would be lost.
    if (parts.size() == 2)
        result.setAlphaF(parts[1].toFloat());
    return result;
}

using Getter = std::function<QColor(const SchemeAndTokens&)>;
// One colour field with its expected value in each column. The getter hides whether the field
// lives in the scheme or in the tokens, so a single loop can check both kinds.
struct Row {
    const char* name;
    Getter get;
    std::array<const char*, 4> values; // warm light, warm dark, cool light, cool dark
};

// Each macro expands to two initialisers, the field's name as text and a lambda that reads it.
// {S(primary), {...}} therefore fills name, get and values in the order Row declares them;
// reordering those members breaks the table.
#define S(field) #field, [](const SchemeAndTokens& c) { return c.scheme.field; }
#define T(field) #field, [](const SchemeAndTokens& c) { return c.tokens.field; }

// A new colour needs a row here to be checked, since nothing enumerates the fields of the scheme
// or the tokens. Several rows repeat the same texts on purpose of the check: hairline and
// outlineVariant, for instance, are separate fields that must agree with their own row.
const Row kRows[] = {
    {S(primary), {"#0EA5E9", "#38BDF8", "#0EA5E9", "#38BDF8"}},
    {S(onPrimary), {"white", "black", "white", "black"}},
    {S(secondary), {"#0284C7", "#0EA5E9", "#0284C7", "#0EA5E9"}},
    {S(onSecondary), {"white", "white", "white", "white"}},
    {S(error), {"#C0392B", "#F08A7B", "#DC2626", "#F87171"}},
    {S(onError), {"white", "black", "white", "black"}},
    {S(surface), {"#FAFAF7", "#14181F", "#FAFBFC", "#0B1220"}},
    {S(onSurface), {"#16202E", "#ECEEF2", "#0F172A", "#F1F5F9"}},
    {S(primaryContainer), {"#E0F2FE", "#38BDF8 at 0.14", "#E0F2FE", "#38BDF8 at 0.14"}},
    {S(secondaryContainer), {"#E0F2FE", "#38BDF8 at 0.14", "#E0F2FE", "#38BDF8 at 0.14"}},
    {S(onPrimaryContainer), {"#0284C7", "#38BDF8", "#0284C7", "#38BDF8"}},
    {S(onSecondaryContainer), {"#0284C7", "#38BDF8", "#0284C7", "#38BDF8"}},
    {S(tertiary), {"#15803D", "#6BCB8E", "#059669", "#34D399"}},
    {S(onTertiary), {"white", "black", "white", "black"}},
    {S(tertiaryContainer), {"#15803D at 0.1", "#6BCB8E at 0.1", "#059669 at 0.1", "#34D399 at 0.1"}},
    {S(onTertiaryContainer), {"#15803D", "#6BCB8E", "#059669", "#34D399"}},
    {S(errorContainer), {"#C0392B at 0.08", "#F08A7B at 0.1", "#DC2626 at 0.08", "#F87171 at 0.1"}},
    {S(onErrorContainer), {"#C0392B", "#F08A7B", "#DC2626", "#F87171"}},
    {S(surfaceContainerLowest), {"white", "#14181F", "white", "#0B1220"}},
    {S(surfaceContainerLow), {"white", "#1B2029", "white", "#111A2E"}},
    {S(surfaceContainer), {"white", "#1B2029", "white", "#111A2E"}},
    {S(surfaceContainerHigh), {"#F2F2EE", "#1B2029", "#F1F3F5", "#111A2E"}},
    {S(surfaceContainerHighest), {"#F2F2EE", "#1B2029", "#F1F3F5", "#111A2E"}},
    {S(onSurfaceVariant), {"#5A6675", "#A0AAB8", "#475569", "#94A3B8"}},
    {S(outline), {"#0F172A at 0.12", "white at 0.12", "#0F172A at 0.12", "white at 0.12"}},
    {S(outlineVariant), {"#0F172A at 0.06", "white at 0.06", "#0F172A at 0.06", "white at 0.06"}},
    {S(shadow), {"black", "black", "black", "black"}},
    {S(scrim), {"black", "black", "black", "black"}},
    {S(inverseSurface), {"#1B2029", "#FAFAF7", "#1B2029", "#FAFBFC"}},
    {S(onInverseSurface), {"#ECEEF2", "#16202E", "#ECEEF2", "#0F172A"}},
    {S(inversePrimary), {"#38BDF8", "#0EA5E9", "#38BDF8", "#0EA5E9"}},
    {S(surfaceTint), {"transparent", "transparent", "transparent", "transparent"}},
    {T(hairline), {"#0F172A at 0.06", "white at 0.06", "#0F172A at 0.06", "white at 0.06"}},
    {T(border), {"#0F172A at 0.12", "white at 0.12", "#0F172A at 0.12", "white at 0.12"}},
    {T(textMuted), {"#98A2B3", "#6B7382", "#94A3B8", "#64748B"}},
    {T(success), {"#15803D", "#6BCB8E", "#059669", "#34D399"}},
    {T(successContainer), {"#15803D at 0.1", "#6BCB8E at 0.1", "#059669 at 0.1", "#34D399 at 0.1"}},
    {T(warning), {"#B45309", "#FBBF24", "#D97706", "#FBBF24"}},
    {T(warningContainer), {"#B45309 at 0.1", "#FBBF24 at 0.1", "#D97706 at 0.1", "#FBBF24 at 0.1"}},
    {T(info), {"#0284C7", "#0EA5E9", "#0284C7", "#0EA5E9"}},
    {T(infoContainer), {"#E0F2FE", "#38BDF8 at 0.14", "#E0F2FE", "#38BDF8 at 0.14"}},
    {T(dangerContainer), {"#C0392B at 0.08", "#F08A7B at 0.1", "#DC2626 at 0.08", "#F87171 at 0.1"}},
    {T(surfaceSunken), {"#F2F2EE", "white at 0.03", "#F1F3F5", "white at 0.03"}},
};

#undef S
#undef T

// The inputs for one column of Row::values, with the label that failures print.
struct Column {
    ThemePalette palette;
    Brightness brightness;
    const char* name;
};
// Index 0 here belongs to values[0], and so on up to 3. Swapping two entries would compare the
// colours of one theme with the expectations of another.
const Column kColumns[] = {
    {ThemePalette::warm, Brightness::light, "warm light"},
    {ThemePalette::warm, Brightness::dark, "warm dark"},
    {ThemePalette::cool, Brightness::light, "cool light"},
    {ThemePalette::cool, Brightness::dark, "cool dark"},
};

TEST(SchemeAndTokens, EveryColourOfTheFourTables)
{
    // The bound 4 is the length of kColumns and of each row's values, and has to grow together
    // with them.
    for (int column = 0; column < 4; ++column) {
        const Column& c = kColumns[column];
        const SchemeAndTokens built = buildSchemeAndTokens(c.brightness, c.palette);
        // Brightness is not a colour and has no row in the table, so it is compared on its own.
        EXPECT_EQ(built.scheme.brightness, c.brightness) << c.name;
        for (const Row& row : kRows) {
            const QColor expected = colour(QString::fromLatin1(row.values[column]));
            const QColor actual = row.get(built);
            // Comparing rgba() compares 8 bits a channel. QColor keeps 16, and its == would tell
            // apart two ways of writing one opacity: setAlphaF(0.14) stores 9175, an 8-bit alpha
            // of 35 stores 8995, yet both come out of rgba() as 35.
            EXPECT_EQ(actual.rgba(), expected.rgba())
                << c.name << " " << row.name << ": " << actual.name(QColor::HexArgb).toStdString() << " instead of "
                << expected.name(QColor::HexArgb).toStdString();
        }
    }
}

TEST(SchemeAndTokens, EachCallBuildsAFreshEqualTable)
{
    SchemeAndTokens first = buildSchemeAndTokens(Brightness::dark, ThemePalette::cool);
    // Writes to the returned value only. If both calls handed out one shared table, the red would
    // show up in the second call, whose hairline should be white at 0.06.
    first.tokens.hairline = Qt::red;
    EXPECT_NE(buildSchemeAndTokens(Brightness::dark, ThemePalette::cool).tokens.hairline, QColor(Qt::red));
}

TEST(BrivantTokens, ATokenlessThemeDerivesThemFromItsScheme)
{
    const SchemeAndTokens colours = buildSchemeAndTokens(Brightness::light, ThemePalette::warm);
    // The empty optional is the case under test: the theme gets a scheme but no tokens of its own.
    const Theme theme(colours.scheme, buildBrivantTextTheme(Brightness::light, InterfaceSize::medium), {}, std::nullopt);
    const BrivantTokens derived = theme.tokens();
    const ColorScheme& s = colours.scheme;
    // The scheme has no warning role, so error stands in for it. In warm light that gives #C0392B
    // where the built tokens have #B45309, which shows that this set is derived and not the one
    // built beside the scheme.
    EXPECT_EQ(derived.warning, s.error);
    EXPECT_EQ(derived.warningContainer, s.errorContainer);
    EXPECT_EQ(derived.hairline, s.outlineVariant);
    EXPECT_EQ(derived.border, s.outline);
    EXPECT_EQ(derived.textMuted, s.onSurfaceVariant);
    EXPECT_EQ(derived.success, s.tertiary);
    EXPECT_EQ(derived.successContainer, s.tertiaryContainer);
    EXPECT_EQ(derived.info, s.primary);
    EXPECT_EQ(derived.infoContainer, s.primaryContainer);
    EXPECT_EQ(derived.dangerContainer, s.errorContainer);
    EXPECT_EQ(derived.surfaceSunken, s.surfaceContainerHigh);

    // A theme that carries the extension gives it unchanged.
    const Theme withTokens(colours.scheme, theme.textTheme(), {}, colours.tokens);
    // Compared with the whole built set. Warning, textMuted and info differ there from the derived
    // values, so a theme that ignored its extension would fail here.
    EXPECT_EQ(withTokens.tokens(), colours.tokens);
}

TEST(BrivantTokens, SchemeRolesThatAreAbsentFallBack)
{
    // Only five roles are set, each to a different colour, so a fallback to the wrong role shows
    // up as a wrong value.
    ColorScheme sparse;
    sparse.primary = QColor(0x11, 0x22, 0x33);
    sparse.secondary = QColor(0x44, 0x55, 0x66);
    sparse.error = QColor(0x77, 0x00, 0x00);
    sparse.surface = QColor(0xEE, 0xEE, 0xEE);
    sparse.onSurface = QColor(0x10, 0x10, 0x10);
    const BrivantTokens tokens = BrivantTokens::fromScheme(sparse);
    // Each expectation is the second choice of a derivation: textMuted goes from onSurfaceVariant
    // to onSurface, success from tertiary to secondary, the containers to their base colour, and
    // surfaceSunken from surfaceContainerHigh to surface.
    EXPECT_EQ(tokens.textMuted, sparse.onSurface);
    EXPECT_EQ(tokens.success, sparse.secondary);
    EXPECT_EQ(tokens.warningContainer, sparse.error);
    EXPECT_EQ(tokens.infoContainer, sparse.primary);
    EXPECT_EQ(tokens.dangerContainer, sparse.error);
    EXPECT_EQ(tokens.surfaceSunken, sparse.surface);
}

TEST(BrivantTokens, LerpGoesFromThisSetToTheOther)
{
    // The two sets differ in palette as well as brightness, so most channels have to move.
    const BrivantTokens light = buildSchemeAndTokens(Brightness::light, ThemePalette::warm).tokens;
    const BrivantTokens dark = buildSchemeAndTokens(Brightness::dark, ThemePalette::cool).tokens;
    EXPECT_EQ(light.lerp(dark, 0), light);
    EXPECT_EQ(light.lerp(dark, 1), dark);
    // With no other set there is nothing to move towards, so 0.7 has no effect and the starting
    // set comes back.
    EXPECT_EQ(light.lerp(std::nullopt, 0.7), light);

    // For textMuted the channels work out as (152 + 100) / 2 = 126, (162 + 116) / 2 = 139 and (179
    // + 139) / 2 = 159, which are 0x7E, 0x8B and 0x9F.
    const BrivantTokens half = light.lerp(dark, 0.5);
    // textMuted #98A2B3 → #64748B: each channel halfway.
    EXPECT_EQ(half.textMuted, QColor(0x7E, 0x8B, 0x9F));
    // hairline: #0F172A at 0.06 → white at 0.06; the opacity stays, the colour moves.
    EXPECT_EQ(half.hairline.alpha(), light.hairline.alpha());
    // Here (15 + 255 + 1) / 2 is 135, the exact midpoint. The added 1 would round an odd sum up
    // and changes nothing for this even one.
    EXPECT_EQ(half.hairline.red(), (0x0F + 0xFF + 1) / 2);
}

} // namespace
} // namespace tallyra
