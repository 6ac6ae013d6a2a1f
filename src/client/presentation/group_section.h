#pragma once

#include "client/presentation/client_page_context.h"

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

// The candidates for principal of `child`: every other client without a parent link, by
// lower-cased name, filtered by the trimmed search (name ignoring case, or CUIT as "XX-XXXXXXXX-X").
QList<Client> linkCandidates(const QList<Client>& all, qint64 childId, const QString& search);

// Chooses the principal of an account and links it. Accepted after a successful link.
// Children: "linkSearch", "linkCandidate" radio buttons (property "clientId"), "linkEmpty",
// "linkError", "linkCancel", "linkConfirm".
class LinkParentDialog final : public QDialog {
    Q_OBJECT
public:
    LinkParentDialog(const Client& child, const ClientPageDeps& deps, QWidget* parent = nullptr);

    std::optional<qint64> linkedParentId() const { return m_linkedParentId; }

private:
    QCoro::Task<void> loadCandidates();
    QCoro::Task<void> link();
    void rebuildList();
    void updateButtons();

    Client m_child;
    ClientPageDeps m_deps;
    QList<Client> m_all;
    QString m_search;
    std::optional<qint64> m_selected;
    std::optional<qint64> m_linkedParentId;
    bool m_saving = false;
    QLineEdit* m_searchEdit = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

// The "Vínculo entre cuentas" card: the client's role in its account group and the link and
// unlink actions. Shows nothing while account groups are off.
// Children: "groupChip", "groupHeading", "childRow" (property "clientId") with "unlinkChild",
// "unlinkFromGroup", "linkAsSecondary", "groupError", "groupLoading".
class GroupSection final : public QWidget {
    Q_OBJECT
public:
    GroupSection(const Client& client, const ClientPageDeps& deps, std::function<void()> onChanged,
                 QWidget* parent = nullptr);

    // "Cuenta principal · 1 secundaria" / "Cuenta principal · N secundarias".
    static QString principalLabel(qsizetype secondaries);

private:
    void rebuild();
    QCoro::Task<void> loadChildBody(QPointer<QWidget> body);
    QCoro::Task<void> loadParentOrStandalone(QPointer<QWidget> body);
    void showStandalone(QWidget* body);
    void showParent(QWidget* body, const QList<Client>& children);
    void confirmUnlink(qint64 childId, qint64 relatedId, const QString& title, const QString& text);
    QCoro::Task<void> unlink(qint64 childId, qint64 relatedId);
    void openLinkDialog();

    Client m_client;
    ClientPageDeps m_deps;
    std::function<void()> m_onChanged;
    QWidget* m_content = nullptr;
};

} // namespace tallyra
