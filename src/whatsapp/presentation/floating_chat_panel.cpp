/*
 * Keeps either a round launcher or an open chat card pinned to the bottom-right corner of the
 * parent widget. Both are pages of one stack, and m_expanded decides which page shows and how
 * large place() makes the panel, so page, flag and geometry have to change together. The consent
 * section and the chat tab are built on first need and held in QPointers that double as the test
 * for "already built". A reloaded client with the same id refreshes the header in place, while a
 * different id goes through rebuildForClient(), which throws both sections away and closes the
 * panel.
 */
#include "whatsapp/presentation/floating_chat_panel.h"

#include "design_system/components/elided_text_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QColor kWhatsAppGreen(0x25, 0xD3, 0x66);
const QColor kWhatsAppDarkGreen(0x07, 0x5E, 0x54);
const QColor kWhatsAppLightGreen(0xDC, 0xF8, 0xC6);

// The radius of 18 is half the fixed side of 36, so the hover background is a full circle. The
// icon is left to updateIcons(), since it depends on the panel's state.
QToolButton* headerButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    return button;
}

} // namespace

// Both pages must be built before rebuildForClient() runs, because it uses the launcher, the
// settings band and the header labels without null checks.
FloatingChatPanel::FloatingChatPanel(Client client, std::function<void()> onConsentChanged, FloatingChatPanelDeps deps,
                                     QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_onConsentChanged(std::move(onConsentChanged))
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("floatingChatPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildLauncher());
    m_stack->addWidget(buildCard());
    layout->addWidget(m_stack);
    // place() positions the panel by hand, so it has to hear of the parent's size changes;
    // eventFilter() picks them out.
    if (parent)
        parent->installEventFilter(this);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &FloatingChatPanel::updateIcons);
    rebuildForClient();
}

QWidget* FloatingChatPanel::buildLauncher()
{
    m_launcher = new QToolButton(this);
    m_launcher->setObjectName(QStringLiteral("chatLauncher"));
    m_launcher->setFixedSize(kLauncherSize, kLauncherSize);
    m_launcher->setIconSize(QSize(26, 26));
    m_launcher->setCursor(Qt::PointingHandCursor);
    // Half of kLauncherSize gives a radius of 28 on a side of 56, which makes the button a circle.
    m_launcher->setStyleSheet(
        QStringLiteral("QToolButton#chatLauncher { background: %1; border: none; border-radius: %2px; }"
                       "QToolButton#chatLauncher:hover { background: %3; }")
            .arg(kWhatsAppGreen.name())
            .arg(kLauncherSize / 2)
            .arg(kWhatsAppGreen.darker(110).name()));
    // A widget holds one graphics effect at a time and deletes the old one when another is set, so
    // any further effect on the launcher would cost it this shadow.
    auto* shadow = new QGraphicsDropShadowEffect(m_launcher);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_launcher->setGraphicsEffect(shadow);
    connect(m_launcher, &QToolButton::clicked, this, [this] { setExpanded(true); });
    return m_launcher;
}

// Fills m_cardLayout with the header, the settings band and the divider, at indexes 0 to 2. The
// name and consent labels stay empty until updateHeader(), and the settings and close buttons have
// no icon until updateIcons().
QWidget* FloatingChatPanel::buildCard()
{
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("chatCard"));
    m_card->setFixedSize(kCardSize);
    setCard(m_card);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);

    auto* header = new QFrame(m_card);
    header->setObjectName(QStringLiteral("chatHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#chatHeader { background: %1; border-top-left-radius: 8px; "
                                         "border-top-right-radius: 8px; }")
                              .arg(kWhatsAppDarkGreen.name()));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 6, 10);
    row->setSpacing(10);
    auto* avatar = new QLabel(header);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(kWhatsAppLightGreen.name()));
    avatar->setPixmap(glyphPixmap(Glyph::person, 22, kWhatsAppDarkGreen, avatar->devicePixelRatioF()));
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_name = new ElidedTextLabel(QString(), header);
    m_name->setObjectName(QStringLiteral("chatHeaderName"));
    setTextRole(m_name, TextRole::titleSmall);
    m_name->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    texts->addWidget(m_name);
    m_consentLabel = new QLabel(header);
    m_consentLabel->setObjectName(QStringLiteral("chatHeaderConsent"));
    setTextRole(m_consentLabel, TextRole::labelSmall);
    m_consentLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 191);"));
    texts->addWidget(m_consentLabel);
    // The stretch gives the two texts the width left over by the avatar and the buttons, which
    // keeps the buttons at the right edge however short the name is.
    row->addLayout(texts, 1);
    m_settings = headerButton(QStringLiteral("chatSettings"), header);
    connect(m_settings, &QToolButton::clicked, this, [this] { setSettingsShown(!m_settingsShown); });
    row->addWidget(m_settings);
    m_close = headerButton(QStringLiteral("chatClose"), header);
    m_close->setToolTip(QStringLiteral("Cerrar chat"));
    m_close->setAccessibleName(QStringLiteral("Cerrar chat"));
    connect(m_close, &QToolButton::clicked, this, [this] { setExpanded(false); });
    row->addWidget(m_close);
    m_cardLayout->addWidget(header);

    m_settingsBand = new QFrame(m_card);
    m_settingsBand->setObjectName(QStringLiteral("chatSettingsBand"));
    auto* bandLayout = new QVBoxLayout(m_settingsBand);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in the layout, so the divider sits right under the header
    // until the settings are shown.
    m_settingsBand->hide();
    m_cardLayout->addWidget(m_settingsBand);
    m_cardLayout->addWidget(makeDivider(Qt::Horizontal, m_card));
    // The chat tab goes here (index 3) on the first opening.
    return m_card;
}

// Expects m_client to hold the new client already. The flags are reset directly instead of through
// setExpanded(false), which returns early on a closed panel and would leave the sections of the
// previous client in place.
void FloatingChatPanel::rebuildForClient()
{
    m_expanded = false;
    m_settingsShown = false;
    // Deleting the sections also nulls the QPointers, so the next opening builds new ones for the
    // current client. On the call from the constructor both are null and the deletes do nothing.
    delete m_consent;
    delete m_chatTab;
    m_settingsBand->hide();
    m_stack->setCurrentWidget(m_launcher);
    // Without a phone number there is no one to write to: the panel takes no room at all.
    setVisible(m_client.phone().has_value());
    updateHeader();
    updateIcons();
    place();
}

void FloatingChatPanel::setClient(Client client)
{
    // Compared before the assignment below overwrites the old id.
    const bool another = client.id() != m_client.id();
    m_client = std::move(client);
    if (another) {
        rebuildForClient();
        return;
    }
    // A reload can add or remove the phone number. Hiding leaves m_expanded and the current page
    // alone, so a panel hidden while open comes back open.
    setVisible(m_client.phone().has_value());
    // A section that isn't built yet needs no update: it takes m_client when setSettingsShown()
    // creates it.
    if (m_consent)
        m_consent->setClient(m_client);
    updateHeader();
    place();
}

void FloatingChatPanel::updateHeader()
{
    m_name->setFullText(m_client.businessName());
    m_consentLabel->setText(labelOf(m_client.whatsappConsentState()));
    m_launcher->setToolTip(QStringLiteral("Abrir chat de WhatsApp con ") + m_client.businessName());
    // The launcher shows an icon without text, so the tooltip also serves as its name for screen
    // readers.
    m_launcher->setAccessibleName(m_launcher->toolTip());
}

// Runs after a rebuild, a settings toggle and a theme change. The settings glyph and its tooltip
// follow m_settingsShown, so that flag must be set before the call.
void FloatingChatPanel::updateIcons()
{
    m_launcher->setIcon(glyphIcon(Glyph::chat, Qt::white));
    m_settings->setIcon(
        glyphIcon(m_settingsShown ? Glyph::settingsFilled : Glyph::settings, Qt::white));
    m_settings->setToolTip(m_settingsShown ? QStringLiteral("Cerrar configuración") : QStringLiteral("Configuración"));
    m_settings->setAccessibleName(m_settings->toolTip());
    m_close->setIcon(glyphIcon(Glyph::close, Qt::white));
    // The style sheet holds plain numbers, so it is written again for the theme in force. An alpha
    // of 20 out of 255 lays about 8% of the primary colour over the card.
    const QColor tint = Theme::current().scheme().primary;
    m_settingsBand->setStyleSheet(QStringLiteral("QFrame#chatSettingsBand { background: rgba(%1, %2, %3, 20); }")
                                      .arg(tint.red())
                                      .arg(tint.green())
                                      .arg(tint.blue()));
}

// Does nothing when the state is unchanged, so a repeated call neither restarts the fade nor
// touches the settings.
void FloatingChatPanel::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // Set before place(), which takes the panel's size from it.
    m_expanded = expanded;
    if (expanded) {
        // The history is read the first time the chat shows.
        if (!m_chatTab) {
            m_chatTab = new ClientChatTab(m_client, m_deps.chat, m_card);
            m_chatTab->setObjectName(QStringLiteral("clientChatTab"));
            // The stretch gives the tab the height left in the fixed 620 of the card, so opening
            // the settings shrinks the chat instead of growing the card.
            m_cardLayout->addWidget(m_chatTab, 1);
        }
        m_stack->setCurrentWidget(m_card);
        fadeIn(m_card);
    } else {
        // The next opening starts without the settings.
        setSettingsShown(false);
        m_stack->setCurrentWidget(m_launcher);
        fadeIn(m_launcher);
    }
    place();
}

// The consent section is built once and then shown or hidden along with its band, so closing the
// settings doesn't discard it; rebuildForClient() does.
void FloatingChatPanel::setSettingsShown(bool shown)
{
    m_settingsShown = shown;
    if (shown && !m_consent) {
        m_consent = new WhatsAppConsentSection(m_client, m_onConsentChanged, m_deps.consent, m_settingsBand);
        m_settingsBand->layout()->addWidget(m_consent);
    }
    m_settingsBand->setVisible(shown);
    updateIcons();
}

void FloatingChatPanel::fadeIn(QWidget* widget)
{
    // The launcher keeps its shadow effect; only the card fades in.
    if (widget != m_card)
        return;
    // Setting the effect deletes a previous one together with the animation it owns. If the card
    // is reopened during a fade, the old animation therefore never finishes and can't remove the
    // new effect.
    auto* effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // With the effect gone, the card paints directly again instead of through an offscreen pixmap.
    connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Sizes the panel to its visible page plus a margin on both sides, then aligns it with the
// parent's bottom-right corner. Closed, that is 56 + 2 * 16 = 88 square; open, it is 452 by 652.
// In a parent of 1000 by 800 the panel starts at (912, 712) when closed and at (548, 148) when
// open.
void FloatingChatPanel::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const QSize content = m_expanded ? kCardSize : QSize(kLauncherSize, kLauncherSize);
    const QSize size = content + QSize(2 * kMargin, 2 * kMargin);
    setGeometry(QRect(QPoint(host->width() - size.width(), host->height() - size.height()), size));
    // Siblings created after the panel would otherwise cover it.
    raise();
}

bool FloatingChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The parent already has its new size when the resize event is sent, so place() can read it
    // here. The event isn't consumed and still reaches the parent.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace tallyra
