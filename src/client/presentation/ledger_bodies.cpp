/*
 * Shows a ledger's fees and payments as two lists, and provides a page stack that is as tall as
 * its current page. In both lists, setLedger picks the entries that LedgerLookup makes visible,
 * passes their indices to the row list, chooses between list and empty text, and returns how many
 * entries the sub-tab has. The fees can also be narrowed by status, so that body keeps the last
 * ledger and runs setLedger again on a filter click. The stack refits itself only when its width
 * changes; after a switch of page or new content, fitCurrentPage has to be called.
 */
#include "client/presentation/ledger_bodies.h"

#include "client/presentation/entry_row.h"
#include "client/presentation/ledger_entry_text.h"
#include "client/presentation/ledger_lookup.h"
#include "client/presentation/muted_label.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "shared/domain/number_text.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <optional>

namespace tallyra {

namespace {

// The indices of the entries the sub-tab lists.
QList<int> visibleIn(const LedgerView& ledger, const LedgerLookup& lookup, bool history, LedgerSubTab tab)
{
    // Indices into ledger.entries, in ledger order, so they are valid only together with that same
    // list.
    QList<int> shown;
    for (int i = 0; i < ledger.entries.size(); ++i)
        if (lookup.isVisible(history, tab, ledger.entries.at(i)))
            shown << i;
    return shown;
}

} // namespace

FeesBody::FeesBody(const EntryActions& actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_empty = mutedWrappedLabel(QStringLiteral("Sin devengamientos todavía."), this, QStringLiteral("feesEmpty"));
    column->addWidget(m_empty);

    m_segments = new QWidget(this);
    auto* segments = new QHBoxLayout(m_segments);
    segments->setContentsMargins(0, 0, 0, 0);
    m_buttons = new QButtonGroup(this);
    const QStringList labels{QStringLiteral("Todos"), QStringLiteral("Pagado"), QStringLiteral("Parcial"),
                             QStringLiteral("Pendiente")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QPushButton(labels[i], m_segments);
        segment->setObjectName(QStringLiteral("feeFilter"));
        segment->setCheckable(true);
        m_buttons->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    column->addWidget(m_segments);
    // idClicked comes from clicks and not from setChecked, so the ticking done in setLedger does
    // not lead back into setFilter.
    connect(m_buttons, &QButtonGroup::idClicked, this, &FeesBody::setFilter);

    m_list = new EntryListView(true, false, actions, this);
    m_list->setObjectName(QStringLiteral("feesList"));
    column->addWidget(m_list);

    m_filteredEmpty =
        mutedWrappedLabel(QStringLiteral("Sin devengamientos en este estado."), this, QStringLiteral("feesFilteredEmpty"));
    column->addWidget(m_filteredEmpty);
    m_showAll = new QPushButton(QStringLiteral("Ver todos"), this);
    m_showAll->setObjectName(QStringLiteral("feesShowAll"));
    setButtonVariant(m_showAll, ButtonVariant::text);
    connect(m_showAll, &QPushButton::clicked, this, [this] { setFilter(0); });
    column->addWidget(m_showAll, 0, Qt::AlignLeft);
    column->addStretch(1);
}

// Returns the number of fees before the status filter. With 5 visible fees, 2 of them live and
// pagado, filter 1 lists 2 rows and still returns 5.
int FeesBody::setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup,
                   bool history)
{
    // On a filter click the arguments are these members themselves, so the ledger and names are
    // assigned to themselves.
    m_ledger = ledger;
    m_serviceNames = serviceNames;
    m_history = history;
    const QList<LedgerEntryView>& entries = m_ledger.entries;
    const QList<int> fees = visibleIn(m_ledger, lookup, history, LedgerSubTab::devengamientos);
    const std::optional<FeeStatus> wanted = m_filter == 1   ? std::optional(FeeStatus::pagado)
                                            : m_filter == 2 ? std::optional(FeeStatus::parcial)
                                            : m_filter == 3 ? std::optional(FeeStatus::pendiente)
                                                            : std::nullopt;
    QList<int> shown;
    if (wanted) {
        for (int i : fees)
            if (entries.at(i).entry.isLive() && feeStatusOf(entries.at(i)) == wanted)
                shown << i;
    } else {
        shown = fees;
    }
    for (QAbstractButton* button : m_buttons->buttons()) {
        const bool chosen = m_buttons->id(button) == m_filter;
        button->setChecked(chosen);
        setButtonVariant(button, chosen ? ButtonVariant::tonal : ButtonVariant::outlined);
    }
    m_list->setRows(entries, shown, m_serviceNames, lookup);
    const bool none = fees.isEmpty();
    m_empty->setVisible(none);
    m_segments->setVisible(!none);
    m_list->setVisible(!shown.isEmpty());
    m_filteredEmpty->setVisible(!none && shown.isEmpty());
    m_showAll->setVisible(!none && shown.isEmpty());
    return int(fees.size());
}

// Only stores the value. The rows and segments follow at the next setLedger, and no signal is
// sent.
void FeesBody::resetFilter()
{
    m_filter = 0;
}

void FeesBody::setFilter(int filter)
{
    m_filter = filter;
    // The lookup is not kept between calls, so it is built again from the stored entries. relisted
    // follows once the rows are in place; a direct setLedger does not emit it.
    setLedger(m_ledger, m_serviceNames, LedgerLookup(m_ledger.entries), m_history);
    Q_EMIT relisted();
}

PaymentsBody::PaymentsBody(const EntryActions& actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_empty = mutedWrappedLabel(QStringLiteral("Sin pagos todavía."), this, QStringLiteral("paymentsEmpty"));
    column->addWidget(m_empty);
    m_list = new EntryListView(false, true, actions, this);
    m_list->setObjectName(QStringLiteral("paymentsList"));
    column->addWidget(m_list);
    column->addStretch(1);
}

// Keeps no copy of the ledger, unlike the fees: there is no filter here that would need to list it
// again.
int PaymentsBody::setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames,
                       const LedgerLookup& lookup, bool history)
{
    const QList<int> payments = visibleIn(ledger, lookup, history, LedgerSubTab::pagos);
    m_list->setRows(ledger.entries, payments, serviceNames, lookup);
    m_empty->setVisible(payments.isEmpty());
    m_list->setVisible(!payments.isEmpty());
    return int(payments.size());
}

CurrentPageStack::CurrentPageStack(QWidget* parent)
    : QStackedWidget(parent)
{
    // Otherwise the layout pins the minimum height to the tallest page.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

// QStackedWidget's own hint covers all its pages, so a short page would get the space of the
// tallest. It serves here only while there is no page.
QSize CurrentPageStack::sizeHint() const
{
    QWidget* page = currentWidget();
    return page ? page->sizeHint() : QStackedWidget::sizeHint();
}

QSize CurrentPageStack::minimumSizeHint() const
{
    QWidget* page = currentWidget();
    return page ? page->minimumSizeHint() : QStackedWidget::minimumSizeHint();
}

// Caps the height at what the current page needs at this width. If the page wants 250 at the
// current width and its minimum is 180, the cap is 250; with a minimum of 300 it is 300, so the
// cap never cuts below the page's minimum.
void CurrentPageStack::fitCurrentPage()
{
    QWidget* page = currentWidget();
    if (!page) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    const int needed = qMax(page->hasHeightForWidth() ? page->heightForWidth(width()) : page->sizeHint().height(),
                            page->minimumSizeHint().height());
    // A page that has no size yet gives -1: leave the height free until it has one.
    setMaximumHeight(needed > 0 ? needed : QWIDGETSIZE_MAX);
    // Needed even when the cap stays the same, because the size hints follow the current page and
    // may have changed with it.
    updateGeometry();
}

void CurrentPageStack::resizeEvent(QResizeEvent* event)
{
    QStackedWidget::resizeEvent(event);
    // Reacts to width only: fitCurrentPage can itself change the height, and that resize must not
    // start another fit.
    if (event->size().width() != event->oldSize().width())
        fitCurrentPage();
}

} // namespace tallyra
