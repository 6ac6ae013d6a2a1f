/*
 * Shows the state of a phone info notifier as a small block that is rebuilt from scratch at each
 * change. The notifier's stateChanged signal leads to render(), which empties the layout and
 * builds the widgets for loading, loaded or error. The retry action of the error banner calls
 * fetch() on the notifier, whose next state change comes back through the same path. No widget is
 * updated in place, so pointers to the block's contents don't outlive a render.
 */
#include "whatsapp/presentation/phone_info_block.h"

#include "design_system/feedback/window_closing.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "whatsapp/presentation/whatsapp_banners.h"
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tallyra {

namespace {

// Unknown leaves the switch and shares the grey at the end with any value outside the enumerators.
// Without a default case, compilers can warn when a new rating isn't handled.
QColor ratingColor(PhoneQualityRating rating)
{
    switch (rating) {
    case PhoneQualityRating::green:
        return QColor(0x2E, 0x7D, 0x32);
    case PhoneQualityRating::yellow:
        return QColor(0xF5, 0x9E, 0x0B);
    case PhoneQualityRating::red:
        return QColor(0xC6, 0x28, 0x28);
    case PhoneQualityRating::unknown:
        break;
    }
    return QColor(0x9E, 0x9E, 0x9E);
}

// A rounded bar in the sunken-surface colour.
class SkeletonBar final : public QWidget {
public:
    SkeletonBar(int width, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(width, 14); }

protected:
    // The colour is read from the theme at each paint, so a repaint after a theme change picks up
    // the new one.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().tokens().surfaceSunken);
        painter.drawRoundedRect(rect(), 4, 4);
    }
};

// A 10-point dot of one colour.
class Dot final : public QWidget {
public:
    Dot(QColor color, QWidget* parent = nullptr) : QWidget(parent), m_color(color) { setFixedSize(10, 10); }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

// takeAt() hands over the item, which has to be deleted here; deleting it doesn't delete its
// widget, hence the separate deleteLater(). Meant for layouts that hold widgets or spacers
// directly: widgets inside a nested layout aren't visited.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once; deleted later, since it may be the sender of this call.
            widget->hide();
            // Without a parent the old widgets are no longer found by object name under the block,
            // so a lookup right after a rebuild gets the new ones.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// The row is returned without a parent and belongs to the caller until a layout adopts it. The
// value widget becomes a child of the row and is deleted with it.
QWidget* whatsAppInfoRow(const QString& label, QWidget* value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* name = new QLabel(label);
    name->setFixedWidth(90);
    setTextRole(name, TextRole::bodySmall);
    setTextTone(name, TextTone::muted);
    layout->addWidget(name);
    layout->addWidget(value, 1);
    return row;
}

// The notifier must not be null: it is reparented, connected and read here.
PhoneInfoBlock::PhoneInfoBlock(WhatsAppPhoneInfoNotifier* notifier, QWidget* parent)
    : QWidget(parent), m_notifier(notifier), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("phoneInfoBlock"));
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(6);
    m_notifier->setParent(this);
    connect(m_notifier, &WhatsAppPhoneInfoNotifier::stateChanged, this, [this] {
        // An answer that arrives while the window closes builds nothing.
        if (!windowClosing(this))
            render();
    });
    // Draws the state the notifier already has, since stateChanged reports later changes and not
    // the current one.
    render();
}

// The new widgets are created without a parent; adding them to m_layout makes them children of the
// block.
void PhoneInfoBlock::render()
{
    clearLayout(m_layout);
    const PhoneInfoState& state = m_notifier->state();
    switch (state.kind) {
    case PhoneInfoState::Kind::loading: {
        auto* skeleton = new QWidget;
        skeleton->setObjectName(QStringLiteral("phoneInfoSkeleton"));
        auto* bars = new QVBoxLayout(skeleton);
        bars->setContentsMargins(0, 0, 0, 0);
        bars->setSpacing(6);
        bars->addWidget(new SkeletonBar(120));
        bars->addWidget(new SkeletonBar(80));
        m_layout->addWidget(skeleton);
        break;
    }
    case PhoneInfoState::Kind::loaded: {
        // A loaded state that carries no info falls back to default values, so the rows still
        // appear.
        const PhoneNumberExtendedInfo info = state.info.value_or(PhoneNumberExtendedInfo{});
        auto* dotHolder = new QWidget;
        auto* dotLayout = new QHBoxLayout(dotHolder);
        dotLayout->setContentsMargins(0, 0, 0, 0);
        auto* dot = new Dot(ratingColor(info.qualityRating));
        dot->setObjectName(QStringLiteral("phoneInfoQualityDot"));
        dot->setToolTip(label(info.qualityRating));
        dotLayout->addWidget(dot);
        // The stretch takes the spare width and keeps the 10-point dot at the left edge of the
        // value column.
        dotLayout->addStretch();
        m_layout->addWidget(whatsAppInfoRow(QStringLiteral("Calidad"), dotHolder));
        auto* tier = new QLabel(label(info.messagingTier));
        tier->setObjectName(QStringLiteral("phoneInfoTier"));
        m_layout->addWidget(whatsAppInfoRow(QStringLiteral("Tier"), tier));
        break;
    }
    case PhoneInfoState::Kind::error: {
        auto* banner = new WhatsAppBanner(WhatsAppBanner::Tone::warning, QStringLiteral("No se pudo obtener info de Meta."));
        // The lambda copies the notifier pointer and not the block. Both the banner and the
        // notifier are children of the block, so the pointer is valid while the button can be
        // clicked.
        banner->addAction(QStringLiteral("Reintentar"), [notifier = m_notifier] { notifier->fetch(); });
        m_layout->addWidget(banner);
        break;
    }
    }
}

} // namespace tallyra
