#pragma once

#include "client/presentation/client_page_context.h"

#include "shared/domain/spanish_text.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QHash>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

// The candidates for principal of `child`: every other client without a parent link, in the
// given order (the repository's Spanish order of names), filtered by the search (see
// LinkCandidatesModel).
QList<Client> linkCandidates(const QList<Client>& all, qint64 childId, const QString& search);

// The link dialog's candidates. Each one's search text is prepared once, so a keystroke only
// narrows the visible rows: the name matches ignoring case and accents, the CUIT with or
// without its dashes; surrounding blanks of the search do not count.
class LinkCandidatesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { clientIdRole = Qt::UserRole + 1, cuitTextRole, chosenRole };

    using QAbstractListModel::QAbstractListModel;

    void setCandidates(const QList<Client>& all, qint64 childId);
    void setSearch(const QString& search);
    void setChosenId(std::optional<qint64> id);
    // Candidates before the search narrows them.
    int candidateCount() const { return int(m_all.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Candidate {
        qint64 id;
        QString name;
        QString cuit; // display form, empty without one
        SearchText nameSearch;
        SearchText cuitSearch;
    };
    void narrow();

    QList<Candidate> m_all;
    QList<int> m_visible;
    QString m_search;
    std::optional<qint64> m_chosenId;
};

// A candidate as a radio item: the name, the CUIT under it when there is one.
class LinkCandidateDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Chooses the principal of an account and links it. Accepted after a successful link.
// Children: "linkSearch", "linkCandidates" (a list view over LinkCandidatesModel), "linkEmpty",
// "linkError", "linkCancel", "linkConfirm".
class LinkParentDialog final : public QDialog {
    Q_OBJECT
public:
    LinkParentDialog(const Client& child, const ClientPageDeps& deps, QWidget* parent = nullptr);

    std::optional<qint64> linkedParentId() const { return m_linkedParentId; }
    std::optional<qint64> chosenId() const { return m_selected; }
    LinkCandidatesModel* candidatesModel() const { return m_model; }
    // Chooses the candidate (as a click on its row does); ignored while saving.
    void choose(qint64 clientId);

private:
    QCoro::Task<void> loadCandidates();
    QCoro::Task<void> link();
    void applySearch();
    void updateButtons();

    Client m_child;
    ClientPageDeps m_deps;
    QString m_search;
    std::optional<qint64> m_selected;
    std::optional<qint64> m_linkedParentId;
    bool m_saving = false;
    QLineEdit* m_searchEdit = nullptr;
    LinkCandidatesModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

// The "Vínculo entre cuentas" card: the client's role in its account group and the link and
// unlink actions, from the group the page read. Shows nothing while account groups are off. Each
// later load changes the card in place: a secondary that stays keeps its row, a changed one shows
// the change; only a new role (linked, unlinked) lays the card out anew.
// Children: "groupCard" with "groupChip", "groupHeading", "childRow" (property "clientId") with
// "openChild" and "unlinkChild", "unlinkFromGroup", "linkAsSecondary", "groupError".
class GroupSection final : public QWidget {
    Q_OBJECT
public:
    GroupSection(const Client& client, const ClientGroupRead& group, const ClientPageDeps& deps,
                 std::function<void()> onChanged, QWidget* parent = nullptr);

    // "Cuenta principal · 1 secundaria" / "Cuenta principal · N secundarias".
    static QString principalLabel(qsizetype secondaries);

    // The client and its group as loaded again.
    void setGroup(const Client& client, const ClientGroupRead& group);

private:
    enum class Role { none, secondary, principal, standalone, unreadable };

    void showGroup();
    Role roleNow() const;
    // Lays out the body for `role`, in place of what it showed.
    void layOut(Role role);
    void fillSecondary();
    void fillPrincipal();
    QWidget* childRow(const Client& child);
    void fillChildRow(QWidget* row, const Client& child);
    void confirmUnlink(qint64 childId, const QString& title, const QString& text);
    QCoro::Task<void> unlink(qint64 childId);
    void openLinkDialog();

    Client m_client;
    ClientGroupRead m_group;
    ClientPageDeps m_deps;
    std::function<void()> m_onChanged;
    QWidget* m_card = nullptr;
    QWidget* m_body = nullptr;
    Role m_role = Role::none;
    // The parts of the role shown; none outside it.
    QPushButton* m_parentChip = nullptr;
    QLabel* m_principalChip = nullptr;
    QLabel* m_heading = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QHash<qint64, QWidget*> m_childRows;
    QLabel* m_error = nullptr;
};

} // namespace tallyra
