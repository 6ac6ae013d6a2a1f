#pragma once

#include "onboarding/presentation/ticket_detail_dialog.h"

#include <QWidget>

class QListView;
class QStackedWidget;
class QStandardItemModel;

namespace tallyra {

// The tickets this installation sent, from the cache. Children: "ticketsNotRefreshed" (with
// "ticketsRefreshRetry", while the desk did not answer), "ticketsSpinner", "ticketsEmpty",
// "ticketsError" (with "retry_button"), "ticketsView".
class MyTicketsList final : public QWidget {
    Q_OBJECT
public:
    MyTicketsList(TicketListSources sources, QWidget* parent = nullptr);
    QListView* view() const { return m_view; }
    // 0 loading, 1 empty, 2 error, 3 tickets.
    int shownState() const;
    // Opens the detail of the row.
    void openDetail(int row);

Q_SIGNALS:
    void detailOpened(QDialog* dialog);

private:
    void render();

    TicketListSources m_sources;
    QWidget* m_notRefreshed;
    QStackedWidget* m_states;
    QListView* m_view;
    QStandardItemModel* m_model;
};

} // namespace tallyra
