/*
 * Shows one client's credentials, or a gate page with a button while the vault is not set up or is
 * locked. follow() runs on every vault state change: it swaps the visible page, empties the list
 * when the vault is not unlocked and starts a fresh read when it is. reload() numbers each read,
 * so load() can drop a result that a newer read or a lock has overtaken. Clicks start coroutines
 * that hold the tab through a QPointer and test it again after waiting, since the tab may be
 * destroyed while a dialog or a service call is pending.
 */
#include "vault/presentation/credentials_tab.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/feedback/window_closing.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/credential_service.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/presentation/credential_dialogs.h"
#include "vault/presentation/secret_clipboard.h"
#include "vault/presentation/vault_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Compared with the vault's failed attempts in unlockGate(): after 2 failures a newly built prompt
// has no reset button, after 3 it has one.
constexpr int kForgotAfterAttempts = 3;
// Custom roles start above Qt::UserRole so they cannot collide with Qt's own. showList() writes
// these three and the delegate reads them, so both sides must change together.
constexpr int kSystemRole = Qt::UserRole + 1;
constexpr int kLabelRole = Qt::UserRole + 2;
constexpr int kUnreadableRole = Qt::UserRole + 3;

const QString kUnreadableText = QStringLiteral("Ilegible: datos dañados");

// A row: the system (600) and its label in small secondary text, eight bullets below whatever
// the password's length, a chevron at the end, a hairline under it.
class CredentialRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The index is ignored on purpose: the list uses uniform item sizes, so one row's height
    // stands for all. A height that depended on the row's data would need that setting removed.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Two text lines plus 28 pixels: with a font height of 16 a row is 60 high, and the 10
        // pixel insets in paint() leave 40 for the two lines and the gap between them.
        const QFontMetrics metrics(option.font);
        // The width is the view's: rows never scroll sideways, long texts are elided.
        return {0, metrics.height() * 2 + 28};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ColorScheme& scheme = Theme::current().scheme();
        // The painter is shared with the rows painted after this one, so the font and pen set
        // below have to be undone by the restore() at the end.
        painter->save();
        const QRect area = option.rect;
        // Only hover and keyboard focus are filled. The base class is not called, so a row that is
        // merely selected looks like any other.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
            painter->fillRect(area, scheme.surfaceContainerHigh);
        // The 48 pixels on the right keep text off the chevron. In a row from x 0 to 299 the text
        // ends at 251 and the 20 pixel chevron covers 263 to 282.
        const QRect inner = area.adjusted(16, 10, -48, -10);
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        const QFontMetrics titleMetrics(titleFont);
        const QString system = index.data(kSystemRole).toString();
        const QString label = index.data(kLabelRole).toString();
        // Measured with the demi-bold metrics because that is the font it is drawn in. The elided
        // text, not the full name, also decides where the label starts.
        QString shownSystem = titleMetrics.elidedText(system, Qt::ElideRight, inner.width());
        painter->setFont(titleFont);
        painter->setPen(scheme.onSurface);
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, shownSystem);
        if (!label.isEmpty()) {
            // The label follows the system after a gap of 8. With 200 pixels available and a name
            // 120 wide, it starts at 128 and may take 72. A name of 198 gives 206, past the end,
            // which is why the width for eliding is clamped to 0.
            const int used = titleMetrics.horizontalAdvance(shownSystem) + 8;
            QFont small = option.font;
            small.setPointSizeF(option.font.pointSizeF() * 0.85);
            const QFontMetrics smallMetrics(small);
            const QString text =
                smallMetrics.elidedText(QStringLiteral("(") + label + QStringLiteral(")"), Qt::ElideRight,
                                        std::max(0, inner.width() - used));
            painter->setFont(small);
            painter->setPen(scheme.onSurfaceVariant);
            painter->drawText(QRect(inner.left() + used, inner.top(), inner.width() - used, titleMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        // Anchored to the bottom of the inner area rather than below the title, so any spare
        // height falls between the two lines.
        const QRect secondLine(inner.left(), inner.bottom() - titleMetrics.height(), inner.width(),
                               titleMetrics.height());
        // A damaged credential shows the error text in place of the bullets, so it is recognisable
        // before it is opened; openCredential() treats it differently too.
        if (index.data(kUnreadableRole).toBool()) {
            painter->setFont(option.font);
            painter->setPen(scheme.error);
            painter->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(option.font).elidedText(kUnreadableText, Qt::ElideRight, inner.width()));
        } else {
            QFont bullets = option.font;
            bullets.setLetterSpacing(QFont::AbsoluteSpacing, 3);
            painter->setFont(bullets);
            painter->setPen(scheme.onSurfaceVariant);
            painter->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("••••••••"));
        }
        // The glyph is requested for the pixel ratio of the device being painted, so it stays
        // sharp on a scaled screen. Half its size, 10, is subtracted below to centre it
        // vertically.
        const QPixmap chevron = glyphPixmap(Glyph::chevronRight, 20, scheme.onSurfaceVariant,
                                            painter->device()->devicePixelRatioF());
        painter->drawPixmap(area.right() - 36, area.center().y() - 10, chevron);
        painter->setPen(scheme.outlineVariant);
        painter->drawLine(area.bottomLeft(), area.bottomRight());
        painter->restore();
    }
};

// Starts a gate: a stretch, then icon, title and text. The column is left open at the bottom so
// that gateButton() can append to it, and endGate() must come last. The page is a child of
// `parent` but is not yet in the stack; follow() adds it.
QWidget* gatePage(const QString& name, Glyph icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto* glyph = new GlyphLabel(icon, 64, Theme::current().scheme().onSurfaceVariant, page);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("gateTitle"));
    QFont font = heading->font();
    font.setPointSizeF(16);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* body = new QLabel(text, page);
    body->setObjectName(QStringLiteral("gateText"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    setTextTone(body, TextTone::variant);
    column->addWidget(body);
    return page;
}

// Appends below whatever the page already holds, so call order is screen order. The cast relies on
// the page having the QVBoxLayout that gatePage() gives it; a page with another kind of layout
// must not be passed.
QPushButton* gateButton(QWidget* page, const QString& text, const QString& name)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(name);
    setButtonVariant(button, ButtonVariant::filled);
    button->setIcon(glyphIcon(Glyph::lockOpen, Theme::current().scheme().onPrimary));
    static_cast<QVBoxLayout*>(page->layout())->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

// Closes the column with twice the stretch that gatePage() put on top: 300 spare pixels split into
// 100 above and 200 below, which sets the content a little above the middle.
void endGate(QWidget* page)
{
    static_cast<QVBoxLayout*>(page->layout())->addStretch(2);
}

// A dialog that shows or edits a decrypted secret closes as soon as the vault leaves "unlocked"
// (automatic lock, minimised window, screen lock), taking its copy of the secret with it.
void closeWhenVaultLocks(VaultStateNotifier* vault, ModalOverlay* dialog)
{
    // The dialog is the connection's context, so the connection ends with it and the captured
    // pointer is not used after its destruction. QDialog::Rejected is 0, the same value as
    // CredentialActionsDialog::closed, so a lock reads as a plain close.
    QObject::connect(vault, &VaultStateNotifier::stateChanged, dialog, [vault, dialog] {
        if (!vault->state().isUnlocked())
            dialog->finish(QDialog::Rejected);
    });
}

} // namespace

// The signal reports later changes only, so the constructor calls follow() once itself to build
// the page for the state the vault is in now.
CredentialsTab::CredentialsTab(QString clientId, CredentialsTabDeps deps, QWidget* parent)
    : QWidget(parent), m_clientId(std::move(clientId)), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("credentialsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body);
    connect(m_deps.dialogs.vault, &VaultStateNotifier::stateChanged, this, &CredentialsTab::follow);
    follow();
}

// Brings the page in line with the vault. The unlocked case finishes inside the switch; the two
// gate cases only build `next` and share the code after it.
void CredentialsTab::follow()
{
    if (windowClosing(this)) {
        // The window is going: the secrets go with the lock, and no prompt is built for it.
        if (!m_deps.dialogs.vault->state().isUnlocked())
            dropSecrets();
        return;
    }
    // Follows the vault at once: an automatic lock replaces the list by the unlock prompt.
    QWidget* next = nullptr;
    switch (m_deps.dialogs.vault->state().kind()) {
    case VaultStateKind::notInitialized:
        next = setupGate();
        break;
    case VaultStateKind::locked:
        next = unlockGate();
        break;
    case VaultStateKind::unlocked:
        // The list page is built on the first unlock and then kept: later locks only empty it.
        // Until then m_listPage is null, which dropSecrets() and reload() test before touching the
        // widgets that listBody() creates.
        if (!m_listPage) {
            m_listPage = listBody();
            m_body->addWidget(m_listPage);
        }
        // The list becomes current before the gate is released. deleteLater() waits for the event
        // loop, so a gate whose button click is still being handled is not destroyed under its own
        // handler.
        m_body->setCurrentWidget(m_listPage);
        if (m_gate) {
            m_gate->deleteLater();
            m_gate = nullptr;
        }
        // Needed on every unlock, because the lock before it emptied the list.
        reload();
        return;
    }
    // The credentials are dropped before the gate is put in place. A state change that leads to a
    // gate always builds a new one, even over another gate, so its contents reflect the vault at
    // that moment.
    dropSecrets();
    m_body->addWidget(next);
    m_body->setCurrentWidget(next);
    if (m_gate)
        m_gate->deleteLater();
    m_gate = next;
}

void CredentialsTab::dropSecrets()
{
    // No opened secret stays in memory behind a gate.
    if (!m_listPage)
        return;
    // The model goes together with the credentials because its rows are positions in that list.
    // Index 0 is the loading page, so the next unlock starts with the progress bar and not with an
    // empty list.
    m_credentials.clear();
    m_model->clear();
    m_listStates->setCurrentIndex(0);
}

QWidget* CredentialsTab::setupGate()
{
    QWidget* page =
        gatePage(QStringLiteral("setupGate"), Glyph::lock, QStringLiteral("La bóveda de credenciales no está configurada."),
                 QStringLiteral("Configurá una contraseña maestra para guardar credenciales de clientes de forma segura."),
                 m_body);
    QPushButton* button = gateButton(page, QStringLiteral("Configurar bóveda"), QStringLiteral("setupVaultButton"));
    // The number picks the dialog in runGate(): 0 sets the vault up, 1 unlocks it, 2 resets it.
    connect(button, &QPushButton::clicked, this, [this] { fireAndForget(runGate(this, 0)); });
    endGate(page);
    return page;
}

QWidget* CredentialsTab::unlockGate()
{
    QWidget* page = gatePage(QStringLiteral("unlockGate"), Glyph::lock, QStringLiteral("La bóveda está bloqueada."),
                             QStringLiteral("Desbloqueá la bóveda para ver las credenciales de este cliente."), m_body);
    QPushButton* button = gateButton(page, QStringLiteral("Desbloquear bóveda"), QStringLiteral("unlockVaultButton"));
    connect(button, &QPushButton::clicked, this, [this] { fireAndForget(runGate(this, 1)); });
    // Read when the prompt is built: failures alone do not rebuild it.
    if (m_deps.dialogs.vault->failedAttempts() >= kForgotAfterAttempts) {
        auto* forgot = new QPushButton(QStringLiteral("¿Olvidaste tu contraseña? → Vaciar bóveda"), page);
        forgot->setObjectName(QStringLiteral("forgotButton"));
        setButtonVariant(forgot, ButtonVariant::text);
        setTextTone(forgot, TextTone::error);
        static_cast<QVBoxLayout*>(page->layout())->addWidget(forgot, 0, Qt::AlignHCenter);
        connect(forgot, &QPushButton::clicked, this, [this] { fireAndForget(runGate(this, 2)); });
    }
    endGate(page);
    return page;
}

// Runs one gate dialog to its end. `self` is used unchecked only before the first wait; after it,
// each use is tested, as the tab may have gone while the dialog was open.
QCoro::Task<void> CredentialsTab::runGate(QPointer<CredentialsTab> self, int which)
{
    VaultDialogDeps dialogs = self->m_deps.dialogs;
    bool done = false;
    if (which == 0) {
        auto setup = showVaultSetupDialog(self, dialogs);
        done = co_await std::move(setup);
    } else if (which == 1) {
        auto unlock = showUnlockDialog(self, dialogs);
        done = co_await std::move(unlock);
    } else {
        auto reset = showResetVaultDialog(self, dialogs);
        done = co_await std::move(reset);
    }
    // A reset or setup that does not leave the vault unlocked skips the read. If the state change
    // has already started one through follow(), this one simply replaces it by taking a higher
    // number.
    if (done && self && self->m_deps.dialogs.vault->state().isUnlocked())
        self->reload();
    if (self)
        Q_EMIT self->settled();
}

// Builds the list page as a stack whose order matters: 0 is loading, 1 is empty, 2 is the filled
// list. dropSecrets(), reload() and showList() select by these numbers, so a new page belongs
// after them, where load() also appends its error page.
QWidget* CredentialsTab::listBody()
{
    auto* page = new QWidget(m_body);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    m_listStates = new QStackedWidget(page);
    column->addWidget(m_listStates);

    auto* loading = new QWidget(m_listStates);
    loading->setObjectName(QStringLiteral("credentialsLoading"));
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    // A range of 0 to 0 makes Qt show a busy indicator, as the length of the read is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
    m_listStates->addWidget(loading);

    auto* add = new QPushButton(QStringLiteral("Agregar credencial"));
    add->setObjectName(QStringLiteral("addButton"));
    setButtonVariant(add, ButtonVariant::filled);
    add->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary));
    connect(add, &QPushButton::clicked, this, &CredentialsTab::openCreateForm);
    auto* empty = new EmptyState(EmptyStateOptions{QStringLiteral("Sin credenciales todavía."), {}, add,
                                                   EmptyStateVariant::empty,
                                                   glyphIcon(Glyph::password, Qt::black)},
                                 m_listStates);
    empty->setObjectName(QStringLiteral("credentialsEmpty"));
    m_listStates->addWidget(empty);

    auto* filled = new QWidget(m_listStates);
    auto* filledColumn = new QVBoxLayout(filled);
    filledColumn->setContentsMargins(0, 0, 16, 16);
    m_list = new QListView(filled);
    m_list->setObjectName(QStringLiteral("credentialList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view takes ownership of neither its delegate nor its model, so both get the list as
    // parent to be destroyed with it.
    m_list->setItemDelegate(new CredentialRowDelegate(m_list));
    m_model = new QStandardItemModel(m_list);
    m_list->setModel(m_model);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openCredential(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { openCredential(index.row()); });
    filledColumn->addWidget(m_list, 1);
    auto* newButton = new QPushButton(QStringLiteral("Nueva credencial"), filled);
    newButton->setObjectName(QStringLiteral("newButton"));
    setButtonVariant(newButton, ButtonVariant::filled);
    newButton->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary));
    connect(newButton, &QPushButton::clicked, this, &CredentialsTab::openCreateForm);
    filledColumn->addWidget(newButton, 0, Qt::AlignRight);
    m_listStates->addWidget(filled);
    return page;
}

void CredentialsTab::reload()
{
    if (!m_listPage || !m_deps.dialogs.vault->state().isUnlocked())
        return;
    m_listStates->setCurrentIndex(0);
    // The newest read wins: if read 4 is still running when a reload starts read 5, the result of
    // 4 no longer matches m_loadGeneration and is discarded, whichever finishes first.
    fireAndForget(load(this, ++m_loadGeneration));
}

QCoro::Task<void> CredentialsTab::load(QPointer<CredentialsTab> self, quint64 generation)
{
    // The copy keeps the service alive through the wait, even if the tab and its own dependencies
    // are destroyed meanwhile.
    CredentialsTabDeps deps = self->m_deps;
    std::optional<QList<Credential>> loaded;
    std::exception_ptr failure;
    try {
        auto read = deps.credentials->listForClient(self->m_clientId);
        loaded = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the checks below, so a failure leaves a trace even when the tab is gone or the
    // read has been overtaken.
    if (failure)
        logScreenFailure(QStringLiteral("CredentialsTab.load"), failure, LogLevel::fine);
    // The result is dropped if the tab is gone, a newer read has started or the vault has locked
    // again. Without the last test, credentials read just before a lock would be put back behind
    // the gate. This exit does not emit settled.
    if (!self || generation != self->m_loadGeneration || !self->m_deps.dialogs.vault->state().isUnlocked())
        co_return;
    // The error page of an earlier read goes whether this one failed or not. It was added after
    // the three fixed pages, so removing it does not shift their indexes.
    if (QWidget* old = self->m_listStates->findChild<ErrorState*>(QStringLiteral("credentialsError")))
        old->deleteLater();
    if (failure) {
        QPointer<CredentialsTab> tab = self;
        auto* error = new ErrorState(
            QStringLiteral("Error al cargar credenciales: ") + userErrorText(failure),
            [tab] {
                if (tab)
                    tab->reload();
            },
            self->m_listStates);
        error->setObjectName(QStringLiteral("credentialsError"));
        self->m_listStates->addWidget(error);
        self->m_listStates->setCurrentWidget(error);
        Q_EMIT self->settled();
        co_return;
    }
    // With no failure stored, the await has assigned `loaded`, so it can be dereferenced here.
    self->m_credentials = *loaded;
    self->showList();
    Q_EMIT self->settled();
}

void CredentialsTab::showList()
{
    // Rows are rebuilt in the order of m_credentials, which lets openCredential() use a row number
    // as an index. The model gets the system, the label and the unreadable flag, but no username,
    // password or notes.
    m_model->clear();
    for (const Credential& credential : m_credentials) {
        auto* item = new QStandardItem;
        item->setData(credential.system, kSystemRole);
        item->setData(credential.label.value_or(QString()), kLabelRole);
        item->setData(credential.unreadable, kUnreadableRole);
        // The delegate paints from custom roles and no display text is set, so assistive
        // technology needs its own: system "Banco" with label "Ventas" becomes "Banco (Ventas)",
        // and without a label just "Banco".
        item->setData(credential.label ? credential.system + QStringLiteral(" (") + *credential.label
                                             + QStringLiteral(")")
                                       : credential.system,
                      Qt::AccessibleTextRole);
        m_model->appendRow(item);
    }
    m_listStates->setCurrentIndex(m_credentials.isEmpty() ? 1 : 2);
}

void CredentialsTab::openCreateForm()
{
    fireAndForget(runForm(this, std::nullopt));
}

void CredentialsTab::openCredential(int index)
{
    // Covers an invalid model index, whose row is -1, and a row beyond the current list.
    if (index < 0 || index >= m_credentials.size())
        return;
    // A reference is enough here because the coroutines below take what they need by value; a
    // later reload may replace m_credentials while they are still waiting.
    const Credential& credential = m_credentials.at(index);
    if (credential.unreadable) {
        // Nothing of it can be shown or copied; deleting it is what is left to do.
        showErrorSnackBar(this, QStringLiteral("No se pudo leer esta credencial: sus datos están dañados. "
                                               "Eliminala y volvé a cargarla."));
        fireAndForget(removeCredential(this, credential.id, credential.system));
        return;
    }
    fireAndForget(runCredential(this, credential));
}

// Takes the service and the credential but not the tab, so the record can finish after the tab is
// gone.
QCoro::Task<void> CredentialsTab::recordView(std::shared_ptr<CredentialService> credentials, Credential credential)
{
    try {
        auto record = credentials->recordViewed(std::move(credential));
        co_await std::move(record);
    } catch (...) {
        // The dialog opens anyway; the missing record is logged.
        logScreenFailure(QStringLiteral("CredentialsTab.recordView"), std::current_exception());
    }
}

QCoro::Task<void> CredentialsTab::runCredential(QPointer<CredentialsTab> self, Credential credential)
{
    CredentialsTabDeps deps = self->m_deps;
    // Started without being awaited: a slow record does not hold up the dialog.
    fireAndForget(recordView(deps.credentials, credential));
    auto* dialog = new CredentialActionsDialog(self, credential);
    // The dialog may be destroyed during the wait, so it is released afterwards through this guard
    // and not through the raw pointer.
    QPointer<CredentialActionsDialog> guard = dialog;
    // The lambda holds its own copies, and the tab as context ends the connection with it. Each
    // click starts a separate copy() while the dialog stays open.
    connect(dialog, &CredentialActionsDialog::copyRequested, self.data(),
            [self, deps, credential](const SecretText& value, const QString& field) {
                fireAndForget(copy(self, deps, credential, value, field));
            });
    closeWhenVaultLocks(deps.dialogs.vault, dialog);
    auto waiting = openAndWait(dialog);
    const int choice = co_await std::move(waiting);
    if (guard)
        guard->deleteLater();
    if (!self)
        co_return;
    // A lock while the dialog was open: its secret is gone, and so is the choice.
    if (!deps.dialogs.vault->state().isUnlocked()) {
        // Replaces this coroutine's copy with an empty one before settled reaches its listeners.
        credential = Credential{};
        Q_EMIT self->settled();
        co_return;
    }
    // Both follow-up flows emit settled themselves, so these branches return without emitting it a
    // second time.
    if (choice == CredentialActionsDialog::edit) {
        auto form = runForm(self, credential);
        co_await std::move(form);
        co_return;
    }
    if (choice == CredentialActionsDialog::remove) {
        auto remove = removeCredential(self, credential.id, credential.system);
        co_await std::move(remove);
        co_return;
    }
    Q_EMIT self->settled();
}

QCoro::Task<void> CredentialsTab::removeCredential(QPointer<CredentialsTab> self, qint64 id, QString system)
{
    CredentialsTabDeps deps = self->m_deps;
    auto ask = confirmCredentialDelete(self, system);
    const bool confirmed = co_await std::move(ask);
    // A refusal still emits settled, so whoever waits for the flow hears of its end; if the tab is
    // gone, nothing is left to signal.
    if (!confirmed || !self) {
        if (self)
            Q_EMIT self->settled();
        co_return;
    }
    ScreenWrite write;
    write.context = QStringLiteral("CredentialsTab.delete");
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        return QStringLiteral("Error al eliminar: ") + userErrorText(failure);
    };
    QCoro::Task<void> remove = deps.credentials->remove(id);
    // The raw pointer is valid here because `self` was tested after the confirmation and nothing
    // has been awaited since. It has to be tested again once the write returns.
    auto removing = runScreenWrite(self.data(), std::move(write), std::move(remove));
    co_await std::move(removing);
    if (!self)
        co_return;
    // Read again either way: what the list shows is what is stored.
    self->reload();
    Q_EMIT self->settled();
}

QCoro::Task<void> CredentialsTab::copy(QPointer<CredentialsTab> self, CredentialsTabDeps deps, Credential credential,
                                       SecretText value, QString field)
{
    // The clearing is scheduled with the copy, before the record is awaited: a failing record
    // never leaves the secret on the clipboard.
    deps.clipboard->copy(credential.id, value);
    try {
        auto record = deps.credentials->recordCopied(std::move(credential), std::move(field));
        co_await std::move(record);
    } catch (...) {
        logScreenFailure(QStringLiteral("CredentialsTab.copy"), std::current_exception());
    }
    // The value is on the clipboard and its clearing runs either way.
    if (self)
        showSuccessSnackBar(self, QStringLiteral("Copiado - se borra del portapapeles en 30s"));
}

QCoro::Task<void> CredentialsTab::runForm(QPointer<CredentialsTab> self, std::optional<Credential> editing)
{
    CredentialsTabDeps deps = self->m_deps;
    QStringList systems;
    try {
        // Read before the dialog exists, so the tab may go or the vault may lock during the wait.
        // That is why both are checked again before the form is built.
        auto read = deps.credentials->knownSystems();
        systems = co_await std::move(read);
    } catch (...) {
        // The form works without suggestions.
        logScreenFailure(QStringLiteral("CredentialsTab.systems"), std::current_exception(), LogLevel::fine);
    }
    if (!self)
        co_return;
    // Editing fills the form with the opened secret: it needs the vault unlocked and closes with
    // it. A new credential holds only what the user typed and stays open to say why it cannot save.
    const bool holdsSecret = editing.has_value();
    if (holdsSecret && !deps.dialogs.vault->state().isUnlocked()) {
        Q_EMIT self->settled();
        co_return;
    }
    auto* dialog = new CredentialFormDialog(self, self->m_clientId, std::move(editing),
                                            CredentialFormDeps{deps.credentials}, systems);
    if (holdsSecret)
        closeWhenVaultLocks(deps.dialogs.vault, dialog);
    auto answer = acceptedBy(dialog);
    const bool saved = co_await std::move(answer);
    if (!self)
        co_return;
    // A cancelled form, or one closed by a lock, has saved nothing, so the list is not read again.
    if (saved)
        self->reload();
    Q_EMIT self->settled();
}

} // namespace tallyra
