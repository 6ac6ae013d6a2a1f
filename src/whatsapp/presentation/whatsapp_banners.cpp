/*
 * Builds a status strip whose look depends on its tone and keeps it in step with the theme. The
 * constructor lays out the parts and calls restyle, which runs again on each theme change and
 * takes every colour from the current theme. A caller may append a button afterwards with
 * addAction.
 */
#include "whatsapp/presentation/whatsapp_banners.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tallyra {

WhatsAppBanner::WhatsAppBanner(Tone tone, const QString& text, QWidget* parent) : QFrame(parent), m_tone(tone)
{
    // The name also serves as the selector in restyle's style sheet, so it has to be set before
    // restyle first runs.
    setObjectName(tone == Tone::error ? QStringLiteral("whatsAppErrorBanner") : QStringLiteral("whatsAppWarningBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    if (tone == Tone::error) {
        m_icon = new QLabel;
        m_icon->setObjectName(QStringLiteral("whatsAppBannerIcon"));
        layout->addWidget(m_icon, 0, Qt::AlignTop);
    }
    m_text = new QLabel(text);
    m_text->setObjectName(QStringLiteral("whatsAppBannerText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    restyle();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { restyle(); });
}

QPushButton* WhatsAppBanner::addAction(const QString& label, std::function<void()> onClick)
{
    m_action = new QPushButton(label);
    m_action->setObjectName(QStringLiteral("whatsAppBannerAction"));
    setButtonVariant(m_action, ButtonVariant::text);
    // The callback is moved into the connection and called without a check, so an empty
    // std::function would throw on the click.
    connect(m_action, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    static_cast<QHBoxLayout*>(layout())->addWidget(m_action, 0, Qt::AlignVCenter);
    return m_action;
}

void WhatsAppBanner::restyle()
{
    const Theme& theme = Theme::current();
    const BrivantTokens tokens = theme.tokens();
    const QColor foreground = m_tone == Tone::error ? theme.scheme().error : tokens.warning;
    const QColor background = m_tone == Tone::error ? tokens.dangerContainer : tokens.warningContainer;
    QColor border = foreground;
    border.setAlphaF(0.4);
    // QLabel derives from QFrame, so the frame rule is tied to the object name; a bare QFrame
    // selector would draw the border around the labels too.
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }"
                                 "QLabel#whatsAppBannerText { color: %4; font-size: 13px; background: transparent; "
                                 "border: none; }")
                      .arg(objectName(), cssColor(background), cssColor(border), cssColor(foreground)));
    // Null for the warning tone, which has no icon.
    if (m_icon)
        m_icon->setPixmap(glyphPixmap(Glyph::error, 18, foreground, devicePixelRatioF()));
}

} // namespace tallyra
