/*
 * Shows how a client account is tied to others and lets the user link it to a principal account or
 * unlink it. The section derives one role from the client and the group read, rebuilds its widgets
 * when that role changes and otherwise refills them in place. Linking goes through a dialog that
 * loads the accounts once, narrows them by search in a list model and draws each with a delegate.
 * Both writes run as coroutines; a successful one calls the section's change callback, and new
 * data comes back in through setGroup. While the feature switch is off the section has no card and
 * stays hidden.
 */
#include "client/presentation/group_section.h"

#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/domain/errors.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/components/button_content.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/domain/number_text.h"

#include <QApplication>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// A missing notifier and a switch whose value is not known yet both count as off, so the section
// stays hidden until the value is known to be true.
bool groupsOn(const ClientPageDeps& deps)
{
    return deps.groupsSwitch && deps.groupsSwitch->value().value_or(false);
}

// The outlined capsule of a role (Part of the card): its colour at 60 % as the edge, a 16-point
// icon before the text in the colour.
void styleRoleChip(QWidget* chip, Glyph icon, const QColor& colour)
{
    // The style sheet selects by the object name "groupChip", so callers give the chip that name
    // before styling it. The radius of 13 is half the fixed height of 26, which makes the ends
    // round. The two-argument arg() fills %1 and %2 together and the last one fills %3, the left
    // padding.
    QColor edge = colour;
    edge.setAlphaF(0.6f);
    chip->setStyleSheet(QStringLiteral("#groupChip { border: 1px solid %1; border-radius: 13px; color: %2;"
                                       " background: transparent; padding: 3px 12px 3px %3px; }")
                            .arg(cssColor(edge), cssColor(colour))
                            .arg(qobject_cast<QPushButton*>(chip) ? 10 : 32));
    chip->setFixedHeight(26);
    // A push button draws its own icon, so 10 points of left padding are enough. Other widgets get
    // a separate icon label on top: it starts at 11 and is 16 wide, so it ends at 27 and the
    // padding of 32 leaves 5 before the text. Its top of 5 centres 16 in a height of 26.
    if (auto* button = qobject_cast<QPushButton*>(chip)) {
        button->setIcon(glyphIcon(icon, colour));
        button->setIconSize(QSize(16, 16));
        button->setCursor(Qt::PointingHandCursor);
        return;
    }
    auto* mark = new GlyphLabel(icon, 16, colour, chip);
    mark->setObjectName(QStringLiteral("groupChipIcon"));
    mark->setGeometry(11, 5, 16, 16);
}

QLabel* muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextTone(label, TextTone::muted);
    label->setWordWrap(true);
    return label;
}

QPushButton* dialogButton(const QString& text, const QString& name, ButtonVariant variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    setButtonVariant(button, variant);
    return button;
}

} // namespace

// Applies the same two exclusions as LinkCandidatesModel::setCandidates, the account itself and
// accounts that already have a parent, so a change to the rule belongs in both places. The search
// is tried on the name and, where there is one, on the CUIT in its text form.
QList<Client> linkCandidates(const QList<Client>& all, qint64 childId, const QString& search)
{
    const SearchNeedle needle(search);
    QList<Client> result;
    for (const Client& c : all) {
        if (c.id() == childId || c.parentId())
            continue;
        if (needle.matches(c.businessName()) || (c.cuit() && needle.matches(c.cuit()->toString())))
            result.append(c);
    }
    return result;
}

// --- LinkCandidatesModel --------------------------------------------------------------------

void LinkCandidatesModel::setCandidates(const QList<Client>& all, qint64 childId)
{
    // The reset opens before m_all changes because m_visible holds positions in m_all, which mean
    // nothing once the list is replaced. Both are consistent again when the reset ends.
    beginResetModel();
    m_all.clear();
    m_all.reserve(all.size());
    for (const Client& c : all) {
        // A secondary account cannot be a principal.
        if (c.id() == childId || c.parentId())
            continue;
        // An empty string stands for an account without CUIT from here on. The search forms are
        // prepared once per account, so typing does not prepare them again for each key.
        const QString cuit = c.cuit() ? c.cuit()->toString() : QString();
        m_all.append(Candidate{c.id(), c.businessName(), cuit, prepareSearchText(c.businessName()),
                               prepareSearchText(cuit)});
    }
    // Uses the current m_search, so a text typed while the accounts were still loading already
    // applies to the new list.
    narrow();
    endResetModel();
}

// An unchanged text returns before the reset, since a reset makes the view drop its current row
// and selection. LinkParentDialog::applySearch relies on this when it runs again with the same
// text.
void LinkCandidatesModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    beginResetModel();
    m_search = search;
    narrow();
    endResetModel();
}

// Rebuilds the row-to-account mapping: with four accounts and matches at positions 1 and 3,
// m_visible is [1, 3] and row 1 shows m_all[3]. It emits nothing itself, so it has to be called
// between beginResetModel and endResetModel.
void LinkCandidatesModel::narrow()
{
    m_visible.clear();
    const SearchNeedle needle(m_search);
    if (needle.isEmpty()) {
        m_visible.reserve(m_all.size());
        for (int i = 0; i < m_all.size(); ++i)
            m_visible.append(i);
        return;
    }
    for (int i = 0; i < m_all.size(); ++i) {
        const Candidate& c = m_all.at(i);
        // An account without CUIT can be found by its name alone; its empty CUIT text is not
        // offered to the needle.
        if (needle.matches(c.nameSearch) || (!c.cuit.isEmpty() && needle.matches(c.cuitSearch)))
            m_visible.append(i);
    }
}

// Reports the whole visible range as changed, because both the row that loses the mark and the row
// that gains it need repainting. The id is kept apart from the rows, so it survives a search that
// hides the chosen account and the mark returns with it. With no visible rows there is no valid
// range to report.
void LinkCandidatesModel::setChosenId(std::optional<qint64> id)
{
    if (id == m_chosenId)
        return;
    m_chosenId = id;
    if (!m_visible.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_visible.size()) - 1), {chosenRole});
}

// The list is flat: a valid parent is a row, and rows have no children.
int LinkCandidatesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant LinkCandidatesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_visible.size())
        return {};
    // Two steps: the row gives a position in m_all, and that position gives the account.
    const Candidate& c = m_all.at(m_visible.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return c.name;
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return c.cuit.isEmpty() ? c.name : c.name + QStringLiteral(" · ") + c.cuit;
    case clientIdRole:
        return c.id;
    case cuitTextRole:
        return c.cuit;
    case chosenRole:
        // An empty optional is unequal to every id, so no row is marked before the first choice.
        return m_chosenId == c.id;
    default:
        return {};
    }
}

// --- LinkCandidateDelegate ------------------------------------------------------------------

void LinkCandidateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The style draws the item's background, hover and selection from this copy. Its text is
    // cleared first, otherwise the style would draw the name beneath the two lines painted below.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const Theme& theme = Theme::current();
    const bool enabled = option.state & QStyle::State_Enabled;
    const QRect rect = option.rect.adjusted(8, 0, -8, 0);
    QStyleOptionButton radio;
    if (widget)
        radio.initFrom(widget);
    // The radio mark is painted, not a real widget, so it takes no clicks; the view's clicked and
    // activated signals do the choosing. Its state comes from chosenRole and not from the view's
    // selection, which can differ.
    const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &radio, widget);
    radio.rect = QRect(rect.left(), rect.center().y() - indicator / 2, indicator, indicator);
    radio.state = (enabled ? QStyle::State_Enabled : QStyle::State_None)
                  | (index.data(LinkCandidatesModel::chosenRole).toBool() ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);

    painter->save();
    const QRect text = rect.adjusted(indicator + 12, 0, 0, 0);
    const QFont nameFont = theme.font(TextRole::bodyMedium);
    const QFont cuitFont = theme.font(TextRole::bodySmall);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics cuitMetrics(cuitFont);
    const QString cuit = index.data(LinkCandidatesModel::cuitTextRole).toString();
    // Centres the text block as a whole. With a name line of 20, a CUIT line of 16 and a row of
    // 50, the total is 38 and the block starts 6 below the top; without CUIT the total is 20 and
    // the name starts at 15.
    const int total = nameMetrics.height() + (cuit.isEmpty() ? 0 : 2 + cuitMetrics.height());
    const int top = text.top() + (text.height() - total) / 2;
    painter->setFont(nameFont);
    painter->setPen(enabled ? theme.scheme().onSurface : theme.tokens().textMuted);
    painter->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    if (!cuit.isEmpty()) {
        painter->setFont(cuitFont);
        painter->setPen(theme.tokens().textMuted);
        painter->drawText(QRect(text.left(), top + nameMetrics.height() + 2, text.width(), cuitMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, cuit);
    }
    painter->restore();
}

QSize LinkCandidateDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // One height for every row (the view uses uniform sizes): room for the CUIT line.
    const Theme& theme = Theme::current();
    // The extra 14 is the gap of 2 between the lines that paint uses plus 12 of air, 6 above and 6
    // below. Line heights of 20 and 16 give a row of 50. A change to the gap in paint has to be
    // matched here.
    const int height = QFontMetrics(theme.font(TextRole::bodyMedium)).height()
                       + QFontMetrics(theme.font(TextRole::bodySmall)).height() + 14;
    return {240, height};
}

// --- LinkParentDialog -----------------------------------------------------------------------

LinkParentDialog::LinkParentDialog(const Client& child, const ClientPageDeps& deps, QWidget* parent)
    : QDialog(parent), m_child(child), m_deps(deps)
{
    setObjectName(QStringLiteral("linkParentDialog"));
    setWindowTitle(QStringLiteral("Vincular como cuenta secundaria"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Vincular como cuenta secundaria"), this);
    setTextRole(title, TextRole::titleMedium);
    layout->addWidget(title);
    layout->addWidget(muted(QStringLiteral("Elegí la cuenta principal a la que esta cuenta quedará vinculada como secundaria."), this));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("linkSearch"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Buscar por nombre o CUIT"));
    m_searchEdit->setClearButtonEnabled(true);
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_search = text;
        applySearch();
    });
    layout->addWidget(m_searchEdit);
    m_model = new LinkCandidatesModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("linkCandidates"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LinkCandidateDelegate(m_list));
    // Every row the same height: the view never measures thousands of rows.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMinimumHeight(220);
    m_list->setFrameShape(QFrame::NoFrame);
    // Both signals lead here, so mouse and keyboard can choose. Where one click raises both, the
    // second call repeats the same id and setChosenId returns early.
    auto chooseAt = [this](const QModelIndex& index) {
        if (index.isValid())
            choose(index.data(LinkCandidatesModel::clientIdRole).toLongLong());
    };
    connect(m_list, &QListView::clicked, this, chooseAt);
    connect(m_list, &QListView::activated, this, chooseAt);
    layout->addWidget(m_list, 1);
    // Takes the list's place when there are no rows. It has the same minimum height of 220 and the
    // same stretch, so swapping the two does not make the dialog shrink.
    m_empty = muted(QString(), this);
    m_empty->setObjectName(QStringLiteral("linkEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(220);
    m_empty->hide();
    layout->addWidget(m_empty, 1);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("linkError"));
    m_error->setWordWrap(true);
    setTextTone(m_error, TextTone::error);
    m_error->hide();
    layout->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = dialogButton(QStringLiteral("Cancelar"), QStringLiteral("linkCancel"), ButtonVariant::text, this);
    m_confirm = dialogButton(QStringLiteral("Vincular"), QStringLiteral("linkConfirm"), ButtonVariant::filled, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] { fireAndForget(link()); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    m_confirm->setDefault(true);
    keepEnterForDefaultButton(this);
    m_searchEdit->setFocus();
    // Runs once on the still empty model so that the buttons and the list start in a consistent
    // state; loadCandidates runs it again when the accounts arrive.
    applySearch();
    fireAndForget(loadCandidates());
}

// The dialog can be closed and deleted while the read is pending, hence the guarded pointer, which
// is checked before any member is touched after the wait.
QCoro::Task<void> LinkParentDialog::loadCandidates()
{
    QPointer<LinkParentDialog> self = this;
    auto clients = m_deps.clients;
    auto task = clients->listClients();
    // A failed read offers no candidates.
    auto reading = runScreenRead(QStringLiteral("LinkParentDialog.loadCandidates"), std::move(task));
    const ScreenRead<QList<Client>> all = co_await std::move(reading);
    if (!self)
        co_return;
    // The child's own id is passed so the account is not offered as its own principal.
    m_model->setCandidates(all.value.value_or(QList<Client>()), m_child.id());
    applySearch();
}

// Must run after the search text or the accounts change, as it decides between list and message.
// No rows with candidates present means the search matched nothing; no rows without candidates
// means there is nothing to link to, whatever was typed.
void LinkParentDialog::applySearch()
{
    m_model->setSearch(m_search);
    const bool empty = m_model->rowCount() == 0;
    if (empty)
        m_empty->setText(m_model->candidateCount() > 0
                             ? QStringLiteral("Sin resultados para \"") + m_search + QStringLiteral("\".")
                             : QStringLiteral("No hay cuentas disponibles para vincular."));
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    updateButtons();
}

// Ignored during a save, so the marked account stays the one that was sent. A new choice also
// clears the error of an earlier attempt. The choice itself outlives later searches, even when its
// row is filtered out.
void LinkParentDialog::choose(qint64 clientId)
{
    if (m_saving)
        return;
    m_selected = clientId;
    m_model->setChosenId(clientId);
    m_error->hide();
    updateButtons();
}

// Derives the state of the controls from m_selected and m_saving alone, so it has to be called
// after either one changes.
void LinkParentDialog::updateButtons()
{
    m_confirm->setEnabled(m_selected.has_value() && !m_saving);
    m_confirm->setText(m_saving ? QStringLiteral("…") : QStringLiteral("Vincular"));
    m_cancel->setEnabled(!m_saving);
    m_list->setEnabled(!m_saving);
}

QCoro::Task<void> LinkParentDialog::link()
{
    // Covers a second trigger while a save is running as well as a confirm without a choice.
    if (!m_selected || m_saving)
        co_return;
    const qint64 parentId = *m_selected;
    ScreenWrite write;
    write.context = QStringLiteral("LinkParentDialog.link");
    write.errorText = QStringLiteral("No se pudo vincular. Intentá de nuevo.");
    // The exception arrives as a pointer, and rethrowing it is the way to tell its type. A
    // ClientGroupException brings its own message for the user; for others the empty string
    // selects errorText.
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        try {
            std::rethrow_exception(failure);
        } catch (const ClientGroupException& e) {
            return e.message();
        } catch (...) {
            return QString(); // the general text
        }
    };
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.onBusy = [this](bool saving) {
        m_saving = saving;
        updateButtons();
    };
    auto groups = m_deps.groups;
    auto task = groups->linkAsChild(m_child.id(), parentId);
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    // After a failure the dialog stays open with its choice, so the user can try again.
    if (!co_await std::move(run))
        co_return;
    // Set before accept(), because slots connected to accepted run inside that call and may
    // already want the id.
    m_linkedParentId = parentId;
    accept();
}

// --- GroupSection ---------------------------------------------------------------------------

QString GroupSection::principalLabel(qsizetype secondaries)
{
    // Just the count of one takes the singular; 3 gives "Cuenta principal · 3 secundarias", and
    // zero would also take the plural.
    if (secondaries == 1)
        return QStringLiteral("Cuenta principal · 1 secundaria");
    return QStringLiteral("Cuenta principal · %1 secundarias").arg(formatCount(secondaries));
}

GroupSection::GroupSection(const Client& client, const ClientGroupRead& group, const ClientPageDeps& deps,
                           std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), m_client(client), m_group(group), m_deps(deps), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("groupSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A change of the switch lays the section out anew. Without a notifier there is nothing to
    // listen to and groupsOn keeps the section hidden.
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, &GroupSection::showGroup);
    showGroup();
}

// Both values are replaced before the section is shown again, since roleNow combines them and a
// mix of old and new could give the wrong role.
void GroupSection::setGroup(const Client& client, const ClientGroupRead& group)
{
    m_client = client;
    m_group = group;
    showGroup();
}

// The order matters. The parent id comes with the client itself, so a secondary account is
// recognised even when the group read failed. The failure is tested before the children, because
// an empty list from a failed read would otherwise pass for a standalone account and offer the
// link button.
GroupSection::Role GroupSection::roleNow() const
{
    if (m_client.parentId())
        return Role::secondary;
    if (m_group.failure)
        return Role::unreadable;
    return m_group.children.isEmpty() ? Role::standalone : Role::principal;
}

void GroupSection::showGroup()
{
    if (!groupsOn(m_deps)) {
        // The card that goes may hold the button whose click led here.
        retireWidget(m_card);
        // Role::none differs from whatever roleNow returns, so switching the feature on again
        // forces layOut, which also resets the pointers to widgets of the retired card.
        m_card = nullptr;
        m_body = nullptr;
        m_role = Role::none;
        hide();
        return;
    }
    show();
    if (!m_card) {
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("groupCard"));
        setCard(card);
        auto* layout = new QVBoxLayout(card);
        auto* title = new QLabel(QStringLiteral("Vínculo entre cuentas"), card);
        setTextRole(title, TextRole::titleMedium);
        layout->addWidget(title);
        this->layout()->addWidget(card);
        m_card = card;
    }
    const Role role = roleNow();
    // Widgets are rebuilt for a new role and otherwise kept. Going from two to three secondaries
    // leaves the role at principal, so fillPrincipal merely updates the rows and keyboard focus is
    // not lost.
    if (role != m_role)
        layOut(role);
    if (role == Role::secondary)
        fillSecondary();
    else if (role == Role::principal)
        fillPrincipal();
    else if (role == Role::unreadable)
        m_error->setText(QStringLiteral("No se pudo cargar el grupo: ") + userErrorText(m_group.failure));
}

void GroupSection::layOut(Role role)
{
    // Everything a role shows is a child of m_body, the secondary rows included, so retiring the
    // body takes care of them all. The pointers and the row map are therefore just cleared,
    // without retiring each row.
    retireWidget(m_body);
    m_parentChip = nullptr;
    m_principalChip = nullptr;
    m_heading = nullptr;
    m_rows = nullptr;
    m_childRows.clear();
    m_error = nullptr;
    m_role = role;
    m_body = new QWidget(m_card);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_card->layout()->addWidget(m_body);
    switch (role) {
    case Role::secondary: {
        m_parentChip = new QPushButton(m_body);
        m_parentChip->setObjectName(QStringLiteral("groupChip"));
        styleRoleChip(m_parentChip, Glyph::subdirectoryArrowRight, Theme::current().scheme().secondary);
        // Reads the parent at the time of the click. The chip survives a setGroup that keeps the
        // role, so a captured id could lead to an earlier principal.
        connect(m_parentChip, &QPushButton::clicked, this, [this] {
            if (m_group.parent && m_deps.navigate)
                m_deps.navigate(QStringLiteral("/clients/%1").arg(m_group.parent->id()));
        });
        body->addWidget(m_parentChip, 0, Qt::AlignLeft);
        auto* unlink = dialogButton(QStringLiteral("Desvincular del grupo"), QStringLiteral("unlinkFromGroup"),
                                    ButtonVariant::text, m_body);
        connect(unlink, &QPushButton::clicked, this, [this] {
            confirmUnlink(m_client.id(), QStringLiteral("Desvincular del grupo"),
                          QStringLiteral("Esta cuenta dejará de ser secundaria. Los datos quedan intactos."));
        });
        body->addWidget(unlink);
        break;
    }
    case Role::principal: {
        // A label and not a button: the account is itself the principal, so there is nowhere to
        // navigate to.
        m_principalChip = new QLabel(m_body);
        m_principalChip->setObjectName(QStringLiteral("groupChip"));
        styleRoleChip(m_principalChip, Glyph::group, Theme::current().scheme().primary);
        body->addWidget(m_principalChip, 0, Qt::AlignLeft);
        m_heading = muted(QString(), m_body);
        m_heading->setObjectName(QStringLiteral("groupHeading"));
        body->addWidget(m_heading);
        m_rows = new QVBoxLayout;
        m_rows->setContentsMargins(0, 0, 0, 0);
        body->addLayout(m_rows);
        break;
    }
    case Role::standalone: {
        body->addWidget(muted(QStringLiteral("Esta cuenta no está vinculada a ninguna otra. Si pertenece a un grupo, "
                                             "podés marcarla como secundaria de otra cuenta."),
                              m_body));
        auto* button = dialogButton(QStringLiteral("Vincular como cuenta secundaria"),
                                    QStringLiteral("linkAsSecondary"), ButtonVariant::outlined, m_body);
        connect(button, &QPushButton::clicked, this, &GroupSection::openLinkDialog);
        body->addWidget(button);
        break;
    }
    case Role::unreadable:
        m_error = new QLabel(m_body);
        m_error->setObjectName(QStringLiteral("groupError"));
        setTextTone(m_error, TextTone::error);
        m_error->setWordWrap(true);
        body->addWidget(m_error);
        break;
    case Role::none:
        break;
    }
}

void GroupSection::fillSecondary()
{
    // The chip shows nothing when its principal could not be read.
    m_parentChip->setVisible(m_group.parent.has_value());
    if (m_group.parent)
        m_parentChip->setText(QStringLiteral("Cuenta secundaria de ") + m_group.parent->businessName());
}

void GroupSection::fillPrincipal()
{
    const QList<Client>& children = m_group.children;
    m_principalChip->setText(principalLabel(children.size()));
    m_heading->setText(children.size() == 1 ? QStringLiteral("Cuenta secundaria vinculada:")
                                            : QStringLiteral("Cuentas secundarias vinculadas:"));
    // A secondary that stays keeps its row (and the keyboard on it); the rows follow the read's order.
    QHash<qint64, QWidget*> kept;
    for (const Client& child : children) {
        // Taking each row out of the old map leaves behind the rows whose account is gone. With
        // rows A, B, C and a read of C, A, D, the rows C and A are reused, D is created and B is
        // retired.
        QWidget* row = m_childRows.take(child.id());
        if (row)
            fillChildRow(row, child);
        else
            row = childRow(child);
        kept.insert(child.id(), row);
    }
    for (QWidget* gone : std::as_const(m_childRows))
        retireWidget(gone);
    m_childRows = std::move(kept);
    // After step i the positions 0 to i are right. From A, C with the order C, A, D, step 0 moves
    // C to the front, step 1 finds A in place and step 2 inserts D, whose index was -1 because a
    // new row is not in the layout yet.
    for (int i = 0; i < children.size(); ++i) {
        QWidget* row = m_childRows.value(children.at(i).id());
        if (m_rows->indexOf(row) != i) {
            m_rows->removeWidget(row);
            m_rows->insertWidget(i, row);
        }
    }
}

QWidget* GroupSection::childRow(const Client& child)
{
    // The row is a child of m_body, so it goes away with the body when the role changes.
    auto* row = new QFrame(m_body);
    row->setObjectName(QStringLiteral("childRow"));
    row->setProperty("clientId", child.id());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The name over its CUIT, left-aligned; the button is as tall as the two lines need.
    auto* open = new QPushButton(row);
    open->setObjectName(QStringLiteral("openChild"));
    setButtonVariant(open, ButtonVariant::text);
    open->setCursor(Qt::PointingHandCursor);
    auto* openLayout = new QHBoxLayout(open);
    openLayout->setContentsMargins(8, 6, 8, 6);
    openLayout->setSpacing(10);
    auto* person = new GlyphLabel(Glyph::person, 18, Theme::current().tokens().textMuted, open);
    // The icon and both texts lie on top of the button. They let mouse events through, otherwise a
    // click on them would not reach it.
    person->setAttribute(Qt::WA_TransparentForMouseEvents);
    openLayout->addWidget(person, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new ElidedTextLabel(QString(), open);
    name->setObjectName(QStringLiteral("childName"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    auto* cuit = new QLabel(open);
    cuit->setObjectName(QStringLiteral("childCuit"));
    setTextRole(cuit, TextRole::bodySmall);
    setTextTone(cuit, TextTone::muted);
    cuit->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(cuit);
    openLayout->addLayout(texts, 1);
    // The id can be captured by value because a row belongs to one account for its whole life;
    // fillPrincipal reuses it for the same id alone.
    const qint64 id = child.id();
    connect(open, &QPushButton::clicked, this, [this, id] {
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/clients/%1").arg(id));
    });
    rowLayout->addWidget(open, 1);
    auto* unlink = new QToolButton(row);
    unlink->setObjectName(QStringLiteral("unlinkChild"));
    unlink->setToolTip(QStringLiteral("Desvincular"));
    unlink->setAccessibleName(QStringLiteral("Desvincular"));
    unlink->setIcon(glyphIcon(Glyph::linkOff, orElse(Theme::current().scheme().onSurfaceVariant,
                                                     Theme::current().scheme().onSurface)));
    unlink->setAutoRaise(true);
    // The name is read from the label on the click, since fillChildRow may have changed it after
    // the row was built. fullText gives the whole name even when the label shows it shortened.
    connect(unlink, &QToolButton::clicked, this, [this, id, name] {
        confirmUnlink(id, QStringLiteral("Desvincular cuenta"),
                      QStringLiteral("¿Quitar a \"") + name->fullText()
                          + QStringLiteral("\" del grupo? La cuenta queda independiente, sin perder datos."));
    });
    rowLayout->addWidget(unlink);
    // New and reused rows get their texts from the same method, so the labels above are created
    // empty.
    fillChildRow(row, child);
    return row;
}

// Finds the parts by the object names that childRow gives them and uses the results without a null
// check, so a renamed part has to be renamed in both methods.
void GroupSection::fillChildRow(QWidget* row, const Client& child)
{
    auto* open = row->findChild<QPushButton*>(QStringLiteral("openChild"));
    open->setAccessibleName(child.businessName());
    row->findChild<ElidedTextLabel*>(QStringLiteral("childName"))->setFullText(child.businessName());
    auto* cuit = row->findChild<QLabel*>(QStringLiteral("childCuit"));
    cuit->setText(child.cuit() ? child.cuit()->toString() : QString());
    cuit->setVisible(child.cuit().has_value());
    // Comes last because the height the button needs depends on the texts and on whether the CUIT
    // line is shown.
    fitButtonToContent(open);
}

// Returns as soon as the dialog is open; the answer arrives later through the accepted signal.
// Used both for this account leaving its group and for removing one of its secondaries, so the
// caller supplies the id and the wording.
void GroupSection::confirmUnlink(qint64 childId, const QString& title, const QString& text)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("unlinkDialog"));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    setTextRole(heading, TextRole::titleMedium);
    layout->addWidget(heading);
    auto* message = new QLabel(text, dialog);
    message->setObjectName(QStringLiteral("unlinkText"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = dialogButton(QStringLiteral("Cancelar"), QStringLiteral("unlinkCancel"), ButtonVariant::text, dialog);
    auto* confirm =
        dialogButton(QStringLiteral("Desvincular"), QStringLiteral("unlinkConfirm"), ButtonVariant::filled, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Disabled before accepting, so a second quick click cannot confirm again.
    connect(confirm, &QPushButton::clicked, dialog, [dialog, confirm] {
        confirm->setEnabled(false);
        dialog->accept();
    });
    // The id is captured by value, as the parameter is gone by the time the user answers. With the
    // section as context, the connection ends when the section is destroyed.
    connect(dialog, &QDialog::accepted, this,
            [this, childId] { fireAndForget(unlink(childId)); });
    // A question: Enter answers neither way.
    keepEnterForDefaultButton(dialog);
    dialog->open();
}

QCoro::Task<void> GroupSection::unlink(qint64 childId)
{
    // Two separate guards: the section may be deleted during the write, and the card may also be
    // retired on its own when the feature is switched off meanwhile.
    QPointer<GroupSection> self = this;
    QPointer<QWidget> content = m_card;
    ScreenWrite write;
    write.context = QStringLiteral("GroupSection.unlink");
    write.errorText = QStringLiteral("No se pudo desvincular la cuenta.");
    write.display = WriteErrorDisplay::snackBar;
    // Disabling the card blocks its buttons for the length of the write, so no second unlink can
    // start from it.
    write.onBusy = [content](bool busy) {
        if (content)
            content->setEnabled(!busy);
    };
    auto task = m_deps.groups->unlinkFromParent(childId);
    QCoro::Task<bool> run = runScreenWrite(this, std::move(write), std::move(task));
    const bool ok = co_await std::move(run);
    // A failed write leaves the section as it was. The guard has to be tested before m_onChanged,
    // which is a member.
    if (!ok || !self)
        co_return;
    // The unlinked account is not removed here; the section keeps showing its present group until
    // setGroup brings a new one.
    if (m_onChanged)
        m_onChanged();
}

void GroupSection::openLinkDialog()
{
    auto* dialog = new LinkParentDialog(m_client, m_deps, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog accepts itself after a successful link, and Cancelar rejects it, so the callback
    // does not run for a cancelled or failed attempt.
    connect(dialog, &QDialog::accepted, this, [this] {
        if (m_onChanged)
            m_onChanged();
    });
    dialog->open();
}

} // namespace tallyra
