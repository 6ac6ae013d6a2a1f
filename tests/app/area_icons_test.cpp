/*
 * Checks that the icon enums of the application's areas produce visible pictures. A table gives
 * each area a glyph count and callbacks that hide the differences between its drawing functions,
 * and one loop then runs every glyph number through them at both ratios. The pixels of each result
 * are inspected, so a blank picture of the right size fails as surely as a missing one.
 */
#include "app/shell/shell_icons.h"
#include "arca/presentation/arca_icons.h"
#include "client/presentation/arca_parts.h"
#include "design_system/components/icons.h"
#include "documents/presentation/document_icons.h"
#include "flows/presentation/flows_icons.h"
#include "onboarding/presentation/support_icons.h"
#include "onboarding/presentation/terms_icons.h"
#include "reports/presentation/widgets/report_glyphs.h"
#include "vault/presentation/vault_icons.h"
#include "whatsapp/presentation/whatsapp_icons.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

namespace tallyra {
namespace {

// QPixmap::size() counts device pixels, so size 24 at ratio 2 must give 48×48 whatever ratio the
// pixmap itself carries. A null pixmap measures 0×0 and fails here, before its pixels are read.
bool drawsSomething(const QPixmap& pixmap, int size, qreal ratio)
{
    if (pixmap.size() != QSize(size, size) * ratio)
        return false;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= 128) // thin strokes at 1× never cover a pixel whole
                return true;
    return false;
}

// One row of the table. An empty `icon` means the area is tried only as pixmaps.
struct IconSet {
    const char* area;
    // Computed from the enumerator the row names as last, plus one, which relies on values running
    // from 0 without gaps. A glyph added after that enumerator stays untested until the row names
    // the new one.
    int count; // the enum's values, 0 … count − 1
    std::function<QPixmap(int glyph, qreal ratio)> pixmap;
    std::function<QIcon(int glyph)> icon;
};

// Every glyph each area names is in the icon resource: it draws at 1× and 2×, as a pixmap and as an icon.
TEST(AreaIcons, EveryGlyphOfEveryAreaDrawsAtOneAndTwoTimes)
{
    // Fully opaque, so a pixel's alpha reflects how much of it the stroke covers and the threshold
    // of 128 means about half.
    const QColor ink(0x33, 0x44, 0x55);
    // The callbacks hold `ink` by reference, so it must outlive this table. Messaging and reports
    // take a side in pixels instead of a ratio, hence int(24 * r): 48 at ratio 2.
    const std::vector<IconSet> sets = {
        {"design system", int(BrivantIcon::calendar) + 1,
         [&](int g, qreal r) { return renderIcon(BrivantIcon(g), 24, ink, r); },
         [&](int g) { return makeIcon(BrivantIcon(g), ink); }},
        {"shell", int(ShellIcon::supportAgent) + 1,
         [&](int g, qreal r) { return renderShellIcon(ShellIcon(g), 24, ink, r); },
         [&](int g) { return makeShellIcon(ShellIcon(g), ink); }},
        {"agency", int(ArcaIcon::group) + 1, [&](int g, qreal r) { return arcaPixmap(ArcaIcon(g), 24, ink, r); },
         [&](int g) { return arcaIcon(ArcaIcon(g), ink); }},
        {"client agency cards", int(ArcaCardGlyph::info) + 1,
         [&](int g, qreal r) { return arcaCardPixmap(ArcaCardGlyph(g), 24, ink, r); },
         [&](int g) { return arcaCardIcon(ArcaCardGlyph(g), ink); }},
        {"messaging", int(WhatsAppGlyph::expandLess) + 1,
         [&](int g, qreal r) { return renderWhatsAppGlyph(WhatsAppGlyph(g), int(24 * r), ink); },
         [&](int g) { return whatsAppIcon(WhatsAppGlyph(g), ink); }},
        {"vault", int(VaultIcon::deleteForever) + 1,
         [&](int g, qreal r) { return vaultPixmap(VaultIcon(g), 24, ink, r); },
         [&](int g) { return vaultIcon(VaultIcon(g), ink); }},
        {"flows", int(FlowGlyph::dragHandle) + 1,
         [&](int g, qreal r) { return renderFlowGlyph(FlowGlyph(g), 24, ink, r); },
         [&](int g) { return makeFlowIcon(FlowGlyph(g), ink); }},
        {"support", int(SupportGlyph::refresh) + 1,
         [&](int g, qreal r) { return renderSupportGlyph(SupportGlyph(g), 24, ink, r); },
         [&](int g) { return makeSupportIcon(SupportGlyph(g), ink); }},
        {"terms", int(TermsGlyph::systemUpdate) + 1,
         [&](int g, qreal r) { return renderTermsGlyph(TermsGlyph(g), 24, ink, r); }, {}},
        {"documents", int(DocumentIcon::person) + 1,
         [&](int g, qreal r) { return renderDocumentIcon(DocumentIcon(g), 24, ink, r); },
         [&](int g) { return makeDocumentIcon(DocumentIcon(g), ink); }},
        {"reports", int(ReportGlyph::forward) + 1,
         [&](int g, qreal r) { return reportPixmap(ReportGlyph(g), int(24 * r), ink); },
         [&](int g) { return reportIcon(ReportGlyph(g), ink); }},
    };
    for (const IconSet& set : sets) {
        for (int glyph = 0; glyph < set.count; ++glyph) {
            // The checks below don't stop the loop, so one run lists every broken glyph; the trace
            // tells which area and number each failure belongs to.
            SCOPED_TRACE(std::string(set.area) + " glyph " + std::to_string(glyph));
            for (const qreal ratio : {1.0, 2.0}) {
                QPixmap pixmap = set.pixmap(glyph, ratio);
                if (pixmap.devicePixelRatio() == 1.0 && ratio == 2.0)
                    pixmap.setDevicePixelRatio(2.0); // the sets drawn only at 1×, asked for twice the size
                EXPECT_TRUE(drawsSomething(pixmap, 24, ratio)) << "at " << ratio << "×";
                if (set.icon) {
                    const QIcon icon = set.icon(glyph);
                    EXPECT_FALSE(icon.isNull());
                    // QIcon takes the size in logical pixels and the ratio apart: 24×24 at 2 must
                    // come back as 48×48. QIcon may return less than was asked for, which the size
                    // check catches.
                    EXPECT_TRUE(drawsSomething(icon.pixmap(QSize(24, 24), ratio), 24, ratio)) << "icon at " << ratio << "×";
                }
            }
        }
    }
}

} // namespace
} // namespace tallyra
