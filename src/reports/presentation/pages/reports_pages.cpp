/*
 * Builds the two pages from which the user opens a report: a start page with three large cards and
 * a catalogue with a grid of lettered ones. Both describe their cards as CardEntry rows, turn each
 * row into a ReportCard and send its click to the navigate function in the page's deps, if one is
 * set. The start page flips its cards between a row and a column as its width changes, while the
 * catalogue works out how many columns fit. The catalogue also builds its cards anew when the
 * groups switch changes, and the start page sets off the registration of the built-in templates.
 */
#include "reports/presentation/pages/reports_pages.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "reports/presentation/widgets/report_preview.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/whatsapp_template_gate.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace tallyra {

namespace {

// One card's content, needed only while the cards are built. The letter stays empty on the start
// page, which shows no badge; the catalogue puts it in the badge and in a property of the card.
struct CardEntry {
    QString letter;
    Glyph glyph;
    QString title;
    QString description;
    QString route;
};

QLabel* label(const QString& text, QWidget* parent, TextRole role, bool muted = false)
{
    auto* result = new QLabel(text, parent);
    setTextRole(result, role);
    if (muted)
        setTextTone(result, TextTone::muted);
    return result;
}

// Wraps a page's content in a frameless scroll area. The content comes without a parent, and
// setWidget makes the area its owner. Being resizable, it follows the viewport's width, so wrapped
// texts fold to it.
QWidget* scrolled(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

} // namespace

// Submits the built-in templates at most once in this object's lifetime, however many pages call
// it.
QCoro::Task<void> BaseTemplateRegistration::ensureRegistered(std::shared_ptr<WhatsAppTemplateGate> gate)
{
    // A call without a gate does not count as an attempt, so a later call with one can still
    // register.
    if (m_attempted || !gate)
        co_return;
    // Set before the wait, so a page opened while the submission still runs starts no second one.
    // It stays set after a failure too.
    m_attempted = true;
    auto registering = gate->registerBaseTemplates(canonicalTemplateSpecs());
    // Silent for the user by design: the next start tries again.
    auto running = runScreenRead(QStringLiteral("ReportsPage.registerBaseTemplates"), std::move(registering),
                                 LogLevel::fine);
    const ScreenRead<QList<TemplateRegistrationResult>> results = co_await std::move(running);
    // No value means there are no results to look at; otherwise each template has its own, and the
    // failed submissions are counted.
    if (!results.value)
        co_return;
    const auto failed =
        std::count(results.value->cbegin(), results.value->cend(), TemplateRegistrationResult::submissionFailed);
    if (failed > 0) {
        Logger::get(QStringLiteral("tallyra.reports.templates"))
            .fine(QStringLiteral("%1 built-in templates were not submitted; the next start tries again").arg(failed));
    }
}

ReportCard::ReportCard(QWidget* parent) : QFrame(parent)
{
    // Strong focus lets Tab reach the card as well as a click, and without focus keyPressEvent
    // would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ReportCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the check on the rectangle lets the user drag off the card to call the click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void ReportCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        // Returning here keeps the key from going on to the parent; the other keys go to the base
        // class, which lets them pass.
        return;
    }
    QFrame::keyPressEvent(event);
}

ReportsPage::ReportsPage(ReportScreensDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("ReportsPage"));
    if (m_deps.templateRegistration)
        fireAndForget(m_deps.templateRegistration->ensureRegistered(m_deps.templateGate));

    const Theme& theme = Theme::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    auto* title = label(QStringLiteral("Reportes"), content, TextRole::headlineSmall);
    title->setObjectName(QStringLiteral("reportsTitle"));
    layout->addWidget(title);
    auto* subtitle = label(QStringLiteral("Resúmenes financieros exportables a PDF, CSV y Excel."), content,
                           TextRole::bodyMedium, true);
    subtitle->setObjectName(QStringLiteral("reportsSubtitle"));
    layout->addWidget(subtitle);
    layout->addSpacing(16);

    const QList<CardEntry> cards = {
        {{}, Glyph::personSearch, QStringLiteral("Cuenta corriente"),
         QStringLiteral("Resumen de cuenta corriente por cliente. Podés generar para varios juntos."),
         QStringLiteral("/reports/client-statement")},
        {{}, Glyph::calendarMonth, QStringLiteral("Cierre Mensual"),
         QStringLiteral("Resumen financiero completo del mes: cobrado, devengado, mora y deudores."),
         QStringLiteral("/reports/monthly-summary")},
        {{}, Glyph::payments, QStringLiteral("Cobrado por mes"),
         QStringLiteral("Cobranzas agrupadas por mes en el período seleccionado."), QStringLiteral("/reports/collections")},
    };
    // Starts as a row; arrangeCards sets the direction that suits the width at the end of this
    // constructor and after each resize.
    m_cards = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cards->setSpacing(16);
    for (const CardEntry& entry : cards) {
        auto* card = new ReportCard(content);
        card->setObjectName(QStringLiteral("reportCard"));
        card->setProperty("route", entry.route);
        setCard(card);
        card->setFixedHeight(220);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(20, 20, 20, 16);
        cardLayout->setSpacing(8);
        auto* icon = new GlyphLabel(entry.glyph, 36, theme.scheme().primary, card);
        cardLayout->addWidget(icon);
        cardLayout->addWidget(label(entry.title, card, TextRole::titleMedium));
        auto* description = label(entry.description, card, TextRole::bodyMedium, true);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The stretch gives the spare height to the description, so the arrow sits at the bottom
        // of the card even under a short text.
        cardLayout->addWidget(description, 1);
        auto* arrow = new GlyphLabel(Glyph::arrowForward, 18, theme.scheme().primary, card);
        cardLayout->addWidget(arrow, 0, Qt::AlignRight);
        // A copy for the click handler, which runs after the list of cards is gone.
        const QString route = entry.route;
        connect(card, &ReportCard::clicked, this, [this, route] {
            if (m_deps.navigate)
                m_deps.navigate(route);
        });
        m_cards->addWidget(card, 1);
    }
    layout->addLayout(m_cards);
    layout->addSpacing(16);
    auto* more = new QPushButton(glyphIcon(Glyph::gridView, theme.scheme().primary), QStringLiteral("Más reportes"),
                                 content);
    more->setObjectName(QStringLiteral("moreReports"));
    setButtonVariant(more, ButtonVariant::outlined);
    connect(more, &QPushButton::clicked, this, [this] {
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/reports/catalog"));
    });
    layout->addWidget(more, 0, Qt::AlignLeft);
    layout->addStretch(1);
    outer->addWidget(scrolled(content, this));
    arrangeCards(width());
}

// Reads the layout itself, so the answer always matches what arrangeCards last set.
bool ReportsPage::cardsSideBySide() const
{
    return m_cards->direction() == QBoxLayout::LeftToRight;
}

void ReportsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeCards(width());
}

// From 900 pixels up the cards share one row; at 899 they stack in a column.
void ReportsPage::arrangeCards(int width)
{
    m_cards->setDirection(width >= 900 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

ReportsCatalogPage::ReportsCatalogPage(ReportScreensDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("ReportsCatalogPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    auto* back = reportBackButton(QStringLiteral("catalogBack"), this);
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/reports"));
    });
    bar->addWidget(back);
    bar->addWidget(label(QStringLiteral("Catálogo de reportes"), this, TextRole::titleLarge));
    bar->addStretch(1);
    outer->addLayout(bar);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(label(QStringLiteral("Todos los reportes disponibles"), content, TextRole::titleMedium));
    layout->addWidget(
        label(QStringLiteral("Seleccioná un reporte para ver el preview y exportar."), content, TextRole::bodyMedium, true));
    layout->addSpacing(12);
    m_grid = new QWidget(content);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(16);
    // Aligned left and top, the grid keeps the size its cards need; otherwise spare width would
    // spread the columns apart.
    layout->addWidget(m_grid, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    outer->addWidget(scrolled(content, this), 1);
    // Without a switch the cards are built once, by the call below, and the group report stays
    // out.
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, &ReportsCatalogPage::rebuildCards);
    rebuildCards();
}

// Builds the cards from scratch instead of adding or removing the group card, so the order of the
// list is the order in the grid. Gives nine cards, or ten with the group report.
void ReportsCatalogPage::rebuildCards()
{
    // Deleting a card also takes it out of the grid layout. The list is emptied right after, so
    // placeCards meets no pointer to a deleted card.
    qDeleteAll(m_cardWidgets);
    m_cardWidgets.clear();
    QList<CardEntry> cards;
    // Goes first in the list, so with the switch on card J stands ahead of A and the others move
    // one place on.
    if (m_deps.groupsSwitch && m_deps.groupsSwitch->value() == true)
        cards << CardEntry{QStringLiteral("J"), Glyph::accountTree, QStringLiteral("Reporte por grupo"),
                          QStringLiteral("Saldos consolidados de cuentas principales con sus cuentas secundarias."),
                          QStringLiteral("/reports/group-report")};
    cards << CardEntry{QStringLiteral("A"), Glyph::payments, QStringLiteral("Cobrado por mes"),
                      QStringLiteral("Cobranzas agrupadas por mes en el período seleccionado."),
                      QStringLiteral("/reports/collections")}
          << CardEntry{QStringLiteral("B"), Glyph::receiptLong, QStringLiteral("Devengado por mes"),
                      QStringLiteral("Honorarios acumulados mes a mes."), QStringLiteral("/reports/accruals")}
          << CardEntry{QStringLiteral("C"), Glyph::balance, QStringLiteral("Saldos por cliente"),
                      QStringLiteral("Estado de cuenta de cada cliente a la fecha."), QStringLiteral("/reports/balances")}
          << CardEntry{QStringLiteral("D"), Glyph::trendingDown, QStringLiteral("Top deudores"),
                      QStringLiteral("Los N clientes con mayor deuda pendiente."), QStringLiteral("/reports/top-debtors")}
          << CardEntry{QStringLiteral("E"), Glyph::personSearch, QStringLiteral("Cuenta corriente"),
                      QStringLiteral("Resumen de cuenta corriente por cliente. Podés generar para varios juntos."),
                      QStringLiteral("/reports/client-statement")}
          << CardEntry{QStringLiteral("F"), Glyph::calendarMonth, QStringLiteral("Cierre Mensual"),
                      QStringLiteral("Resumen financiero completo del mes: cobrado, devengado, mora y top deudores."),
                      QStringLiteral("/reports/monthly-summary")}
          << CardEntry{QStringLiteral("G"), Glyph::warning, QStringLiteral("Mora"),
                      QStringLiteral("Antigüedad de deuda agrupada en tramos (0-30, 31-60, 61-90, 90+ días)."),
                      QStringLiteral("/reports/aging")}
          << CardEntry{QStringLiteral("H"), Glyph::history, QStringLiteral("Historial de cambios"),
                      QStringLiteral("Registro cronológico de todas las modificaciones realizadas en el sistema."),
                      QStringLiteral("/reports/audit-trail")}
          << CardEntry{QStringLiteral("I"), Glyph::trendingUp, QStringLiteral("Proyección"),
                      QStringLiteral("Fee mensual esperado por cliente y servicio para los próximos 1, 3, 6 o 12 meses."),
                      QStringLiteral("/reports/projection")};
    const Theme& theme = Theme::current();
    for (const CardEntry& entry : cards) {
        auto* card = new ReportCard(m_grid);
        card->setObjectName(QStringLiteral("catalogCard"));
        card->setProperty("letter", entry.letter);
        // Holds the plain route; the click goes to the same one with a query added, such as
        // /reports/aging?from=catalog.
        card->setProperty("route", entry.route);
        card->setProperty("outlined", true);
        setCard(card);
        // placeCards counts on this width of 240, so the two must change together.
        card->setFixedSize(240, 200);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 16, 16, 16);
        cardLayout->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* badge = new QLabel(entry.letter, card);
        badge->setFixedSize(32, 32);
        badge->setAlignment(Qt::AlignCenter);
        QFont bold = badge->font();
        bold.setBold(true);
        badge->setFont(bold);
        badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:8px;")
                                 .arg(cssColor(theme.scheme().primaryContainer), cssColor(theme.scheme().onPrimaryContainer)));
        top->addWidget(badge);
        auto* icon = new GlyphLabel(entry.glyph, 22, theme.scheme().primary, card);
        top->addWidget(icon);
        top->addStretch(1);
        cardLayout->addLayout(top);
        auto* title = label(entry.title, card, TextRole::titleSmall);
        title->setWordWrap(true);
        cardLayout->addWidget(title);
        auto* description = label(entry.description, card, TextRole::bodySmall, true);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        cardLayout->addWidget(description, 1);
        // The report's "←" brings the user back here.
        const QString route = entry.route + QStringLiteral("?from=catalog");
        connect(card, &ReportCard::clicked, this, [this, route] {
            if (m_deps.navigate)
                m_deps.navigate(route);
        });
        m_cardWidgets << card;
    }
    // placeCards works out at least 1 column, so 0 never matches and the new cards are placed even
    // when the width has not changed.
    m_columns = 0;
    placeCards();
}

void ReportsCatalogPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

// Fills the grid row by row in list order. It runs on each resize, so it leaves the cards alone
// while the number of columns stays the same.
void ReportsCatalogPage::placeCards()
{
    // 48 is the content's left and right margins, 24 each. The floor of 240 keeps room for one
    // card on a narrower page.
    const int available = std::max(width() - 48, 240);
    // A row of n cards takes 240 * n + 16 * (n - 1), as no gap follows the last; adding one gap to
    // the available width allows a plain division by 256. A page 1056 wide leaves 1008, and 1024 /
    // 256 gives 4 columns; at 1055 it is 1023 / 256, rounded down to 3.
    const int columns = std::max(1, (available + 16) / (240 + 16));
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Takes the cards out of their old cells without deleting them; they stay children of m_grid
    // and are added again below.
    for (ReportCard* card : std::as_const(m_cardWidgets))
        m_gridLayout->removeWidget(card);
    // With 3 columns, card 7 (counted from 0) goes to row 7 / 3 = 2 and column 7 % 3 = 1.
    for (int i = 0; i < m_cardWidgets.size(); ++i)
        m_gridLayout->addWidget(m_cardWidgets[i], i / columns, i % columns);
}

} // namespace tallyra
