#pragma once

#include "reports/domain/report_filters.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace tallyra {

template <typename T>
class CachedFuture;
class Categoria;
class Client;
class Clock;
class Service;

// The month range of a report: "Este mes", "Mes pasado" or "Custom" with two month lists
// ("Desde", "Hasta") over the 25 months up to the current one.
// Children: "presetThisMes", "presetLastMes", "presetCustom", "desdeMonth", "hastaMonth".
class ReportPeriodPicker final : public QWidget {
    Q_OBJECT
public:
    enum class Preset { thisMes, lastMes, custom };
    ReportPeriodPicker(std::function<void(MonthRange)> onChanged, MonthRange start, std::shared_ptr<const Clock> clock,
                       QWidget* parent = nullptr);
    Preset preset() const { return m_preset; }
    const MonthRange& range() const { return m_range; }
    // Oldest first, the current month last.
    QList<ReportMonth> availableMonths() const;
    QComboBox* desde() const { return m_desde; }
    QComboBox* hasta() const { return m_hasta; }

private:
    ReportMonth currentMonth() const;
    void choosePreset(Preset preset);
    void emitRange(MonthRange range);
    void refreshMonthLists();

    std::function<void(MonthRange)> m_onChanged;
    std::shared_ptr<const Clock> m_clock;
    Preset m_preset;
    MonthRange m_range;
    QButtonGroup* m_presets;
    QComboBox* m_desde;
    QComboBox* m_hasta;
    bool m_refreshing = false;
};

// A chip with a menu of ticked items and a clear mark; hidden while it has no items.
// Children: "<name>" (the chip), "<name>Clear".
class ReportMultiChip final : public QWidget {
    Q_OBJECT
public:
    using Items = QList<QPair<qint64, QString>>;
    ReportMultiChip(const QString& name, std::function<QString(const std::set<qint64>&)> text, QString tooltip,
                    std::function<void(std::set<qint64>)> onChanged, QWidget* parent = nullptr);
    void setItems(Items items);
    void setSelection(std::set<qint64> selection);
    QToolButton* chip() const { return m_chip; }
    // Toggles one item as choosing it in the menu does.
    void toggle(qint64 value);

private:
    void refresh();
    std::function<QString(const std::set<qint64>&)> m_text;
    std::function<void(std::set<qint64>)> m_onChanged;
    Items m_items;
    std::set<qint64> m_selection;
    QToolButton* m_chip;
    QToolButton* m_clear;
};

// The lists the bar's chips offer.
struct ReportFilterLists {
    CachedFuture<QList<Client>>* clients = nullptr;
    CachedFuture<QList<Categoria>>* categorias = nullptr;
    CachedFuture<QList<Service>>* services = nullptr;
    std::shared_ptr<const Clock> clock;
};

// The filters of the monthly and balances reports. Hands a whole new ReportFilters to its screen
// after every change. Children: the picker, "clientChip", "categoriaChip", "servicioChip",
// "tipoRecurrente", "tipoUnico" and, with the debtor chips, "soloDeudores", "soloAcreedores".
class ReportFilterBar final : public QWidget {
    Q_OBJECT
public:
    ReportFilterBar(std::function<void(ReportFilters)> onChanged, ReportFilters start, bool debtorCreditorChips,
                    ReportFilterLists lists, QWidget* parent = nullptr);
    const ReportFilters& filters() const { return m_filters; }
    ReportPeriodPicker* periodPicker() const { return m_picker; }
    ReportMultiChip* clientChip() const { return m_clients; }
    ReportMultiChip* categoriaChip() const { return m_categorias; }
    ReportMultiChip* serviceChip() const { return m_services; }

private:
    void emitFilters(ReportFilters filters);
    QCoro::Task<void> loadLists(ReportFilterLists lists);

    std::function<void(ReportFilters)> m_onChanged;
    ReportFilters m_filters;
    ReportPeriodPicker* m_picker;
    ReportMultiChip* m_clients;
    ReportMultiChip* m_categorias;
    ReportMultiChip* m_services;
    QPushButton* m_recurrente;
    QPushButton* m_unico;
    QPushButton* m_deudores = nullptr;
    QPushButton* m_acreedores = nullptr;
};

} // namespace tallyra
