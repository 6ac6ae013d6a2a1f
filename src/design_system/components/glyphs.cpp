/*
 * Turns the glyph enumeration into pixmaps and icons in a requested colour. A glyph's value
 * indexes a table of file names, and the SVG of that name in the Qt resource is used as a mask
 * filled with the colour. Both routes meet in renderDevicePixels(): glyphPixmap() calls it
 * directly for a known pixel ratio, while glyphIcon() wraps the name and colour in an icon engine
 * that calls it when Qt asks for a pixmap or a paint. Results are shared through QPixmapCache,
 * whose use belongs to the GUI thread. tintedPixmap() applies the same masking to an arbitrary
 * QIcon, without the cache.
 */
#include "design_system/components/glyphs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QLoggingCategory>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <iterator>

namespace tallyra {

namespace {

Q_LOGGING_CATEGORY(lcIcons, "tallyra.icons")

QString glyphPath(const QString& glyph)
{
    return QStringLiteral(":/tallyra/icons/%1.svg").arg(glyph);
}

// The glyph in `color` filling `pixels` device pixels (the SVG's shape as a mask filled with the
// colour), marked with the ratio it is drawn at.
QPixmap renderDevicePixels(const QString& glyph, const QSize& pixels, const QColor& color, qreal ratio)
{
    if (pixels.isEmpty())
        return {};
    // The key holds everything that changes the result, the ratio included, since two pixmaps of
    // equal pixel size can be marked with different ratios. An inbox glyph in opaque red, 36
    // logical pixels at ratio 2, gives "tallyra-icon:inbox:ffff0000:72x72@2". A new input to the
    // drawing has to join the key, or stale pixmaps would be returned.
    const QString key = QStringLiteral("tallyra-icon:%1:%2:%3x%4@%5")
                            .arg(glyph)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The null result is not cached, so each further request for a missing file checks and logs
    // again.
    if (!QFile::exists(glyphPath(glyph))) {
        qCCritical(lcIcons) << "icon glyph missing from the resource" << glyph;
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the pixmap below; an
        // image must not be given away while it is still painted on.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(glyphPath(glyph));
        // The glyphs are square; a non-square request centres the glyph.
        const int side = std::min(pixels.width(), pixels.height());
        // For a request of 48x36 the side is 36 and the offsets are 6 and 0, so the glyph keeps
        // its proportions with 6 empty pixels on the left and right.
        renderer.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
        // SourceIn replaces the colour of what is already drawn but scales the new one by its
        // alpha, so the SVG's own colours vanish and its smooth edges stay.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Marked before the insertion, so a pixmap found in the cache carries its ratio as well.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The symbol file of each glyph, in the order of the enumeration (checked below), so a glyph's
// entry is found by its value.
struct GlyphFile {
    Glyph glyph;
    const char* file;
};

// A new glyph goes at the same position here and in the enumeration; the assertions below stop the
// build when the two drift apart. The file name is given without its extension, which glyphPath()
// adds.
constexpr GlyphFile kGlyphFiles[] = {
    {Glyph::accountBalance, "account_balance"},
    {Glyph::accountBalanceWallet, "account_balance_wallet"},
    {Glyph::accountTree, "account_tree"},
    {Glyph::add, "add"},
    {Glyph::addCircle, "add_circle"},
    {Glyph::addComment, "add_comment"},
    {Glyph::analytics, "analytics"},
    {Glyph::arrowBack, "arrow_back"},
    {Glyph::arrowForward, "arrow_forward"},
    {Glyph::backup, "backup"},
    {Glyph::badge, "badge"},
    {Glyph::balance, "balance"},
    {Glyph::block, "block"},
    {Glyph::bolt, "bolt"},
    {Glyph::brightnessAuto, "brightness_auto"},
    {Glyph::bugReport, "bug_report"},
    {Glyph::cable, "cable"},
    {Glyph::calendarMonth, "calendar_month"},
    {Glyph::calendarToday, "calendar_today"},
    {Glyph::cancel, "cancel"},
    {Glyph::category, "category"},
    {Glyph::chat, "chat"},
    {Glyph::check, "check"},
    {Glyph::checkCircle, "check_circle"},
    {Glyph::checkCircleFilled, "check_circle-fill"},
    {Glyph::checklist, "checklist"},
    {Glyph::chevronLeft, "chevron_left"},
    {Glyph::chevronRight, "chevron_right"},
    {Glyph::close, "close"},
    {Glyph::cloudDone, "cloud_done"},
    {Glyph::cloudOff, "cloud_off"},
    {Glyph::code, "code"},
    {Glyph::compareArrows, "compare_arrows"},
    {Glyph::contentCopy, "content_copy"},
    {Glyph::creditCard, "credit_card"},
    {Glyph::darkMode, "dark_mode"},
    {Glyph::deleteOutline, "delete"},
    {Glyph::deleteForever, "delete_forever"},
    {Glyph::description, "description"},
    {Glyph::doNotDisturbOn, "do_not_disturb_on"},
    {Glyph::doneAll, "done_all"},
    {Glyph::download, "download"},
    {Glyph::draft, "draft"},
    {Glyph::dragIndicator, "drag_indicator"},
    {Glyph::edit, "edit"},
    {Glyph::editNote, "edit_note"},
    {Glyph::error, "error"},
    {Glyph::event, "event"},
    {Glyph::eventRepeat, "event_repeat"},
    {Glyph::filterAltOff, "filter_alt_off"},
    {Glyph::folder, "folder"},
    {Glyph::gridView, "grid_view"},
    {Glyph::group, "group"},
    {Glyph::headsetMic, "headset_mic"},
    {Glyph::help, "help"},
    {Glyph::history, "history"},
    {Glyph::home, "home"},
    {Glyph::hourglassEmpty, "hourglass_empty"},
    {Glyph::inbox, "inbox"},
    {Glyph::info, "info"},
    {Glyph::installDesktop, "install_desktop"},
    {Glyph::key, "key"},
    {Glyph::keyboardArrowDown, "keyboard_arrow_down"},
    {Glyph::keyboardArrowUp, "keyboard_arrow_up"},
    {Glyph::keyboardReturn, "keyboard_return"},
    {Glyph::lightMode, "light_mode"},
    {Glyph::lightbulb, "lightbulb"},
    {Glyph::link, "link"},
    {Glyph::linkOff, "link_off"},
    {Glyph::lock, "lock"},
    {Glyph::lockOpen, "lock_open"},
    {Glyph::lockReset, "lock_reset"},
    {Glyph::logout, "logout"},
    {Glyph::mail, "mail"},
    {Glyph::moreVert, "more_vert"},
    {Glyph::openInNew, "open_in_new"},
    {Glyph::palette, "palette"},
    {Glyph::password, "password"},
    {Glyph::pauseCircle, "pause_circle"},
    {Glyph::payments, "payments"},
    {Glyph::pending, "pending"},
    {Glyph::person, "person"},
    {Glyph::personAdd, "person_add"},
    {Glyph::personOff, "person_off"},
    {Glyph::personSearch, "person_search"},
    {Glyph::pictureAsPdf, "picture_as_pdf"},
    {Glyph::playArrowFilled, "play_arrow-fill"},
    {Glyph::playCircle, "play_circle"},
    {Glyph::priceChange, "price_change"},
    {Glyph::receiptLong, "receipt_long"},
    {Glyph::refresh, "refresh"},
    {Glyph::repeat, "repeat"},
    {Glyph::schedule, "schedule"},
    {Glyph::science, "science"},
    {Glyph::search, "search"},
    {Glyph::searchOff, "search_off"},
    {Glyph::sell, "sell"},
    {Glyph::send, "send"},
    {Glyph::settings, "settings"},
    {Glyph::settingsFilled, "settings-fill"},
    {Glyph::shield, "shield"},
    {Glyph::sms, "sms"},
    {Glyph::subdirectoryArrowRight, "subdirectory_arrow_right"},
    {Glyph::sync, "sync"},
    {Glyph::tableChart, "table_chart"},
    {Glyph::today, "today"},
    {Glyph::touchApp, "touch_app"},
    {Glyph::trendingDown, "trending_down"},
    {Glyph::trendingUp, "trending_up"},
    {Glyph::tune, "tune"},
    {Glyph::update, "update"},
    {Glyph::uploadFile, "upload_file"},
    {Glyph::verified, "verified"},
    {Glyph::visibility, "visibility"},
    {Glyph::visibilityOff, "visibility_off"},
    {Glyph::warning, "warning"},
    {Glyph::warningFilled, "warning-fill"},
    {Glyph::wavingHand, "waving_hand"},
    {Glyph::work, "work"},
};

// Holds when entry 0 has value 0, entry 1 has value 1 and so on, which is what lets
// glyphFileName() index the table instead of searching it. Being constexpr, it costs nothing at
// run time.
constexpr bool inEnumerationOrder()
{
    for (std::size_t i = 0; i < std::size(kGlyphFiles); ++i) {
        if (std::size_t(kGlyphFiles[i].glyph) != i)
            return false;
    }
    return true;
}
static_assert(inEnumerationOrder(), "kGlyphFiles lists the glyphs in the order they are declared");
// Counts up to `work`, so it relies on that being the last enumerator; a glyph declared after it
// has to take its place here.
static_assert(std::size(kGlyphFiles) == std::size_t(Glyph::work) + 1, "every glyph has a file");

// Draws one glyph in one colour on behalf of QIcon. It stores only the name and the colour;
// pixmaps are made for the size and ratio of each request, which is why one icon serves screens of
// different density.
class DesignIconEngine final : public QIconEngine {
public:
    DesignIconEngine(QString glyph, QColor color)
        : m_glyph(std::move(glyph))
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical pixels and is scaled to device pixels here: 22 at ratio 1.5
        // asks for 33. The pixmap is marked with the same ratio, so it covers the original
        // rectangle when drawn.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect.topLeft(), scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // This call carries no ratio, so the size is taken as plain pixels.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = renderDevicePixels(m_glyph, size, m_color, scale);
        // Normal and Active share the plain glyph; Disabled and Selected go on to the style. A
        // null pixmap also stops here, before the style is asked to work on it.
        if (mode == QIcon::Normal || mode == QIcon::Active || pixmap.isNull())
            return pixmap;
        // The style and palette belong to QApplication; under a plain QGuiApplication the unstyled
        // glyph is returned instead.
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!application)
            return pixmap;
        QStyleOption option;
        option.palette = QApplication::palette();
        QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        // The style makes a pixmap of its own, so the ratio is set again rather than relied on to
        // survive.
        styled.setDevicePixelRatio(scale);
        return styled;
    }

    // A vector shape can fill whatever size is asked for, so there is no smaller nearest size to
    // report.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DesignIconEngine(m_glyph, m_color); }
    QString key() const override { return QStringLiteral("tallyra-design-icon"); }
    QString iconName() override { return m_glyph; }
    bool isNull() override { return !QFile::exists(glyphPath(m_glyph)); }

private:
    QString m_glyph;
    QColor m_color;
};

} // namespace

QString glyphFileName(Glyph glyph)
{
    const auto index = std::size_t(glyph);
    // Guards the table against a value cast from outside the enumeration.
    if (index >= std::size(kGlyphFiles))
        return {};
    return QString::fromLatin1(kGlyphFiles[index].file);
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    // The logical size becomes device pixels, rounded to whole ones: 36 at ratio 1.25 gives 45.
    return renderDevicePixels(glyphFileName(glyph), QSize(size, size) * devicePixelRatio, color, devicePixelRatio);
}

QIcon glyphIcon(Glyph glyph, const QColor& color)
{
    // QIcon takes ownership of the engine, so it is not deleted here.
    return QIcon(new DesignIconEngine(glyphFileName(glyph), color));
}

QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter is opened, so that the painter works in logical coordinates: at size
    // 36 and ratio 2 the pixmap is 72 pixels wide, yet the rectangles below are 36.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, size, size));
    // From here on, painting only recolours what the icon has covered. Done before icon.paint(),
    // it would leave nothing visible, as the pixmap is still transparent then.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return pixmap;
}

QStringList bundledGlyphFiles()
{
    QStringList names = QDir(QStringLiteral(":/tallyra/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    // The filter above admits only names ending in ".svg", so four characters can be cut from
    // each. The sorting follows the cut because the extension would alter the order: check_circle
    // belongs before check_circle-fill, but with extensions the hyphen sorts ahead of the dot.
    for (QString& name : names)
        name.chop(4);
    names.sort();
    return names;
}

} // namespace tallyra
