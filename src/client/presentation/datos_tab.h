#pragma once

#include "client/presentation/client_page_context.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace tallyra {

class ElidedTextLabel;
class GroupSection;
class Pill;
class WhatsAppConsentBadge;

// The client page's "Datos" tab: the client's card (name, CUIT · categoría · subcategoría, status
// and kind, consent, status actions and "Editar", contact rows), then the tax-agency card, the
// account-group card and the collapsible change history.
// Children: "clientName", "clientSubtitle", "statusChip", "tipoChip", "suspendButton", "bajaButton",
// "reactivateButton", "editClientButton", value labels "phoneValue", "emailValue", "addressValue",
// "notesValue" (and "cuitUnreadable", "phoneUnreadable", "emailUnreadable" under a stored value that no
// longer parses), "historyToggle", "historyBody". New data of the same client changes the texts
// in place; the open history and the cards' own state stay.
class DatosTab final : public QWidget, public ClientPageTab {
    Q_OBJECT
public:
    DatosTab(const ClientTabContext& context, ClientPageDeps deps, QWidget* parent = nullptr);

    void setPageData(const ClientPageData& data) override;

    // "sin CUIT" or the CUIT, the categoría's name (or "#" and its id) and, when shown, the
    // subcategoría's name, joined by " · ".
    QString subtitle() const;

    // What the status buttons run: the client's values with the new status; a baja first asks
    // (and unlinks the secondary accounts it names). Failures show an error snack bar.
    QCoro::Task<void> setStatus(ClientStatus status);
    QCoro::Task<void> giveBaja();
    // Opens the edit dialog; a save reloads the page.
    void openEditDialog();

private:
    // A value of the card: its text ("-" when empty) and the error under it.
    struct ValueRow {
        QLabel* shown = nullptr;
        QLabel* error = nullptr;
    };

    QWidget* buildCard();
    QWidget* buildHistory();
    ValueRow addValueRow(QGridLayout* grid, int row, const QString& label, const QString& objectName,
                         const QString& unreadableName, bool oneLine = false);
    // The client's values in the card's labels.
    void showClient();
    QCoro::Task<void> loadNames();
    void updateSubtitle();
    QCoro::Task<void> writeStatus(ClientStatus status, bool unlinkSecondaries);

    ClientPageDeps m_deps;
    Client m_client;
    QList<Service> m_services;
    std::function<void()> m_onChanged;
    ElidedTextLabel* m_name = nullptr;
    ElidedTextLabel* m_subtitle = nullptr;
    QLabel* m_cuitUnreadable = nullptr;
    Pill* m_status = nullptr;
    Pill* m_tipo = nullptr;
    WhatsAppConsentBadge* m_consent = nullptr;
    QPushButton* m_suspend = nullptr;
    QPushButton* m_baja = nullptr;
    QPushButton* m_reactivate = nullptr;
    ValueRow m_phone;
    ValueRow m_email;
    ValueRow m_address;
    ValueRow m_notes;
    GroupSection* m_group = nullptr;
    // Names read for a load; an older read that ends later is dropped.
    quint64 m_namesRead = 0;
    std::optional<QString> m_categoriaName;
    std::optional<QString> m_subcategoriaName;
};

} // namespace tallyra
