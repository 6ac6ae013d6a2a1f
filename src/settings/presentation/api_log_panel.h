#pragma once

#include "shared/api_log/api_log_filter.h"
#include "shared/api_log/api_log_watch.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace tallyra {

class ApiLogService;
class Clock;
class DatePresetBar;

// The viewer of the API call log: date range, status class, source and URL text filters, the
// calls newest first (each opens to its bodies and error), a refresh and "Vaciar". Reads and
// clears the log through the service.
class ApiLogPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUrlDebounceMs = 250;

    ApiLogPanel(std::shared_ptr<ApiLogService> log, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);
    ~ApiLogPanel() override;

    const ApiLogFilter& filter() const { return m_filter; }
    void setFilter(const ApiLogFilter& filter);
    // Back to the initial filter, the URL field emptied.
    void clearFilters();
    // Runs the filtered query again.
    void refresh();

    DatePresetBar* dateBar() const { return m_dateBar; }
    QComboBox* statusBox() const { return m_status; }
    QComboBox* sourceBox() const { return m_source; }
    QLineEdit* urlField() const { return m_url; }
    QTimer* urlDebounce() const { return m_debounce; }
    QPushButton* clearFiltersButton() const { return m_clearFilters; }
    QPushButton* emptyLogButton() const { return m_emptyLog; }
    // The calls shown (after the last load), and the list's state: 0 loading, 1 error, 2 empty, 3 rows.
    const QList<ApiLogEntry>& shownEntries() const;
    int shownState() const;
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QPushButton* emptyClearButton() const { return m_emptyClear; }
    QWidget* rowsHost() const { return m_rows; }

    // "ERR" with an error, else the status code, else "-".
    static QString badgeText(const ApiLogEntry& entry);
    enum class BadgeTone { error, muted, success };
    static BadgeTone badgeTone(const ApiLogEntry& entry);
    // "HH:mm:ss · source · <ms or -> ms" with the local start time.
    static QString subtitle(const ApiLogEntry& entry);

Q_SIGNALS:
    // The number of calls the current filter yields (at most 200).
    void countChanged(int count);

private:
    void watch();
    void renderList();
    void drawEmptyIcon();
    // Colours the shown rows, icons and bodies after a theme change.
    void restyle();
    void renderSources();
    void renderFilterRow();
    void applyUrlText();
    void onDayBound(bool lower, const QDateTime& day);
    QWidget* buildTile(const ApiLogEntry& entry);
    static QCoro::Task<void> confirmClear(QPointer<ApiLogPanel> self);

    std::shared_ptr<ApiLogService> m_log;
    std::shared_ptr<const Clock> m_clock;
    ApiLogFilter m_filter;
    // The range as the date bar holds it (calendar days); the filter gets its true local limits.
    std::optional<QDateTime> m_dayFrom;
    std::optional<QDateTime> m_dayTo;
    std::unique_ptr<ApiLogEntriesWatch> m_entries;
    std::unique_ptr<ApiLogSourcesWatch> m_sources;

    DatePresetBar* m_dateBar;
    QComboBox* m_status;
    QStackedWidget* m_sourceStates;
    QComboBox* m_source;
    QLineEdit* m_url;
    QLabel* m_searchIcon;
    QTimer* m_debounce;
    QPushButton* m_clearFilters;
    QPushButton* m_emptyLog;
    QStackedWidget* m_list;
    QLabel* m_error;
    QLabel* m_emptyIcon;
    QLabel* m_emptyTitle;
    QLabel* m_emptyMessage;
    QPushButton* m_emptyClear;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
};

} // namespace tallyra
