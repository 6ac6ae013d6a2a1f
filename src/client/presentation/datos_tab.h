#pragma once

#include "client/presentation/client_page_context.h"

#include <QWidget>

class QGridLayout;

namespace tallyra {

class ElidedTextLabel;

// The client page's "Datos" tab: the client's card (name, CUIT · categoría · subcategoría, status
// and kind, consent, status actions and "Editar", contact rows), then the tax-agency card, the
// account-group card and the collapsible change history.
// Children: "clientName", "clientSubtitle", "statusChip", "tipoChip", "suspendButton", "bajaButton",
// "reactivateButton", "editClientButton", value labels "phoneValue", "emailValue", "addressValue",
// "notesValue" (and "cuitUnreadable", "phoneUnreadable", "emailUnreadable" under a stored value that no
// longer parses), "historyToggle", "historyBody".
class DatosTab final : public QWidget {
    Q_OBJECT
public:
    DatosTab(const ClientTabContext& context, ClientPageDeps deps, QWidget* parent = nullptr);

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
    QWidget* buildCard();
    QWidget* buildHistory();
    void addValueRow(QGridLayout* grid, int row, const QString& label, const QString& value, const QString& objectName,
                     const std::optional<QString>& unreadable, const QString& unreadableName, bool oneLine = false);
    QCoro::Task<void> loadNames();
    void updateSubtitle();
    QCoro::Task<void> writeStatus(ClientStatus status, bool unlinkSecondaries);

    ClientPageDeps m_deps;
    Client m_client;
    QList<Service> m_services;
    std::function<void()> m_onChanged;
    ElidedTextLabel* m_subtitle = nullptr;
    std::optional<QString> m_categoriaName;
    std::optional<QString> m_subcategoriaName;
};

} // namespace tallyra
