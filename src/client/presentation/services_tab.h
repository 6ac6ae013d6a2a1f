#pragma once

#include "client/presentation/client_page_context.h"

#include <QDialog>
#include <QHash>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

class DateField;
struct ScreenWrite;

// A custom price as typed: read by parseTypedPesos. An empty text, zero or a negative amount
// means none (the standard price applies); text that reads neither way gives the reader's
// message in `error` and no price.
struct CustomPriceInput {
    std::optional<qint64> cents;
    QString error;
};
CustomPriceInput readCustomPrice(const QString& text);

// The values the edit dialog hands to its save action.
struct AssignmentEdit {
    QString startDate;              // "YYYY-MM-DD"
    std::optional<QString> endDate; // "YYYY-MM-DD"
    std::optional<qint64> overrideAmountCents;
    QString overrideReason;
};

// Edits one assignment's dates, custom price and reason. Accepted once the save action stored
// the change; a failure shows its text in the dialog and keeps it open.
// Children: "editStartDate", "editEndDate", "editPrice", "editReason", "clearPrice",
// "editError", "editCancel", "editSave".
class EditAssignmentDialog final : public QDialog {
    Q_OBJECT
public:
    using SaveAction = std::function<QCoro::Task<void>(AssignmentEdit)>;

    EditAssignmentDialog(const ServiceAssignment& assignment, SaveAction save, const Clock* clock,
                         QWidget* parent = nullptr);

private:
    QCoro::Task<void> save();
    void setSaving(bool saving);

    SaveAction m_save;
    std::optional<QDateTime> m_startDate;
    std::optional<QDateTime> m_endDate;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_reason = nullptr;
    QPushButton* m_clearPrice = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_saveButton = nullptr;
};

// The "Servicios" tab: assigns a catalogue service and lists the client's assignments. New data
// changes the list and the offered services in place; what is typed in "Asignar servicio" stays
// until the assignment is saved, and a "Vigente desde" the user did not choose follows today.
// Children: "serviceCombo", "assignStartDate", "assignPrice", "assignPriceError", "assignReason", "assignButton",
// "assignmentsSubTabs", per tile "assignmentTile" with "tileTitle", "tileSubtitle",
// "editAssignment", "endAssignment" / "reactivateAssignment"; "endedSection".
class ServicesTab final : public QWidget, public ClientPageTab {
    Q_OBJECT
public:
    ServicesTab(const ClientTabContext& context, std::shared_ptr<ClientService> clients,
                std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    void setPageData(const ClientPageData& data) override;

private:
    QWidget* buildAssignCard();
    QWidget* buildAssignmentsCard();
    QWidget* recurringBody();
    QWidget* oneTimeBody();
    void showServices();
    void showAssignments();
    // Shows `assignments` in `tiles` in that order, `shown` the tiles already there by assignment.
    void placeTiles(QBoxLayout* tiles, QHash<qint64, QWidget*>& shown, const QList<ServiceAssignment>& assignments,
                    bool underRecurring, QWidget* parent);
    QWidget* assignmentTile(const ServiceAssignment& assignment, bool underRecurring, QWidget* parent);
    void fillTile(QWidget* tile, const ServiceAssignment& assignment);
    std::optional<ServiceAssignment> assignmentOf(qint64 assignmentId) const;
    QString serviceName(qint64 serviceId) const;
    void updateAssignEnabled();
    void setWriting(bool writing);
    // A write of this tab: its buttons off meanwhile, the failure in an error snack bar.
    ScreenWrite tabWrite(const QString& context, const QString& errorText);

    QCoro::Task<void> assign();
    void askEnd(qint64 assignmentId);
    QCoro::Task<void> end(qint64 assignmentId, QDateTime date);
    void askReactivate(const ServiceAssignment& assignment);
    QCoro::Task<void> reactivate(ServiceAssignment assignment);
    void editAssignment(const ServiceAssignment& assignment);

    ClientPageData m_data;
    std::function<void()> m_refresh;
    std::shared_ptr<ClientService> m_clients;
    std::shared_ptr<const Clock> m_clock;
    std::optional<qint64> m_selectedServiceId;
    bool m_busy = false;
    QComboBox* m_serviceCombo = nullptr;
    DateField* m_assignStart = nullptr;
    QLineEdit* m_price = nullptr;
    QLabel* m_priceError = nullptr;
    QLineEdit* m_reason = nullptr;
    QPushButton* m_assignButton = nullptr;
    QLabel* m_assignmentsEmpty = nullptr;
    QTabBar* m_assignmentsBar = nullptr;
    QWidget* m_assignmentsBodies = nullptr;
    QVBoxLayout* m_openTiles = nullptr;
    QLabel* m_noOpen = nullptr;
    QToolButton* m_endedToggle = nullptr;
    QWidget* m_endedSection = nullptr;
    QVBoxLayout* m_oneTimeTiles = nullptr;
    QLabel* m_noOneTime = nullptr;
    // The tiles shown in each part, by assignment.
    QHash<qint64, QWidget*> m_openTileById;
    QHash<qint64, QWidget*> m_endedTileById;
    QHash<qint64, QWidget*> m_oneTimeTileById;
};

} // namespace tallyra
