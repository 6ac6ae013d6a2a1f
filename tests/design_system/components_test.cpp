/*
 * Checks pills, figure cards and empty states against the theme, mostly by rendering them and
 * reading pixels or label sizes. The usual path is to apply a theme, build the widget in a host,
 * show it, and then compare the picture or the widths with values from the theme or with fixed
 * colours. Icons are compared pixel by pixel with a pixmap drawn in the test. An applied theme
 * outlives its test, so the tests that apply a dark one end by putting a light one back.
 */
#include "design_test_support.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/figure_card.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/pill.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {
namespace {

using test::applyTheme;

TEST(Pill, EachVariantTakesItsColours)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const Theme theme = buildBrivantTheme(brightness, ThemePalette::cool, InterfaceSize::medium);
        const ColorScheme& s = theme.scheme();
        const BrivantTokens t = theme.tokens();
        // Neutral and danger take their text colour from the colour scheme, while the other three
        // take both colours from the tokens. A new variant needs its own line here.
        EXPECT_EQ(pillColors(PillVariant::neutral, theme), (PillColors{t.surfaceSunken, s.onSurfaceVariant}));
        EXPECT_EQ(pillColors(PillVariant::accent, theme), (PillColors{t.infoContainer, t.info}));
        EXPECT_EQ(pillColors(PillVariant::success, theme), (PillColors{t.successContainer, t.success}));
        EXPECT_EQ(pillColors(PillVariant::danger, theme), (PillColors{t.dangerContainer, s.error}));
        EXPECT_EQ(pillColors(PillVariant::warning, theme), (PillColors{t.warningContainer, t.warning}));
    }
}

TEST(Pill, AnOutlinedDangerPillIsTransparentWithAnErrorBorderAndText)
{
    applyTheme(Brightness::light, ThemePalette::warm);
    QWidget host;
    // Makes the host paint the window colour of its palette, which is the colour read below as the
    // page behind the pill.
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    auto* pill = new Pill(QStringLiteral("Vencido"), PillVariant::danger, true);
    layout->addWidget(pill);
    host.show();
    const QColor page = host.palette().color(QPalette::Window);
    const QColor error(0xC0, 0x39, 0x2B);

    // The host is grabbed and then cropped, because a picture of the transparent pill needs the
    // page behind it. The geometry is in logical pixels and the crop in image pixels, so the two
    // agree at a device pixel ratio of 1.
    const QImage image = test::grabImage(&host).copy(pill->geometry());
    // Inside the border, left of the text: the page shows through.
    EXPECT_TRUE(test::near(image.pixelColor(3, image.height() / 2), page));
    // The text is drawn in the error colour: its darkest pixel is the error colour.
    QColor darkest = page;
    for (int x = 8; x < image.width() - 8; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = image.pixelColor(x, y);
            if (p.lightness() < darkest.lightness())
                darkest = p;
        }
    }
    // Anti-aliased strokes mix the error colour with the page, and only well covered pixels come
    // close to the pure colour. That is why the darkest pixel is compared, with a tolerance of 12
    // instead of the default 3.
    EXPECT_TRUE(test::near(darkest, error, 12)) << darkest.name().toStdString();
    // The half-pixel border tints the edge towards the error colour.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    EXPECT_LT(edge.lightness(), page.lightness());
    // The error colour has red 192 and green 57, a gap of 135, so even a partial tint lifts the
    // edge's red clearly above its green.
    EXPECT_GT(edge.red() - edge.green(), 10);

    // Filled, the same pill sits on the danger container.
    auto* filled = new Pill(QStringLiteral("Vencido"), PillVariant::danger, false);
    layout->addWidget(filled);
    // The new pill gets its place in the layout only when events are processed, so its geometry
    // must not be read before this.
    QCoreApplication::processEvents();
    const QImage filledImage = test::grabImage(&host).copy(filled->geometry());
    // The container is the error colour at alpha qRound(20.4) = 20 of 255, about 8 percent. Over a
    // page channel of 250, the red of 192 gives 245.
    EXPECT_TRUE(test::near(filledImage.pixelColor(3, filledImage.height() / 2),
                           test::composite(QColor(0xC0, 0x39, 0x2B, qRound(0.08 * 255)), page)));
}

TEST(Pill, ALabelTooLongFadesOnOneLineAndIsOneAccessibleElement)
{
    applyTheme(Brightness::light);
    QWidget host;
    host.setAutoFillBackground(true);
    auto* pill = new Pill(QStringLiteral("Pendiente de conciliación bancaria"), PillVariant::neutral, false, {}, &host);
    const QSize natural = pill->sizeHint();
    // No layout manages this pill, so it can be forced to 70 pixels, narrower than its text needs,
    // while it keeps the height of one line.
    pill->setGeometry(0, 0, 70, natural.height());
    host.resize(100, 40);
    host.show();
    // The accessible name keeps the whole text even though the drawn text is cut.
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Pendiente de conciliación bancaria"));
    EXPECT_LT(pill->minimumSizeHint().width(), 70);

    const QImage image = test::grabImage(pill);
    const QColor background = image.pixelColor(4, 2);
    // Gives the largest drop in lightness below the background in columns `from` to `to` - 1. A
    // background of 230 and a darkest pixel of 90 give 140; pixels lighter than the background
    // count as 0.
    const auto inkAt = [&](int from, int to) {
        int ink = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y)
                ink = std::max(ink, background.lightness() - image.pixelColor(x, y).lightness());
        return ink;
    };
    // Strong text at the start, next to nothing at the very end of the text area.
    EXPECT_GT(inkAt(8, 30), 60);
    // The text area is taken to end 8 pixels before the right edge, at 70 - 8 = 62, so this looks
    // at its last four columns. Comparing with the ink at the start avoids a fixed limit that
    // would depend on the font.
    EXPECT_LT(inkAt(58, 62), inkAt(8, 30) / 3);
}

TEST(Pill, AnIconTakesTheForegroundColour)
{
    applyTheme(Brightness::light, ThemePalette::cool);
    QWidget host;
    host.setAutoFillBackground(true);
    // The icon is handed over in black, so a green pixel further down can only come from the pill
    // tinting it.
    auto* pill = new Pill(QStringLiteral("OK"), PillVariant::success, false,
                          glyphIcon(Glyph::checkCircleFilled, Qt::black), &host);
    pill->resize(pill->sizeHint());
    host.resize(100, 40);
    host.show();
    // An icon adds 12 + 4 = 16 pixels to the width of the same pill without one.
    EXPECT_EQ(pill->sizeHint().width(),
              Pill(QStringLiteral("OK"), PillVariant::success, false).sizeHint().width() + 12 + 4);
    const QImage image = test::grabImage(pill);
    // Left edge of the glyph's disc, centred vertically: the success colour over its container.
    const QColor glyph = image.pixelColor(8 + 2, image.height() / 2 - 2);
    EXPECT_TRUE(test::near(glyph, QColor(0x05, 0x96, 0x69), 12)) << glyph.name().toStdString();
}

// Brings the picture to one fixed format, because images in different formats do not compare equal
// even when they look the same. The expected pictures are converted in the same way.
QImage iconImage(QLabel* label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the label shows its whole text on one line.
bool showsWhole(const QLabel* label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

TEST(FigureCard, AFifteenDigitAmountFitsItsCardAtEveryInterfaceSize)
{
    // Fifteen digits before the decimal comma and two after it. The no-break space keeps the
    // currency sign on the same line as the amount.
    const QString figure = QStringLiteral("123.456.789.012.345,67\u00A0$");
    for (const InterfaceSize size : {InterfaceSize::small, InterfaceSize::medium, InterfaceSize::large}) {
        applyTheme(Brightness::light, ThemePalette::warm, size);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* wide = new FigureCard(QStringLiteral("Saldo cartera"), figure, QIcon(), &host);
        auto* narrow = new FigureCard(QStringLiteral("Clientes con deuda"), QStringLiteral("5.000"), QIcon(), &host);
        row->addWidget(wide);
        row->addWidget(narrow);
        // The stretch absorbs what is left of the 1400 pixels. Without it the cards could be
        // widened to fill the row, and the width checks would say nothing about their content.
        row->addStretch(1);
        host.resize(1400, 300);
        host.show();
        QApplication::processEvents();
        EXPECT_TRUE(showsWhole(wide->figureLabel())) << int(size) << " " << wide->width();
        EXPECT_TRUE(showsWhole(wide->captionLabel())) << int(size);
        EXPECT_TRUE(showsWhole(narrow->captionLabel())) << int(size);
        // The short figure leaves its card at the minimum width, while the long amount has to push
        // its card beyond it.
        EXPECT_EQ(narrow->width(), FigureCard::kMinimumWidth) << int(size);
        EXPECT_GT(wide->width(), FigureCard::kMinimumWidth) << int(size);
    }
    applyTheme(Brightness::light);
}

TEST(FigureCard, TheCardGrowsWhenTheInterfaceSizeGrowsWhileItIsShown)
{
    applyTheme(Brightness::dark, ThemePalette::cool, InterfaceSize::small);
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* card = new FigureCard(QStringLiteral("Saldo cartera"), QStringLiteral("11.660.305,00\u00A0$"), QIcon(), &host);
    row->addWidget(card);
    row->addStretch(1);
    host.resize(1400, 300);
    host.show();
    QApplication::processEvents();
    // The smaller width is a fair starting point only if the whole figure was visible at that
    // size.
    ASSERT_TRUE(showsWhole(card->figureLabel()));
    const int smallWidth = card->figureLabel()->width();

    applyTheme(Brightness::dark, ThemePalette::cool, InterfaceSize::large);
    QApplication::processEvents();
    // The second pass lets work posted during the first, such as a new layout, run before the
    // widths are read.
    QApplication::processEvents();
    EXPECT_TRUE(showsWhole(card->figureLabel())) << card->figureLabel()->width();
    EXPECT_GT(card->figureLabel()->width(), smallWidth);
    applyTheme(Brightness::light);
}

TEST(EmptyState, TheVariantPicksTheIconAndItsColour)
{
    applyTheme(Brightness::light, ThemePalette::warm);
    const Theme& theme = Theme::current();
    struct Case {
        EmptyStateVariant variant;
        Glyph icon;
        QColor colour;
    };
    const Case cases[] = {
        {EmptyStateVariant::empty, Glyph::inbox, theme.tokens().textMuted},
        {EmptyStateVariant::filter, Glyph::searchOff, theme.tokens().textMuted},
        {EmptyStateVariant::error, Glyph::error, theme.scheme().error},
    };
    for (const Case& c : cases) {
        EmptyState state({.title = QStringLiteral("Sin coincidencias"), .variant = c.variant});
        EXPECT_EQ(state.iconColor(), c.colour);
        auto* icon = state.findChild<QLabel*>(QStringLiteral("emptyStateIcon"));
        ASSERT_NE(icon, nullptr);
        // An exact match needs the same glyph, size, colour and pixel ratio, so the expected
        // pixmap is drawn at the ratio of the widget itself.
        EXPECT_EQ(iconImage(icon), glyphPixmap(c.icon, 36, c.colour, state.devicePixelRatioF()).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(EmptyState, WithoutMessageOrActionOnlyIconAndTitleShow)
{
    applyTheme(Brightness::light);
    EmptyState state({.title = QStringLiteral("No hay flujos configurados")});
    EXPECT_EQ(state.findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(),
              QStringLiteral("No hay flujos configurados"));
    // The message label must not exist at all; a hidden one would fail here and in the count of
    // two labels below.
    EXPECT_EQ(state.findChild<QLabel*>(QStringLiteral("emptyStateMessage")), nullptr);
    EXPECT_TRUE(state.findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(state.findChildren<QLabel*>().size(), 2);
}

TEST(EmptyState, MessageActionAndACustomIcon)
{
    applyTheme(Brightness::dark, ThemePalette::cool);
    bool cleared = false;
    // The button starts without a parent and becomes a child of the empty state, which then
    // deletes it. `cleared` is declared before `state`, so it outlives the button whose handler
    // refers to it.
    auto* clear = new QPushButton(QStringLiteral("Limpiar filtros"));
    QObject::connect(clear, &QPushButton::clicked, [&] { cleared = true; });
    EmptyState state({.title = QStringLiteral("Sin coincidencias"),
                      .message = QStringLiteral("Ningún cliente cumple los filtros activos."),
                      .action = clear,
                      .variant = EmptyStateVariant::filter,
                      .icon = glyphIcon(Glyph::close, Qt::black)});
    state.resize(600, 400);
    state.show();
    auto* message = state.findChild<QLabel*>(QStringLiteral("emptyStateMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Ningún cliente cumple los filtros activos."));
    EXPECT_LE(message->width(), 320);
    // Makes sure the style has been applied to the label, since the palette may not carry the
    // themed text colour before that.
    message->ensurePolished();
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0x94, 0xA3, 0xB8));
    EXPECT_EQ(clear->parent(), &state);
    clear->click();
    EXPECT_TRUE(cleared);

    // The given icon replaces the variant's, tinted like it.
    auto* icon = state.findChild<QLabel*>(QStringLiteral("emptyStateIcon"));
    EXPECT_EQ(iconImage(icon),
              tintedPixmap(glyphIcon(Glyph::close, Qt::black), 36, QColor(0x64, 0x74, 0x8B), state.devicePixelRatioF())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
    applyTheme(Brightness::light);
}

TEST(EmptyState, TheIconFollowsAThemeChange)
{
    applyTheme(Brightness::light, ThemePalette::warm);
    EmptyState state({.title = QStringLiteral("Error"), .variant = EmptyStateVariant::error});
    applyTheme(Brightness::dark, ThemePalette::warm);
    // The widget is never shown and no events are processed after the theme change, so the new
    // icon has to be in place by the time applyTheme returns.
    EXPECT_EQ(iconImage(state.findChild<QLabel*>(QStringLiteral("emptyStateIcon"))),
              glyphPixmap(Glyph::error, 36, QColor(0xF0, 0x8A, 0x7B), state.devicePixelRatioF())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
    applyTheme(Brightness::light);
}

} // namespace
} // namespace tallyra
