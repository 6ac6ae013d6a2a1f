/*
 * Lets the user narrow a report by months, clients, categories, services and client type, and
 * hands the complete filter set to one callback after each change. ReportFilterBar owns the
 * current filters: its period picker and chips report their own part, which is merged into a copy
 * of those filters and passed through emitFilters. The picker and the chips keep their own state
 * and redraw from it before they report. The chips start without items and stay hidden until
 * loadLists, started at the end of the constructor, has read their lists.
 */
#include "reports/presentation/widgets/report_filter_bar.h"

#include "categories/domain/categoria.h"
#include "client/domain/client.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "service_catalog/domain/service.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/logger.h"
#include "shared/domain/number_text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace tallyra {

namespace {

// `position` ("first", "middle", "last" or "single") draws the row and shows the checked segment.
QPushButton* segment(const QString& text, const char* name, const char* position, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setProperty("brivantSegment", QString::fromLatin1(position));
    return button;
}

// Refills one month box and selects the given month. When that month is not in the list the index
// stays -1, so the box shows the hint instead of a month.
void fillMonths(QComboBox* box, const QList<ReportMonth>& months, const ReportMonth& selected, const QString& hint)
{
    box->clear();
    int index = -1;
    for (const ReportMonth& month : months) {
        if (month == selected)
            index = box->count();
        // The year and month travel as one number, which monthOf splits again: March 2024 is
        // stored as 202403, and 202403 / 100 = 2024, 202403 % 100 = 3.
        box->addItem(month.code(), QVariant::fromValue(month.year() * 100 + month.month()));
    }
    box->setPlaceholderText(hint);
    // Set after the items are in, because adding to an empty box can select its first item by
    // itself.
    box->setCurrentIndex(index);
}

ReportMonth monthOf(const QVariant& value)
{
    const int code = value.toInt();
    return ReportMonth(code / 100, code % 100);
}

} // namespace

// Starts from the given range and does not call onChanged while it is being built, so the owner
// must already know the start range. A null clock means the system clock.
ReportPeriodPicker::ReportPeriodPicker(std::function<void(MonthRange)> onChanged, MonthRange start,
                                       std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent)
    , m_onChanged(std::move(onChanged))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
    , m_preset(Preset::custom)
    , m_range(start)
{
    // The preset is worked out from the range. With March 2024 as the current month, 2024-03 to
    // 2024-03 selects "Este mes", 2024-02 to 2024-02 selects "Mes pasado", and 2024-01 to 2024-02
    // stays custom.
    const ReportMonth current = currentMonth();
    if (start.from() == current && start.to() == current)
        m_preset = Preset::thisMes;
    else if (start.from() == current.previous() && start.to() == current.previous())
        m_preset = Preset::lastMes;

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_presets = new QButtonGroup(this);
    m_presets->setExclusive(true);
    auto* thisMes = segment(QStringLiteral("Este mes"), "presetThisMes", "first", this);
    auto* lastMes = segment(QStringLiteral("Mes pasado"), "presetLastMes", "middle", this);
    auto* custom = segment(QStringLiteral("Custom"), "presetCustom", "last", this);
    m_presets->addButton(thisMes, int(Preset::thisMes));
    m_presets->addButton(lastMes, int(Preset::lastMes));
    m_presets->addButton(custom, int(Preset::custom));
    m_presets->button(int(m_preset))->setChecked(true);
    layout->addWidget(thisMes);
    layout->addWidget(lastMes);
    layout->addWidget(custom);
    layout->addSpacing(12);
    m_desde = new QComboBox(this);
    m_desde->setObjectName(QStringLiteral("desdeMonth"));
    m_hasta = new QComboBox(this);
    m_hasta->setObjectName(QStringLiteral("hastaMonth"));
    layout->addWidget(m_desde);
    layout->addSpacing(8);
    layout->addWidget(m_hasta);
    refreshMonthLists();
    // idClicked comes from user clicks only, so the setChecked call above does not reach
    // choosePreset.
    connect(m_presets, &QButtonGroup::idClicked, this, [this](int id) { choosePreset(Preset(id)); });
    connect(m_desde, &QComboBox::activated, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        const ReportMonth month = monthOf(m_desde->itemData(index));
        // A start after the current end pulls the end along, so the range is never reversed. With
        // 2024-05 to 2024-06, picking 2024-08 gives 2024-08 to 2024-08, while picking 2024-03
        // gives 2024-03 to 2024-06.
        emitRange(MonthRange(month, std::max(month, m_range.to())));
    });
    connect(m_hasta, &QComboBox::activated, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        // No comparison is needed here, because refreshMonthLists offers no end month before the
        // start.
        emitRange(MonthRange(m_range.from(), monthOf(m_hasta->itemData(index))));
    });
}

// Read from the clock on every call, so a picker left open past the end of a month moves on to the
// new one.
ReportMonth ReportPeriodPicker::currentMonth() const
{
    return ReportMonth::fromDate(studioToday(*m_clock));
}

// The current month and the 24 before it, oldest first because each older month is put in front.
// In March 2024 the list runs from 2022-03 to 2024-03.
QList<ReportMonth> ReportPeriodPicker::availableMonths() const
{
    QList<ReportMonth> months;
    ReportMonth month = currentMonth();
    for (int i = 0; i < 25; ++i) {
        months.prepend(month);
        month = month.previous();
    }
    return months;
}

void ReportPeriodPicker::choosePreset(Preset preset)
{
    m_preset = preset;
    const ReportMonth current = currentMonth();
    if (preset == Preset::thisMes) {
        emitRange(MonthRange::single(current));
    } else if (preset == Preset::lastMes) {
        emitRange(MonthRange::single(current.previous()));
    } else {
        // Switching to custom only shows the month boxes. The range is unchanged, so nothing is
        // reported until a month is picked.
        refreshMonthLists();
    }
}

// The range is stored first because refreshMonthLists reads it. The callback comes last, so it
// finds the picker already up to date.
void ReportPeriodPicker::emitRange(MonthRange range)
{
    m_range = range;
    refreshMonthLists();
    if (m_onChanged)
        m_onChanged(range);
}

// Brings both boxes in line with m_preset and m_range. The boxes are visible for the custom preset
// only, but they are filled for the others too, so they show the right months as soon as custom is
// chosen.
void ReportPeriodPicker::refreshMonthLists()
{
    m_refreshing = true;
    const bool custom = m_preset == Preset::custom;
    m_desde->setVisible(custom);
    m_hasta->setVisible(custom);
    const QList<ReportMonth> months = availableMonths();
    fillMonths(m_desde, months, m_range.from(), QStringLiteral("Desde"));
    // The end box starts at the chosen start month, which is itself included so that a single
    // month can be picked.
    QList<ReportMonth> later;
    for (const ReportMonth& month : months)
        if (!(month < m_range.from()))
            later << month;
    fillMonths(m_hasta, later, m_range.to(), QStringLiteral("Hasta"));
    m_refreshing = false;
}

// The text function is called with the current selection on each refresh, including the one at the
// end of this constructor, so it must be set and must accept an empty set. onChanged may be empty.
ReportMultiChip::ReportMultiChip(const QString& name, std::function<QString(const std::set<qint64>&)> text,
                                 QString tooltip, std::function<void(std::set<qint64>)> onChanged, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_onChanged(std::move(onChanged))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_chip = new QToolButton(this);
    m_chip->setObjectName(name);
    m_chip->setToolTip(tooltip);
    m_chip->setPopupMode(QToolButton::InstantPopup);
    m_chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    setChip(m_chip);
    m_chip->setMenu(new QMenu(m_chip));
    m_clear = new QToolButton(this);
    m_clear->setObjectName(name + QStringLiteral("Clear"));
    m_clear->setToolTip(QStringLiteral("Limpiar"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(glyphIcon(Glyph::close, Theme::current().scheme().onSurfaceVariant));
    m_clear->setIconSize(QSize(14, 14));
    // Clearing reports an empty set, which the chip texts of the filter bar show as no
    // restriction.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_selection.clear();
        refresh();
        if (m_onChanged)
            m_onChanged({});
    });
    layout->addWidget(m_chip);
    layout->addWidget(m_clear);
    refresh();
}

// Replaces the choices without touching the selection or calling onChanged. Ids selected before
// the list arrived are therefore checked once their items exist, and an id with no item still
// counts in the chip's text.
void ReportMultiChip::setItems(Items items)
{
    m_items = std::move(items);
    refresh();
}

// For setting the selection from code: unlike toggle, it does not call onChanged, so the owner
// gets no echo of its own value.
void ReportMultiChip::setSelection(std::set<qint64> selection)
{
    m_selection = std::move(selection);
    refresh();
}

void ReportMultiChip::toggle(qint64 value)
{
    // erase returns how many elements it removed. A 1 means the value was selected and is now off,
    // and a 0 means it was not and has to be added.
    if (!m_selection.erase(value))
        m_selection.insert(value);
    refresh();
    if (m_onChanged)
        m_onChanged(m_selection);
}

// Redraws everything from m_items and m_selection, so each change to either of them has to be
// followed by this call. A chip without items hides itself completely, and the clear button
// appears only while something is selected.
void ReportMultiChip::refresh()
{
    setVisible(!m_items.isEmpty());
    m_chip->setText(m_text(m_selection));
    m_clear->setVisible(!m_selection.empty());
    QMenu* menu = m_chip->menu();
    // The menu is rebuilt from scratch, so check marks come from m_selection alone and not from
    // the state an old action had.
    menu->clear();
    for (const auto& [value, text] : std::as_const(m_items)) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(m_selection.count(value) > 0);
        const qint64 id = value;
        connect(action, &QAction::triggered, this, [this, id] { toggle(id); });
    }
}

// Shows the start filters without reporting them. The debtor and creditor buttons are created only
// when debtorCreditorChips is set, so m_deudores and m_acreedores may be used only in that case.
ReportFilterBar::ReportFilterBar(std::function<void(ReportFilters)> onChanged, ReportFilters start,
                                 bool debtorCreditorChips, ReportFilterLists lists, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_filters(std::move(start))
{
    setObjectName(QStringLiteral("reportFilterBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget(scroll);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_picker = new ReportPeriodPicker(
        [this](MonthRange range) {
            // Only the months are named as a change, and the copy is made from the current
            // filters, so the choices made elsewhere in the bar go along with it.
            ReportFilters::Changes changes;
            changes.months = range;
            emitFilters(m_filters.copyWith(changes));
        },
        m_filters.months, lists.clock, row);
    layout->addWidget(m_picker);

    m_clients = new ReportMultiChip(
        QStringLiteral("clientChip"),
        [](const std::set<qint64>& selected) -> QString {
            if (selected.empty())
                return QStringLiteral("Todos los clientes");
            return QStringLiteral("%1 cliente%2").arg(formatCount(qint64(selected.size()))).arg(selected.size() == 1 ? "" : "s");
        },
        QStringLiteral("Filtrar clientes"),
        [this](std::set<qint64> ids) {
            ReportFilters::Changes changes;
            changes.clientIds = std::move(ids);
            emitFilters(m_filters.copyWith(changes));
        },
        row);
    // The start selection is set before the items are loaded. The chip keeps it and checks the
    // matching entries once loadLists delivers them.
    m_clients->setSelection(m_filters.clientIds);
    layout->addWidget(m_clients);

    // Returns a text function for one label. The label is captured by value because the chip keeps
    // calling that function after this constructor has ended. "Categoría" gives "Todas las
    // categorías" with nothing selected and the label followed by ": " and the count otherwise.
    auto chipText = [](const QString& label) {
        return [label](const std::set<qint64>& selected) -> QString {
            if (selected.empty())
                return QStringLiteral("Todas las ") + label.toLower() + QStringLiteral("s");
            return label + QStringLiteral(": ") + formatCount(qint64(selected.size()));
        };
    };
    m_categorias = new ReportMultiChip(
        QStringLiteral("categoriaChip"), chipText(QStringLiteral("Categoría")), QStringLiteral("Filtrar por Categoría"),
        [this](std::set<qint64> ids) {
            ReportFilters::Changes changes;
            changes.categoriaIds = std::move(ids);
            emitFilters(m_filters.copyWith(changes));
        },
        row);
    m_categorias->setSelection(m_filters.categoriaIds);
    layout->addWidget(m_categorias);
    m_services = new ReportMultiChip(
        QStringLiteral("servicioChip"), chipText(QStringLiteral("Servicio")), QStringLiteral("Filtrar por Servicio"),
        [this](std::set<qint64> ids) {
            ReportFilters::Changes changes;
            changes.serviceIds = std::move(ids);
            emitFilters(m_filters.copyWith(changes));
        },
        row);
    m_services->setSelection(m_filters.serviceIds);
    layout->addWidget(m_services);

    auto* tipos = new QWidget(row);
    auto* tiposLayout = new QHBoxLayout(tipos);
    tiposLayout->setContentsMargins(0, 0, 0, 0);
    tiposLayout->setSpacing(0);
    m_recurrente = segment(QStringLiteral("Recurrente"), "tipoRecurrente", "first", tipos);
    m_unico = segment(QStringLiteral("Único"), "tipoUnico", "last", tipos);
    m_recurrente->setChecked(m_filters.tipos.count(ClientTipo::recurring) > 0);
    // At most one of the two segments starts checked, and Recurrente goes first.
    m_unico->setChecked(!m_recurrente->isChecked() && m_filters.tipos.count(ClientTipo::oneTime) > 0);
    tiposLayout->addWidget(m_recurrente);
    tiposLayout->addWidget(m_unico);
    // The two types act as a choice of one or none: picking a type replaces the other, and
    // clicking the selected one again leaves the set empty. An exclusive button group would not
    // allow that last step.
    auto pickTipo = [this](ClientTipo tipo) {
        const bool wasSelected = m_filters.tipos.count(tipo) > 0;
        std::set<ClientTipo> next;
        if (!wasSelected)
            next.insert(tipo);
        // The click has already flipped the button, so both are set again from the new set. This
        // does not loop, since setChecked does not emit clicked.
        m_recurrente->setChecked(next.count(ClientTipo::recurring) > 0);
        m_unico->setChecked(next.count(ClientTipo::oneTime) > 0);
        ReportFilters::Changes changes;
        changes.tipos = next;
        emitFilters(m_filters.copyWith(changes));
    };
    connect(m_recurrente, &QPushButton::clicked, this, [pickTipo] { pickTipo(ClientTipo::recurring); });
    connect(m_unico, &QPushButton::clicked, this, [pickTipo] { pickTipo(ClientTipo::oneTime); });
    layout->addWidget(tipos);

    if (debtorCreditorChips) {
        auto* flags = new QWidget(row);
        auto* flagsLayout = new QHBoxLayout(flags);
        flagsLayout->setContentsMargins(0, 0, 0, 0);
        flagsLayout->setSpacing(8);
        m_deudores = segment(QStringLiteral("Solo deudores"), "soloDeudores", "single", flags);
        m_acreedores = segment(QStringLiteral("Solo acreedores"), "soloAcreedores", "single", flags);
        m_deudores->setChecked(m_filters.debtorsOnly);
        m_acreedores->setChecked(m_filters.creditorsOnly);
        flagsLayout->addWidget(m_deudores);
        flagsLayout->addWidget(m_acreedores);
        auto setFlags = [this](bool debtors, bool creditors) {
            m_deudores->setChecked(debtors);
            m_acreedores->setChecked(creditors);
            ReportFilters::Changes changes;
            changes.debtorsOnly = debtors;
            changes.creditorsOnly = creditors;
            emitFilters(m_filters.copyWith(changes));
        };
        connect(m_deudores, &QPushButton::toggled, this, [this, setFlags](bool on) {
            if (on != m_filters.debtorsOnly)
                setFlags(on, false);
        });
        connect(m_acreedores, &QPushButton::toggled, this, [this, setFlags](bool on) {
            if (on != m_filters.creditorsOnly)
                setFlags(false, on);
        });
        layout->addWidget(flags);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    // Measured after the row has been filled, since its size hint depends on the widgets in it.
    // The vertical scroll bar is off, so the area has to be tall enough for the whole row.
    scroll->setFixedHeight(row->sizeHint().height() + 4);
    outer->addWidget(scroll);
    // Started last because the loader fills chips created above, and a coroutine can run its first
    // part right away. The lists are moved here, so nothing after this line may use them; the
    // picker took its clock earlier.
    fireAndForget(loadLists(std::move(lists)));
}

// Every change ends up here. The new filters are stored before the callback runs, so a further
// change made from inside the callback builds on them.
void ReportFilterBar::emitFilters(ReportFilters filters)
{
    m_filters = std::move(filters);
    if (m_onChanged)
        m_onChanged(m_filters);
}

// Reads the lists one after another and gives each to its chip. The parameter is held by value, so
// the sources stay alive while the task waits, even after the constructor has returned.
QCoro::Task<void> ReportFilterBar::loadLists(ReportFilterLists lists)
{
    // The bar can be destroyed while a read is running, so after each wait this pointer is checked
    // before any member is used.
    QPointer<ReportFilterBar> self(this);
    // Each list on its own: a failed one leaves its chip hidden and the others working.
    if (lists.clients) {
        auto reading = lists.clients->get();
        auto running = runScreenRead(QStringLiteral("ReportFilterBar.clients"), std::move(reading), LogLevel::fine);
        const ScreenRead<QList<Client>> clients = co_await std::move(running);
        if (!self)
            co_return;
        // Without a value setItems is not called and the chip keeps its empty list. An empty
        // result does call it, but the chip stays hidden just the same.
        if (clients.value) {
            ReportMultiChip::Items items;
            for (const Client& item : *clients.value)
                items.append({item.id(), item.businessName()});
            m_clients->setItems(std::move(items));
        }
    }
    if (!self)
        co_return;
    if (lists.categorias) {
        auto reading = lists.categorias->get();
        auto running = runScreenRead(QStringLiteral("ReportFilterBar.categorias"), std::move(reading), LogLevel::fine);
        const ScreenRead<QList<Categoria>> categorias = co_await std::move(running);
        if (!self)
            co_return;
        if (categorias.value) {
            ReportMultiChip::Items items;
            for (const Categoria& item : *categorias.value)
                items.append({item.id(), item.nombre()});
            m_categorias->setItems(std::move(items));
        }
    }
    if (!self)
        co_return;
    // A source that was not given is skipped, so a screen can leave out a list and its chip never
    // appears.
    if (lists.services) {
        auto reading = lists.services->get();
        auto running = runScreenRead(QStringLiteral("ReportFilterBar.services"), std::move(reading), LogLevel::fine);
        const ScreenRead<QList<Service>> services = co_await std::move(running);
        if (!self)
            co_return;
        if (services.value) {
            ReportMultiChip::Items items;
            for (const Service& item : *services.value)
                items.append({item.id(), item.name()});
            m_services->setItems(std::move(items));
        }
    }
}

} // namespace tallyra
