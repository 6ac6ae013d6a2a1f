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
    const QString key = QStringLiteral("tallyra-icon:%1:%2:%3x%4@%5")
                            .arg(glyph)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    if (!QFile::exists(glyphPath(glyph))) {
        qCCritical(lcIcons) << "icon glyph missing from the resource" << glyph;
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(glyphPath(glyph));
        // The glyphs are square; a non-square request centres the glyph.
        const int side = std::min(pixels.width(), pixels.height());
        renderer.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class DesignIconEngine final : public QIconEngine {
public:
    DesignIconEngine(QString glyph, QColor color)
        : m_glyph(std::move(glyph))
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect.topLeft(), scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = renderDevicePixels(m_glyph, size, m_color, scale);
        if (mode == QIcon::Normal || mode == QIcon::Active || pixmap.isNull())
            return pixmap;
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!application)
            return pixmap;
        QStyleOption option;
        option.palette = QApplication::palette();
        QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        styled.setDevicePixelRatio(scale);
        return styled;
    }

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
    switch (glyph) {
    case Glyph::accountBalance:
        return QStringLiteral("account_balance");
    case Glyph::accountBalanceWallet:
        return QStringLiteral("account_balance_wallet");
    case Glyph::accountTree:
        return QStringLiteral("account_tree");
    case Glyph::add:
        return QStringLiteral("add");
    case Glyph::addCircle:
        return QStringLiteral("add_circle");
    case Glyph::addComment:
        return QStringLiteral("add_comment");
    case Glyph::analytics:
        return QStringLiteral("analytics");
    case Glyph::arrowBack:
        return QStringLiteral("arrow_back");
    case Glyph::arrowForward:
        return QStringLiteral("arrow_forward");
    case Glyph::backup:
        return QStringLiteral("backup");
    case Glyph::badge:
        return QStringLiteral("badge");
    case Glyph::balance:
        return QStringLiteral("balance");
    case Glyph::block:
        return QStringLiteral("block");
    case Glyph::bolt:
        return QStringLiteral("bolt");
    case Glyph::brightnessAuto:
        return QStringLiteral("brightness_auto");
    case Glyph::bugReport:
        return QStringLiteral("bug_report");
    case Glyph::cable:
        return QStringLiteral("cable");
    case Glyph::calendarMonth:
        return QStringLiteral("calendar_month");
    case Glyph::calendarToday:
        return QStringLiteral("calendar_today");
    case Glyph::cancel:
        return QStringLiteral("cancel");
    case Glyph::category:
        return QStringLiteral("category");
    case Glyph::chat:
        return QStringLiteral("chat");
    case Glyph::check:
        return QStringLiteral("check");
    case Glyph::checkCircle:
        return QStringLiteral("check_circle");
    case Glyph::checkCircleFilled:
        return QStringLiteral("check_circle-fill");
    case Glyph::checklist:
        return QStringLiteral("checklist");
    case Glyph::chevronLeft:
        return QStringLiteral("chevron_left");
    case Glyph::chevronRight:
        return QStringLiteral("chevron_right");
    case Glyph::close:
        return QStringLiteral("close");
    case Glyph::cloudDone:
        return QStringLiteral("cloud_done");
    case Glyph::cloudOff:
        return QStringLiteral("cloud_off");
    case Glyph::code:
        return QStringLiteral("code");
    case Glyph::compareArrows:
        return QStringLiteral("compare_arrows");
    case Glyph::contentCopy:
        return QStringLiteral("content_copy");
    case Glyph::creditCard:
        return QStringLiteral("credit_card");
    case Glyph::darkMode:
        return QStringLiteral("dark_mode");
    case Glyph::deleteOutline:
        return QStringLiteral("delete");
    case Glyph::deleteForever:
        return QStringLiteral("delete_forever");
    case Glyph::description:
        return QStringLiteral("description");
    case Glyph::doNotDisturbOn:
        return QStringLiteral("do_not_disturb_on");
    case Glyph::doneAll:
        return QStringLiteral("done_all");
    case Glyph::download:
        return QStringLiteral("download");
    case Glyph::draft:
        return QStringLiteral("draft");
    case Glyph::dragIndicator:
        return QStringLiteral("drag_indicator");
    case Glyph::edit:
        return QStringLiteral("edit");
    case Glyph::editNote:
        return QStringLiteral("edit_note");
    case Glyph::error:
        return QStringLiteral("error");
    case Glyph::event:
        return QStringLiteral("event");
    case Glyph::eventRepeat:
        return QStringLiteral("event_repeat");
    case Glyph::filterAltOff:
        return QStringLiteral("filter_alt_off");
    case Glyph::folder:
        return QStringLiteral("folder");
    case Glyph::gridView:
        return QStringLiteral("grid_view");
    case Glyph::group:
        return QStringLiteral("group");
    case Glyph::headsetMic:
        return QStringLiteral("headset_mic");
    case Glyph::help:
        return QStringLiteral("help");
    case Glyph::history:
        return QStringLiteral("history");
    case Glyph::home:
        return QStringLiteral("home");
    case Glyph::hourglassEmpty:
        return QStringLiteral("hourglass_empty");
    case Glyph::inbox:
        return QStringLiteral("inbox");
    case Glyph::info:
        return QStringLiteral("info");
    case Glyph::installDesktop:
        return QStringLiteral("install_desktop");
    case Glyph::key:
        return QStringLiteral("key");
    case Glyph::keyboardArrowDown:
        return QStringLiteral("keyboard_arrow_down");
    case Glyph::keyboardArrowUp:
        return QStringLiteral("keyboard_arrow_up");
    case Glyph::keyboardReturn:
        return QStringLiteral("keyboard_return");
    case Glyph::lightMode:
        return QStringLiteral("light_mode");
    case Glyph::lightbulb:
        return QStringLiteral("lightbulb");
    case Glyph::link:
        return QStringLiteral("link");
    case Glyph::linkOff:
        return QStringLiteral("link_off");
    case Glyph::lock:
        return QStringLiteral("lock");
    case Glyph::lockOpen:
        return QStringLiteral("lock_open");
    case Glyph::lockReset:
        return QStringLiteral("lock_reset");
    case Glyph::logout:
        return QStringLiteral("logout");
    case Glyph::mail:
        return QStringLiteral("mail");
    case Glyph::moreVert:
        return QStringLiteral("more_vert");
    case Glyph::openInNew:
        return QStringLiteral("open_in_new");
    case Glyph::palette:
        return QStringLiteral("palette");
    case Glyph::password:
        return QStringLiteral("password");
    case Glyph::pauseCircle:
        return QStringLiteral("pause_circle");
    case Glyph::payments:
        return QStringLiteral("payments");
    case Glyph::pending:
        return QStringLiteral("pending");
    case Glyph::person:
        return QStringLiteral("person");
    case Glyph::personAdd:
        return QStringLiteral("person_add");
    case Glyph::personOff:
        return QStringLiteral("person_off");
    case Glyph::personSearch:
        return QStringLiteral("person_search");
    case Glyph::pictureAsPdf:
        return QStringLiteral("picture_as_pdf");
    case Glyph::playArrowFilled:
        return QStringLiteral("play_arrow-fill");
    case Glyph::playCircle:
        return QStringLiteral("play_circle");
    case Glyph::priceChange:
        return QStringLiteral("price_change");
    case Glyph::receiptLong:
        return QStringLiteral("receipt_long");
    case Glyph::refresh:
        return QStringLiteral("refresh");
    case Glyph::repeat:
        return QStringLiteral("repeat");
    case Glyph::schedule:
        return QStringLiteral("schedule");
    case Glyph::science:
        return QStringLiteral("science");
    case Glyph::search:
        return QStringLiteral("search");
    case Glyph::searchOff:
        return QStringLiteral("search_off");
    case Glyph::sell:
        return QStringLiteral("sell");
    case Glyph::send:
        return QStringLiteral("send");
    case Glyph::settings:
        return QStringLiteral("settings");
    case Glyph::settingsFilled:
        return QStringLiteral("settings-fill");
    case Glyph::shield:
        return QStringLiteral("shield");
    case Glyph::sms:
        return QStringLiteral("sms");
    case Glyph::subdirectoryArrowRight:
        return QStringLiteral("subdirectory_arrow_right");
    case Glyph::sync:
        return QStringLiteral("sync");
    case Glyph::tableChart:
        return QStringLiteral("table_chart");
    case Glyph::today:
        return QStringLiteral("today");
    case Glyph::touchApp:
        return QStringLiteral("touch_app");
    case Glyph::trendingDown:
        return QStringLiteral("trending_down");
    case Glyph::trendingUp:
        return QStringLiteral("trending_up");
    case Glyph::tune:
        return QStringLiteral("tune");
    case Glyph::update:
        return QStringLiteral("update");
    case Glyph::uploadFile:
        return QStringLiteral("upload_file");
    case Glyph::verified:
        return QStringLiteral("verified");
    case Glyph::visibility:
        return QStringLiteral("visibility");
    case Glyph::visibilityOff:
        return QStringLiteral("visibility_off");
    case Glyph::warning:
        return QStringLiteral("warning");
    case Glyph::warningFilled:
        return QStringLiteral("warning-fill");
    case Glyph::wavingHand:
        return QStringLiteral("waving_hand");
    case Glyph::work:
        return QStringLiteral("work");
    }
    return {};
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderDevicePixels(glyphFileName(glyph), QSize(size, size) * devicePixelRatio, color, devicePixelRatio);
}

QIcon glyphIcon(Glyph glyph, const QColor& color)
{
    return QIcon(new DesignIconEngine(glyphFileName(glyph), color));
}

QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return pixmap;
}

QStringList bundledGlyphFiles()
{
    QStringList names = QDir(QStringLiteral(":/tallyra/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (QString& name : names)
        name.chop(4);
    names.sort();
    return names;
}

} // namespace tallyra
