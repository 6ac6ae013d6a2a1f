/*
 * Lays out the support page as one scrolling column: a card that opens the new-ticket form, a card
 * with the sent tickets, and a banner that offers to report a crash. The page does no support work
 * itself; it cuts its sources into the subset that the list or a dialog needs and hands that over.
 * The banner follows the crash flag through its changed signal, and both the ignore button and a
 * closed crash dialog dismiss that flag. Dialogs are opened without blocking and announced through
 * dialogOpened.
 */
#include "onboarding/presentation/support_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_state.h"
#include "onboarding/presentation/support_screen_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

SupportPage::SupportPage(SupportScreenSources sources, QWidget* parent) : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("supportPage"));
    const ColorScheme& scheme = Theme::current().scheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);

    auto* reportCard = new QFrame(content);
    setCard(reportCard);
    auto* reportLayout = new QVBoxLayout(reportCard);
    reportLayout->setContentsMargins(20, 16, 20, 16);
    auto* reportHeader = new QHBoxLayout;
    reportHeader->addWidget(supportGlyphLabel(Glyph::mail, 24, scheme.primary, reportCard));
    auto* reportTitle = new QLabel(QStringLiteral("Reportar un problema"), reportCard);
    setTextRole(reportTitle, TextRole::titleMedium);
    reportHeader->addWidget(reportTitle, 1);
    reportLayout->addLayout(reportHeader);
    auto* reportText = new QLabel(QStringLiteral("Si encontraste un error o tenés una duda, abrí un ticket. Te respondemos "
                                                 "en 24-72 hs hábiles por mail."),
                                  reportCard);
    reportText->setWordWrap(true);
    setTextTone(reportText, TextTone::muted);
    reportLayout->addWidget(reportText);
    auto* open = new QPushButton(QStringLiteral("Abrir nuevo ticket"), reportCard);
    open->setObjectName(QStringLiteral("openNewTicket"));
    open->setIcon(glyphIcon(Glyph::addComment, scheme.onPrimary));
    setButtonVariant(open, ButtonVariant::filled);
    connect(open, &QPushButton::clicked, this, [this] { openNewTicketDialog(); });
    reportLayout->addWidget(open, 0, Qt::AlignLeft);
    column->addWidget(reportCard);

    auto* ticketsCard = new QFrame(content);
    setCard(ticketsCard);
    auto* ticketsLayout = new QVBoxLayout(ticketsCard);
    ticketsLayout->setContentsMargins(20, 16, 20, 16);
    auto* ticketsTitle = new QLabel(QStringLiteral("Mis tickets enviados"), ticketsCard);
    setTextRole(ticketsTitle, TextRole::titleMedium);
    ticketsLayout->addWidget(ticketsTitle);
    // The list gets just the notifier and the delete use case. It is parented to the card, so it
    // lives as long as the page does.
    m_list = new MyTicketsList(m_sources.ticketList(), ticketsCard);
    ticketsLayout->addWidget(m_list);
    column->addWidget(ticketsCard);

    // The offer to report an unclean end of the previous run.
    m_crashBanner = new QFrame(content);
    m_crashBanner->setObjectName(QStringLiteral("crashBanner"));
    // Both rules are tied to the object name. QLabel is itself a QFrame, so a bare QFrame selector
    // would also give the labels inside the banner the background and the rounded corners.
    m_crashBanner->setStyleSheet(QStringLiteral("QFrame#crashBanner { background-color: #FFF8E1; border-radius: 8px; } "
                                                "QFrame#crashBanner QLabel { color: #3E2723; }"));
    auto* bannerLayout = new QHBoxLayout(m_crashBanner);
    bannerLayout->setContentsMargins(16, 12, 16, 12);
    auto* sign = new GlyphLabel(Glyph::warning, 24, QColor(0xFF, 0x8F, 0x00), m_crashBanner);
    bannerLayout->addWidget(sign);
    auto* bannerText = new QLabel(QStringLiteral("Detectamos que la app se cerró inesperadamente. ¿Querés reportarlo "
                                                 "para que podamos revisarlo?"),
                                  m_crashBanner);
    bannerText->setWordWrap(true);
    bannerLayout->addWidget(bannerText, 1);
    auto* report = new QPushButton(QStringLiteral("Reportar el crash"), m_crashBanner);
    report->setObjectName(QStringLiteral("crashBannerReport"));
    report->setIcon(glyphIcon(Glyph::bugReport, QColor(0x3E, 0x27, 0x23)));
    auto* ignore = new QPushButton(QStringLiteral("Ignorar"), m_crashBanner);
    ignore->setObjectName(QStringLiteral("crashBannerIgnore"));
    setButtonVariant(ignore, ButtonVariant::text);
    bannerLayout->addWidget(report);
    bannerLayout->addWidget(ignore);
    column->addWidget(m_crashBanner);
    column->addStretch(1);
    // QScrollArea wants the content's layout in place before setWidget, so this comes after the
    // column is filled.
    scroll->setWidget(content);
    outer->addWidget(scroll);

    CrashReportFlag* crash = m_sources.crash;
    // The flag may be null, and then the banner stays hidden for good. With a flag, the page
    // starts from its present state and the connection below follows later changes.
    m_crashBanner->setVisible(crash && crash->isPending());
    if (crash) {
        connect(crash, &CrashReportFlag::changed, this, [this, crash] { m_crashBanner->setVisible(crash->isPending()); });
        // The click goes straight to the flag and does not touch the banner; hiding it is left to
        // the changed handler above.
        connect(ignore, &QPushButton::clicked, crash, &CrashReportFlag::dismiss);
    }
    // Connected even without a flag: the banner is hidden then, so the button cannot be clicked.
    connect(report, &QPushButton::clicked, this, [this] { openCrashPromptDialog(); });
}

void SupportPage::openNewTicketDialog()
{
    auto* dialog = new NewTicketDialog(m_sources.newTicket(), this);
    // open() returns at once, so the dialog has to outlive this function. It lives on the heap and
    // deletes itself when closed; without the attribute, closed dialogs would pile up as children
    // of the page.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void SupportPage::openCrashPromptDialog()
{
    auto* dialog = new CrashPromptDialog(m_sources.crashReport(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes, the offer is over for this run.
    if (CrashReportFlag* crash = m_sources.crash)
        connect(dialog, &QDialog::finished, crash, &CrashReportFlag::dismiss);
    // Opened after the finished connection is made, so that no way of closing it can slip past the
    // dismissal. finished is emitted for accept and reject alike.
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

} // namespace tallyra
