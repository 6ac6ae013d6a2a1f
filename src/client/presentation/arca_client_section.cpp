/*
 * Draws a client's ARCA card, with its stored fiscal status and missing delegations, the dialog
 * that stores a clave fiscal, and the row that offers a padrón lookup for a CUIT field. Work goes
 * out through functions handed in by the owner. In the card, a coroutine awaits such a function,
 * keeps the result in members, and a rebuild method empties its layout and draws it again from
 * them. The row is redrawn the same way when its owner pushes a new lookup state. Coroutines keep
 * a QPointer to their widget and test it after a wait, because the widget may be destroyed
 * meanwhile.
 */
#include "client/presentation/arca_client_section.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/delegable_services.h"
#include "client/presentation/arca_parts.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "documents/domain/documents_ports.h"
#include "settings/application/preference_notifier.h"
#include "shared/domain/own_user_text.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Fixed colours, outside the theme's scheme. The band is built once in the constructor and
// applyTheme does not touch it, so a colour taken from the scheme here would go stale at the next
// theme change.
const QColor kBandBackground{0xFF, 0xF8, 0xE1};
const QColor kBandText{0x4E, 0x34, 0x2E};
const QColor kWarningBackground{0xFF, 0xF8, 0xE1};
const QColor kWarningText{0xE6, 0x51, 0x00};

QLabel* iconLabel(const QPixmap& pixmap, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    // A pixmap's size is in device pixels and a widget's in logical ones. A 32 by 32 pixmap with
    // ratio 2 therefore gets a label of 16 by 16; without the division it would take twice the
    // room on such a screen.
    label->setFixedSize(pixmap.size() / pixmap.devicePixelRatio());
    return label;
}

qreal ratioOf(const QWidget* widget)
{
    return widget ? widget->devicePixelRatioF() : 1.0;
}

// A line of an icon and a text.
QWidget* iconLine(const QPixmap& icon, const QString& text, const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(icon, row));
    auto* label = arcaLabel(text, row);
    // The text label takes its name from the row: "arcaStatusError" holds "arcaStatusErrorText".
    // Renaming a row renames its label too.
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

// Empties a layout, inner layouts included. The widgets go at once from the screen and later
// from memory: one of them may be the button whose click is being handled.
void clearLayout(QLayout* layout)
{
    // takeAt hands the item over to the caller, so each pass shortens the layout by one and the
    // loop ends when takeAt returns null. The layout itself stays and can be filled again at once.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detached now, so that a search by object name in the area finds the new widget and
            // not the old one of the same name still waiting for its deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is that layout object itself, so this also frees the inner
        // layout, which the recursion has just emptied. For a widget it frees just the wrapper;
        // the widget has its own deleteLater.
        delete item;
    }
}

// Shown in the machine's own time zone: a fetch at 15:00 UTC reads 12:00 on a machine set to
// UTC-3.
QString fetchedText(const QDateTime& fetchedAt)
{
    return fetchedAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// The user message of an agency failure; none for any other.
std::optional<QString> agencyMessage(const std::exception_ptr& failure)
{
    // An exception_ptr gives up its type only by being thrown again, hence the rethrow and catch.
    // The pointer must not be null. An empty result lets the caller try another explanation of the
    // failure.
    try {
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        return error.userMessage();
    } catch (...) {
        return std::nullopt;
    }
}

// The read of a section built without its reader: fails like any read.
template <typename T>
QCoro::Task<T> missingReader(const char* what)
{
    // The co_return below is never reached, yet it makes this function a coroutine. Because of it
    // the throw is kept in the returned task and comes out where the task is awaited; without it
    // the exception would escape straight from the call.
    throw std::logic_error(what);
    co_return T{};
}

// Runs the pull and notes whether a reader existed.
QCoro::Task<void> pullInto(std::function<QCoro::Task<bool>(qint64)> pull, qint64 clientId, std::shared_ptr<bool> done)
{
    // The function is taken by value, so the coroutine's frame owns a copy for as long as the pull
    // runs, even if the section is gone. The answer travels through the shared flag because the
    // write runner reports just success or failure. An empty function throws inside this coroutine
    // and so arrives as a failure of the task.
    QCoro::Task<bool> pulling = pull(clientId);
    *done = co_await std::move(pulling);
}

} // namespace

// --- ArcaClientSection ---

ArcaClientSection::ArcaClientSection(qint64 clientId, ArcaSectionDeps deps, QWidget* parent)
    : QFrame(parent)
    , m_clientId(clientId)
    , m_deps(std::move(deps))
{
    // The header, the band, the two areas and the buttons are made once here. Afterwards only the
    // contents of m_statusLayout and m_delegationLayout are thrown away and made again.
    setObjectName(QStringLiteral("arcaSection"));
    setCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* bank = new QLabel(this);
    bank->setObjectName(QStringLiteral("arcaBankIcon"));
    header->addWidget(bank);
    auto* title = arcaLabel(QStringLiteral("ARCA"), this);
    setTextRole(title, TextRole::titleMedium);
    header->addWidget(title);
    header->addStretch(1);
    layout->addLayout(header);

    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("arcaTestModeBand"));
    m_band->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the band by its object name, which keeps the background from spreading to
    // the icon and text inside. The name here and the one set above must change together.
    m_band->setStyleSheet(
        QStringLiteral("QWidget#arcaTestModeBand { background: %1; border-radius: 6px; }").arg(kBandBackground.name()));
    auto* bandLayout = new QHBoxLayout(m_band);
    bandLayout->setContentsMargins(12, 6, 12, 6);
    bandLayout->setSpacing(8);
    bandLayout->addStretch(1);
    bandLayout->addWidget(iconLabel(glyphPixmap(Glyph::science, 16, kBandText, ratioOf(this)), m_band));
    auto* bandText =
        arcaLabel(QStringLiteral("MODO HOMOLOGACIÓN — Los datos son de prueba y no tienen valor legal."), m_band);
    bandText->setObjectName(QStringLiteral("arcaTestModeText"));
    bandText->setWordWrap(true);
    bandText->setAlignment(Qt::AlignCenter);
    QFont bandFont = bandText->font();
    bandFont.setPointSizeF(11);
    bandFont.setWeight(QFont::DemiBold);
    bandText->setFont(bandFont);
    bandText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kBandText.name()));
    bandLayout->addWidget(bandText);
    bandLayout->addStretch(1);
    layout->addWidget(m_band);

    m_statusArea = new QWidget(this);
    m_statusLayout = new QVBoxLayout(m_statusArea);
    m_statusLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLayout->setSpacing(8);
    layout->addWidget(m_statusArea);

    m_delegationArea = new QWidget(this);
    m_delegationLayout = new QVBoxLayout(m_delegationArea);
    m_delegationLayout->setContentsMargins(0, 0, 0, 0);
    m_delegationLayout->setSpacing(6);
    layout->addWidget(m_delegationArea);

    // The two buttons wrap under each other when the card is narrow.
    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setRowsLeftAligned(true);
    m_instructivo = new QPushButton(QStringLiteral("Generar instructivo de delegación"), buttons);
    m_instructivo->setObjectName(QStringLiteral("arcaInstructivoButton"));
    setButtonVariant(m_instructivo, ButtonVariant::tonal);
    // A layout placed on the button itself: the spinner sits over its left end, while the button
    // goes on painting its own text.
    auto* spinnerLayout = new QHBoxLayout(m_instructivo);
    spinnerLayout->setContentsMargins(12, 0, 0, 0);
    m_instructivoSpinner = new Spinner(16, 2.0, m_instructivo);
    m_instructivoSpinner->setObjectName(QStringLiteral("arcaInstructivoSpinner"));
    m_instructivoSpinner->hide();
    spinnerLayout->addWidget(m_instructivoSpinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    spinnerLayout->addStretch(1);
    connect(m_instructivo, &QPushButton::clicked, this, [this] { fireAndForget(generateInstructivo()); });
    flow->addWidget(m_instructivo);
    auto* clave = new QPushButton(QStringLiteral("Actualizar clave fiscal"), buttons);
    clave->setObjectName(QStringLiteral("arcaClaveFiscalButton"));
    setButtonVariant(clave, ButtonVariant::outlined);
    connect(clave, &QPushButton::clicked, this, &ArcaClientSection::openClaveFiscalDialog);
    flow->addWidget(clave);
    layout->addWidget(buttons);

    // Glyphs are painted into pixmaps in a scheme colour, so a theme change means making them
    // again. The rebuilds use the members created above, which is why this is defined and first
    // run after them. The connection has the section as its context and ends with it, so the
    // captured child pointers stay valid.
    auto applyTheme = [this, bank, clave] {
        const ColorScheme& scheme = Theme::current().scheme();
        bank->setPixmap(glyphPixmap(Glyph::accountBalance, 22, scheme.primary, ratioOf(this)));
        clave->setIcon(glyphIcon(Glyph::key, scheme.primary));
        updateInstructivoButton();
        rebuildStatus();
        rebuildDelegations();
    };
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, applyTheme);
    // Without a notifier nothing is connected and the band simply stays visible, as
    // updateProductionBand treats a missing notifier like a switch that is off.
    if (m_deps.production)
        connect(m_deps.production, &PreferenceNotifierBase::changed, this, [this] { updateProductionBand(); });
    applyTheme();
    updateProductionBand();
    // Started last: a QCoro task runs at once up to its first real wait, so a read that finishes
    // immediately already rebuilds its area inside the constructor.
    fireAndForget(loadFiscalStatus());
    fireAndForget(loadDelegations());
}

void ArcaClientSection::updateProductionBand()
{
    // Test mode unless the switch is known to be on.
    const bool production = m_deps.production && m_deps.production->value().value_or(false);
    m_band->setVisible(!production);
}

// Draws the button from m_generating, so it has to be called after each change of that flag as
// well as on a theme change. The icon is removed while busy because the spinner occupies the same
// left end.
void ArcaClientSection::updateInstructivoButton()
{
    m_instructivo->setEnabled(!m_generating);
    m_instructivoSpinner->setVisible(m_generating);
    m_instructivo->setIcon(m_generating ? QIcon()
                                        : glyphIcon(Glyph::pictureAsPdf, Theme::current().scheme().onSecondaryContainer));
}

QCoro::Task<void> ArcaClientSection::loadFiscalStatus()
{
    QPointer<ArcaClientSection> self = this;
    // Numbers the reads so that the latest one wins. If the first read takes 1 and a refresh
    // starts number 2, a late answer to 1 finds m_statusRead at 2 and leaves without touching the
    // state. The check must test self first, as the counter is a member of the section.
    const quint64 read = ++m_statusRead;
    // The reader and the id are copied into the lambda, so the read does not reach back into the
    // section, which may close while it runs.
    QCoro::Task<std::optional<FiscalStatus>> reading = m_deps.readFiscalStatus
        ? startInside<std::optional<FiscalStatus>>(
              [reader = m_deps.readFiscalStatus, id = m_clientId] { return reader(id); })
        : missingReader<std::optional<FiscalStatus>>("the section has no fiscal status reader");
    auto running = runScreenRead(QStringLiteral("ArcaClientSection.fiscalStatus"), std::move(reading), LogLevel::fine);
    const ScreenRead<std::optional<FiscalStatus>> status = co_await std::move(running);
    // A newer read (after a refresh) wins over this one.
    if (!self || m_statusRead != read)
        co_return;
    // There are two layers of optional here: the outer one is empty when the read gave no value,
    // the inner one when no status is stored. Both become an empty m_status, and the line below
    // tells the cases apart.
    m_status = status.value.value_or(std::nullopt);
    // The failure is tested first. The state becomes loaded only with a value in m_status, which
    // rebuildStatus relies on when it dereferences it.
    m_statusState = status.failure ? StatusState::failed : m_status ? StatusState::loaded : StatusState::none;
    rebuildStatus();
}

QCoro::Task<void> ArcaClientSection::loadDelegations()
{
    QPointer<ArcaClientSection> self = this;
    QCoro::Task<QList<Delegation>> reading = m_deps.listDelegations
        ? startInside<QList<Delegation>>([list = m_deps.listDelegations, id = m_clientId] { return list(id); })
        : missingReader<QList<Delegation>>("the section has no delegation reader");
    // Nothing is shown for delegations when the read fails; the previous list stays.
    auto running = runScreenRead(QStringLiteral("ArcaClientSection.delegations"), std::move(reading), LogLevel::fine);
    ScreenRead<QList<Delegation>> delegations = co_await std::move(running);
    if (!self)
        co_return;
    // A list that was read replaces the old one, even when it is empty. After a failed first read
    // m_delegations stays without a value, and rebuildDelegations then hides the area.
    if (delegations.value)
        m_delegations = std::move(*delegations.value);
    // This method lowers the flag but does not raise it, so a later reload keeps the old chips on
    // view, with no spinner, until its result arrives.
    m_loadingDelegations = false;
    rebuildDelegations();
}

// Picks the spinner or the button from m_pulling at the moment of the call. A change of that flag
// shows up only after the next rebuildStatus.
QWidget* ArcaClientSection::refreshControl(QWidget* parent)
{
    if (m_pulling) {
        auto* spinner = new Spinner(18, 2.0, parent);
        spinner->setObjectName(QStringLiteral("arcaRefreshSpinner"));
        return spinner;
    }
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("arcaRefreshButton"));
    button->setToolTip(QStringLiteral("Refrescar estado fiscal"));
    button->setAccessibleName(QStringLiteral("Refrescar estado fiscal"));
    button->setIcon(glyphIcon(Glyph::refresh, Theme::current().scheme().onSurfaceVariant));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this] { fireAndForget(refreshFiscalStatus()); });
    return button;
}

QWidget* ArcaClientSection::debtChip(const QString& caption, Money amount, const char* name, QWidget* parent)
{
    const ColorScheme& scheme = Theme::current().scheme();
    const QString text = caption + QStringLiteral(": ") + formatPesos(amount);
    // One cent is enough for the error colours. Zero and negative amounts both take the calm chip
    // with the check mark: 1 cent is a debt, 0 and -500 cents are not.
    if (amount.cents() > 0)
        return arcaChip(glyphPixmap(Glyph::accountBalanceWallet, 16, scheme.onErrorContainer, ratioOf(this)), text,
                        scheme.errorContainer, scheme.onErrorContainer, QString::fromLatin1(name), parent);
    const BrivantTokens tokens = Theme::current().tokens();
    return arcaChip(glyphPixmap(Glyph::checkCircleFilled, 16, scheme.primary, ratioOf(this)), text, tokens.surfaceSunken,
                    scheme.onSurface, QString::fromLatin1(name), parent);
}

// Draws the area afresh from m_statusState, m_status, m_pulling and the theme. It starts no read,
// so it may be called as often as any of these changes.
void ArcaClientSection::rebuildStatus()
{
    clearLayout(m_statusLayout);
    const ColorScheme& scheme = Theme::current().scheme();
    QWidget* area = m_statusArea;
    // Puts the refresh control at the right end of a line. The failed, empty and loaded states all
    // go through it, so a new pull can be asked for from any of them; the loading state shows its
    // own spinner instead.
    auto lineWithRefresh = [this, area](QWidget* content) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(content, 1);
        row->addWidget(refreshControl(area), 0, Qt::AlignVCenter);
        m_statusLayout->addLayout(row);
    };
    switch (m_statusState) {
    case StatusState::loading: {
        auto* spinner = new Spinner(20, 2.0, area);
        spinner->setObjectName(QStringLiteral("arcaStatusSpinner"));
        m_statusLayout->addWidget(spinner, 0, Qt::AlignLeft);
        return;
    }
    case StatusState::failed: {
        QWidget* line =
            iconLine(glyphPixmap(Glyph::error, 18, scheme.error, ratioOf(this)),
                     QStringLiteral("No se pudo cargar el estado fiscal."), QStringLiteral("arcaStatusError"), area);
        lineWithRefresh(line);
        return;
    }
    case StatusState::none: {
        QWidget* line = iconLine(glyphPixmap(Glyph::info, 18, scheme.onSurfaceVariant, ratioOf(this)),
                                 QStringLiteral("Sin consultas previas al estado fiscal."),
                                 QStringLiteral("arcaStatusEmpty"), area);
        lineWithRefresh(line);
        return;
    }
    case StatusState::loaded:
        break;
    }
    // Reached only in the loaded state, where loadFiscalStatus guarantees a value.
    const FiscalStatus& status = *m_status;
    auto* caption = arcaLabel(QStringLiteral("Estado fiscal"), area);
    caption->setObjectName(QStringLiteral("arcaStatusCaption"));
    setTextRole(caption, TextRole::labelLarge);
    lineWithRefresh(caption);
    // The stored snapshot can itself record a failed attempt. Then only the time of that attempt
    // is shown and the debt amounts are left out. The refresh control is already in place, since
    // the caption line was added before this test.
    if (!status.scrapeOk) {
        auto* failed = arcaChip(glyphPixmap(Glyph::warning, 16, kWarningText, ratioOf(this)),
                                QStringLiteral("Último intento fallido · ") + fetchedText(status.fetchedAt),
                                kWarningBackground, kWarningText, QStringLiteral("arcaLastAttemptFailed"), area);
        m_statusLayout->addWidget(failed, 0, Qt::AlignLeft);
        return;
    }
    auto* chips = new QWidget(area);
    auto* flow = new FlowLayout(8, 8, chips);
    flow->setRowsLeftAligned(true);
    flow->addWidget(debtChip(QStringLiteral("Deuda CCMA"), status.ccmaDebt, "arcaDebtCcma", chips));
    flow->addWidget(debtChip(QStringLiteral("Deuda Tributos"), status.tributosDebt, "arcaDebtTributos", chips));
    m_statusLayout->addWidget(chips);
    auto* updated = arcaLabel(QStringLiteral("Actualizado: ") + fetchedText(status.fetchedAt), area);
    updated->setObjectName(QStringLiteral("arcaUpdatedAt"));
    setTextRole(updated, TextRole::bodySmall);
    setTextTone(updated, TextTone::muted);
    m_statusLayout->addWidget(updated);
}

void ArcaClientSection::rebuildDelegations()
{
    clearLayout(m_delegationLayout);
    QWidget* area = m_delegationArea;
    const ColorScheme& scheme = Theme::current().scheme();
    if (m_loadingDelegations) {
        auto* spinner = new Spinner(20, 2.0, area);
        spinner->setObjectName(QStringLiteral("arcaDelegationsSpinner"));
        m_delegationLayout->addWidget(spinner, 0, Qt::AlignLeft);
        return;
    }
    // No list at all and an empty list look the same to the user: nothing. Hiding the area, rather
    // than leaving it empty, also removes the gap the card's layout would keep around it.
    if (!m_delegations || m_delegations->isEmpty()) {
        area->hide();
        return;
    }
    // Undoes an earlier hide, for a reload that brings delegations after a list that was missing
    // or empty.
    area->show();
    // Whatever is not plainly delegated counts as pending. With three services of which one is
    // delegated, two chips and the hint appear; with all three delegated, the single confirming
    // line.
    QList<Delegation> pending;
    for (const Delegation& delegation : *m_delegations)
        if (delegation.status != DelegationStatus::delegated)
            pending.append(delegation);
    if (pending.isEmpty()) {
        QWidget* line =
            iconLine(glyphPixmap(Glyph::checkCircleFilled, 18, scheme.primary, ratioOf(this)),
                     QStringLiteral("Todos los servicios delegados"), QStringLiteral("arcaAllDelegated"), area);
        m_delegationLayout->addWidget(line);
        return;
    }
    auto* chips = new QWidget(area);
    auto* flow = new FlowLayout(8, 8, chips);
    flow->setRowsLeftAligned(true);
    for (const Delegation& delegation : pending)
        flow->addWidget(arcaChip(glyphPixmap(Glyph::warning, 16, scheme.error, ratioOf(this)),
                                 QStringLiteral("No delegado: ") + delegableServiceName(delegation.service),
                                 scheme.errorContainer, scheme.onErrorContainer, QStringLiteral("arcaNotDelegated"),
                                 chips));
    m_delegationLayout->addWidget(chips);
    auto* hint =
        arcaLabel(QStringLiteral("Generá el instructivo y enviáselo al cliente para completar la delegación."), area);
    hint->setObjectName(QStringLiteral("arcaDelegationHint"));
    hint->setWordWrap(true);
    setTextRole(hint, TextRole::bodySmall);
    setTextTone(hint, TextTone::muted);
    m_delegationLayout->addWidget(hint);
}

QCoro::Task<void> ArcaClientSection::refreshFiscalStatus()
{
    // The card's button gives way to a spinner during a pull, but the "Reintentar" action of an
    // earlier error bar can still be clicked then. This test stops that second pull.
    if (m_pulling)
        co_return;
    QPointer<ArcaClientSection> self = this;
    // Raised before the rebuild, which reads it to draw the spinner in place of the button.
    m_pulling = true;
    rebuildStatus();
    auto pulled = std::make_shared<bool>(false);
    ScreenWrite write;
    write.context = QStringLiteral("ArcaClientSection.refresh");
    write.errorText = QStringLiteral("No se pudo consultar el estado fiscal. Intentá nuevamente.");
    write.errorTextFor = [](const std::exception_ptr& failure) { return agencyMessage(failure).value_or(QString()); };
    // A read that failed or ran out of time is offered again from where the error shows.
    write.display = WriteErrorDisplay::callback;
    // The section may close while the pull runs, so the callback holds a QPointer and not this.
    // The action below tests it once more, because the bar stays up for eight seconds and may
    // outlast the section.
    write.onError = [self](const QString& text) {
        if (!self)
            return;
        SnackBarRequest request;
        request.message = text;
        request.kind = SnackBarKind::error;
        request.actionLabel = QStringLiteral("Reintentar");
        request.onAction = [self] {
            if (self)
                fireAndForget(self->refreshFiscalStatus());
        };
        request.duration = std::chrono::seconds(8);
        SnackBarHost::of(self)->enqueue(std::move(request));
    };
    QCoro::Task<void> pulling = pullInto(m_deps.pullFiscalStatus, m_clientId, pulled);
    QCoro::Task<bool> run = runScreenWrite(this, std::move(write), std::move(pulling));
    const bool ok = co_await std::move(run);
    if (!self)
        co_return;
    // Lowered before every rebuild that follows, including the one inside loadFiscalStatus;
    // otherwise the spinner would stay in place of the button.
    m_pulling = false;
    // Three outcomes. The run succeeded but the pull returned false: the user is sent to set up
    // the certificate. It succeeded and returned true: the stored status is read again. It failed:
    // onError handles the message. The first and the last fall through to the rebuild at the end,
    // which brings the button back.
    if (ok && !*pulled) {
        SnackBarRequest request;
        request.message = QStringLiteral("Configurá el certificado ARCA antes de consultar el estado fiscal.");
        request.duration = std::chrono::seconds(6);
        SnackBarHost::of(this)->enqueue(std::move(request));
    } else if (ok) {
        showSuccessSnackBar(this, QStringLiteral("Estado fiscal actualizado."));
        // The new snapshot replaces the shown one; the refresh control comes back with it.
        QCoro::Task<void> reading = loadFiscalStatus();
        // loadFiscalStatus rebuilds the area itself, hence the return right after. No member is
        // touched after this wait, so self needs no second test.
        co_await std::move(reading);
        co_return;
    }
    // After a failure the shown snapshot stays as it was.
    rebuildStatus();
}

QCoro::Task<void> ArcaClientSection::generateInstructivo()
{
    if (m_generating)
        co_return;
    QPointer<ArcaClientSection> self = this;
    m_generating = true;
    updateInstructivoButton();
    // Carries one fact from errorTextFor, which sees the exception, to onError, which receives
    // just the text. It works as long as errorTextFor runs first.
    auto certificateMissing = std::make_shared<bool>(false);
    ScreenWrite write;
    write.context = QStringLiteral("ArcaClientSection.instructivo");
    write.errorText = QStringLiteral("No se pudo generar el instructivo. Intentá nuevamente.");
    // Explanations are tried from the most specific to the least: a missing certificate, which
    // also sets the flag, then an agency failure, then a text of the application's own about the
    // file. If none fits, the result is an empty string.
    write.errorTextFor = [certificateMissing](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CertificateError& error) {
            *certificateMissing = true;
            return error.userMessage();
        } catch (...) {
            if (std::optional<QString> agency = agencyMessage(failure))
                return *agency;
            // The sheet's file could not be written: a full disk names its folder.
            const QString own = ownUserText(failure);
            return own.isEmpty() ? QString() : QStringLiteral("No se pudo generar el instructivo. ") + own;
        }
    };
    write.display = WriteErrorDisplay::callback;
    write.onError = [self, certificateMissing](const QString& text) {
        if (!self)
            return;
        if (!*certificateMissing) {
            showErrorSnackBar(self, text);
            return;
        }
        // Copied out of the section so that the action still leads to the settings when the
        // section has closed while the bar is up.
        auto navigate = self->m_deps.navigate;
        SnackBarRequest request;
        request.message = text;
        request.kind = SnackBarKind::error;
        request.actionLabel = QStringLiteral("Ir a ajustes ARCA");
        request.onAction = [navigate] {
            if (navigate)
                navigate(QStringLiteral("/settings/arca"));
        };
        request.duration = std::chrono::seconds(8);
        SnackBarHost::of(self)->enqueue(std::move(request));
    };
    QCoro::Task<QString> generating = m_deps.generateInstructivo(m_clientId);
    QCoro::Task<std::optional<QString>> run = runScreenWriteFor(this, std::move(write), std::move(generating));
    const std::optional<QString> path = co_await std::move(run);
    if (!self)
        co_return;
    if (path) {
        // The opener is shared and the path copied for the same reason: "Abrir" has to work after
        // the section is gone. Without an opener the click does nothing.
        const std::shared_ptr<OpenFileInOs> opener = m_deps.openFile;
        const QString saved = *path;
        ExportSnackBarOptions options;
        options.duration = std::chrono::seconds(5);
        options.viewLabel = QStringLiteral("Abrir");
        options.onView = [opener, saved] {
            if (opener)
                fireAndForget(opener->open(saved));
        };
        showExportSnackBar(this, QStringLiteral("Instructivo generado en Documentos."), std::move(options));
        // Part of the busy time: m_generating falls only after this reload, so the button stays
        // disabled until the delegations are up to date. The reload is a second wait, which is why
        // self is tested again after it.
        QCoro::Task<void> reloading = loadDelegations();
        co_await std::move(reloading);
        if (!self)
            co_return;
    }
    // Reached after success and failure alike, so the button comes back in both cases.
    m_generating = false;
    updateInstructivoButton();
}

void ArcaClientSection::openClaveFiscalDialog()
{
    // open() returns at once and the dialog lives on by itself. Closing it, by accept or by
    // cancel, deletes it through the attribute below, and its destructor then wipes the typed
    // clave.
    auto* dialog = new ClaveFiscalDialog(m_clientId, m_deps.storeClaveFiscal, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// --- ClaveFiscalDialog ---

namespace {

// A hidden text field with its own show/hide eye button.
QLineEdit* secretField(QWidget* parent, const QString& name, QToolButton** eye)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // Emptied in place, the field keeps the room: typing then never moves the clave, which would
    // leave each shorter copy behind in freed memory. In two steps: Qt drops the buffer of a text
    // removed whole.
    field->setText(QString(256, QLatin1Char(' ')));
    // The selection covers all but the first of the 256 blanks. del() leaves one blank with the
    // cursor after it, and backspace() removes that one, so at no point is the whole text removed
    // in a single step.
    field->setSelection(1, 255);
    field->del();
    field->backspace();
    auto* button = new QToolButton(field);
    button->setObjectName(name + QStringLiteral("Eye"));
    button->setCursor(Qt::ArrowCursor);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setIconSize(QSize(18, 18));
    // Reads the echo mode to choose the icon, so it has to run after the mode has changed, as the
    // toggled handler does.
    auto update = [field, button] {
        const bool hidden = field->echoMode() == QLineEdit::Password;
        button->setIcon(glyphIcon(hidden ? Glyph::visibility : Glyph::visibilityOff,
                                 Theme::current().scheme().onSurfaceVariant));
    };
    QObject::connect(button, &QToolButton::toggled, field, [field, update](bool shown) {
        if (!shown) {
            // The copy the field showed is dropped by the change to bullets: overwritten first.
            QString visible = field->displayText();
            wipe(visible);
        }
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        update();
    });
    update();
    auto* layout = new QHBoxLayout(field);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addStretch(1);
    layout->addWidget(button);
    // Keeps the typed text clear of the eye button, which lies inside the field at its right end.
    field->setTextMargins(0, 0, 28, 0);
    *eye = button;
    return field;
}

QLabel* errorLine(QWidget* parent, const QString& name)
{
    auto* label = arcaLabel(QString(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->hide();
    return label;
}

// Without an error this clears the text, hides the line and takes the mark off the field. Calling
// it on each validation is therefore what removes a message that no longer applies.
void showError(QLabel* label, QLineEdit* field, const std::optional<QString>& error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
    setFieldError(field, error.has_value());
}

} // namespace

ClaveFiscalDialog::ClaveFiscalDialog(qint64 clientId, Store store, QWidget* parent)
    : QDialog(parent)
    , m_clientId(clientId)
    , m_store(std::move(store))
{
    setObjectName(QStringLiteral("claveFiscalDialog"));
    setWindowTitle(QStringLiteral("Clave fiscal del cliente"));
    setMaximumWidth(400);
    const FormDialogFrame frame = addFormDialogFrame(this, QStringLiteral("Clave fiscal del cliente"), 352);
    auto* form = new QVBoxLayout(frame.content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    auto* intro = arcaLabel(QStringLiteral("Ingresá la clave fiscal del cliente para que el sistema pueda consultar su "
                                           "estado en ARCA. El valor no se mostrará una vez guardado."),
                            frame.content);
    intro->setWordWrap(true);
    setTextRole(intro, TextRole::bodySmall);
    setTextTone(intro, TextTone::muted);
    form->addWidget(intro);
    form->addSpacing(8);
    form->addWidget(fieldCaption(QStringLiteral("Clave fiscal"), frame.content));
    m_clave = secretField(frame.content, QStringLiteral("claveFiscalField"), &m_claveEye);
    form->addWidget(m_clave);
    m_claveError = errorLine(frame.content, QStringLiteral("claveFiscalError"));
    form->addWidget(m_claveError);
    form->addSpacing(4);
    form->addWidget(fieldCaption(QStringLiteral("Confirmá la clave"), frame.content));
    m_confirm = secretField(frame.content, QStringLiteral("claveFiscalConfirmField"), &m_confirmEye);
    form->addWidget(m_confirm);
    m_confirmError = errorLine(frame.content, QStringLiteral("claveFiscalConfirmError"));
    form->addWidget(m_confirmError);
    m_error = errorLine(frame.content, QStringLiteral("claveFiscalSaveError"));
    QFont errorFont = m_error->font();
    errorFont.setPointSizeF(13);
    m_error->setFont(errorFont);
    form->addWidget(m_error);

    const FormDialogActions actions = addFormDialogActions(this, frame.outer);
    m_cancel = actions.cancel;
    m_saveButton = actions.confirm;
    // The confirm button leads to save() and not to accept(): the dialog closes only once the
    // clave has been stored.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { fireAndForget(save()); });
    m_clave->setFocus();
}

ClaveFiscalDialog::~ClaveFiscalDialog()
{
    // The fields are children of the dialog and are destroyed after this body, so they can still
    // be used here. Both texts are wiped because, with the eye left open, the displayed text is
    // the clave itself and not bullets.
    for (QLineEdit* field : {m_clave, m_confirm}) {
        // Both share the field's own buffers, so the wipes reach them.
        QString shown = field->displayText();
        wipe(shown);
        QString typed = field->text();
        wipe(typed);
        // Comes after the wipes: emptying the field first would let go of a buffer that still held
        // the clave.
        field->setText(QString());
    }
}

bool ClaveFiscalDialog::validate()
{
    // Taken as typed, without trimming, so blanks count towards the length. Seven characters are
    // refused and eight pass.
    const QString clave = m_clave->text();
    std::optional<QString> claveError;
    if (clave.isEmpty())
        claveError = QStringLiteral("La clave es obligatoria.");
    else if (clave.size() < 8)
        claveError = QStringLiteral("La clave fiscal debe tener al menos 8 caracteres.");
    const std::optional<QString> confirmError =
        m_confirm->text() != clave ? std::optional<QString>(QStringLiteral("Las claves no coinciden.")) : std::nullopt;
    // Both fields are judged and redrawn each time, but only the first refused one is scrolled to.
    // With both fields empty just the first shows an error, since two empty texts match.
    showError(m_claveError, m_clave, claveError);
    showError(m_confirmError, m_confirm, confirmError);
    if (claveError)
        bringRefusalIntoView(m_clave, m_claveError);
    else if (confirmError)
        bringRefusalIntoView(m_confirm, m_confirmError);
    return !claveError && !confirmError;
}

// Driven by the write's busy callback. m_saving is what save() tests against a second start. The
// eye buttons are handled here because the write is given only the cancel and save buttons.
void ClaveFiscalDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_saveButton->setText(saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
    m_claveEye->setEnabled(!saving);
    m_confirmEye->setEnabled(!saving);
}

QCoro::Task<void> ClaveFiscalDialog::save()
{
    if (m_saving || !validate())
        co_return;
    QPointer<ClaveFiscalDialog> self = this;
    ScreenWrite write;
    write.context = QStringLiteral("ClaveFiscalDialog.save");
    write.errorText = QStringLiteral("No se pudo guardar la clave fiscal. Intentá nuevamente.");
    // Tries the agency's message first, then the locked vault, and gives an empty string for
    // anything else.
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        if (const std::optional<QString> message = agencyMessage(failure))
            return *message;
        // The store refuses while the vault is locked.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            // Recognises the case by the exception's text, with upper and lower case significant.
            // If the store words its message differently, the user no longer gets the advice to
            // unlock the vault.
            if (QString::fromUtf8(error.what()).contains(QStringLiteral("Vault is locked")))
                return QStringLiteral("La bóveda está bloqueada. Desbloqueala desde la pestaña Credenciales.");
        } catch (...) {
            return QString();
        }
        return QString();
    };
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.buttons = {m_cancel, m_saveButton};
    write.onBusy = [self](bool saving) {
        if (self)
            self->setSaving(saving);
    };
    // Exactly as typed: a clave may begin or end with blanks.
    QCoro::Task<void> storing = m_store(m_clientId, SecretText::fromString(m_clave->text()));
    QCoro::Task<bool> run = runScreenWrite(this, std::move(write), std::move(storing));
    const bool ok = co_await std::move(run);
    // self is null when the dialog was closed during the wait. After a failure the dialog stays
    // open with what was typed, ready for another try.
    if (ok && self)
        accept();
}

// --- ArcaVerifyRow ---

QString condicionIvaChipText(CondicionIva condicion)
{
    // There is no default, so a compiler that checks enum switches can point out a value added
    // later. otro breaks out rather than returning, and shares the last return with any value
    // outside the enumerators.
    switch (condicion) {
    case CondicionIva::ri:
        return QStringLiteral("Responsable Inscripto");
    case CondicionIva::monotributo:
        return QStringLiteral("Monotributista");
    case CondicionIva::exento:
        return QStringLiteral("Exento");
    case CondicionIva::otro:
        break;
    }
    return QStringLiteral("Otro");
}

ArcaVerifyRow::ArcaVerifyRow(QLineEdit* cuitField, std::function<void()> verify, QWidget* parent)
    : QWidget(parent)
    , m_cuitField(cuitField)
    , m_verify(std::move(verify))
{
    setObjectName(QStringLiteral("arcaVerifyRow"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // Follows every change of the field, and stops when either goes.
    connect(cuitField, &QLineEdit::textChanged, this, &ArcaVerifyRow::rebuild);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &ArcaVerifyRow::rebuild);
    // The field may already hold a CUIT when the row is made, and textChanged reports only later
    // edits.
    rebuild();
}

// The row does no lookup of its own: clicks call m_verify, and the owner reports progress and
// results here. All three values are replaced together, so an empty record or error clears the one
// shown before.
void ArcaVerifyRow::setLookup(bool verifying, std::optional<PadronRecord> record, std::optional<QString> error)
{
    m_verifying = verifying;
    m_record = std::move(record);
    m_error = std::move(error);
    rebuild();
}

// Serves both the first lookup and the repeat after an error: same object name and same callback,
// with a different text and icon. A click may lead back to setLookup and so remove this very
// button, which clearLayout allows for by deleting it later.
QPushButton* ArcaVerifyRow::verifyButton(bool retry, bool enabled)
{
    const ColorScheme& scheme = Theme::current().scheme();
    auto* button = new QPushButton(retry ? QStringLiteral("Reintentar") : QStringLiteral("Verificar en ARCA"), this);
    button->setObjectName(QStringLiteral("arcaVerifyButton"));
    setButtonVariant(button, ButtonVariant::outlined);
    button->setIcon(retry ? glyphIcon(Glyph::refresh, scheme.primary) : glyphIcon(Glyph::search, scheme.primary));
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_verify)
            m_verify();
    });
    return button;
}

void ArcaVerifyRow::rebuild()
{
    clearLayout(m_layout);
    const QString text = m_cuitField ? m_cuitField->text().trimmed() : QString();
    const bool validCuit = !text.isEmpty() && Cuit::tryParse(text).has_value();
    // A result outlives an edit of the field. If a record is shown and the CUIT is then erased,
    // the row stays with its button disabled; it hides only when there is no valid CUIT, no record
    // and no error.
    if (!validCuit && !m_record && !m_error) {
        hide();
        return;
    }
    show();
    const ColorScheme& scheme = Theme::current().scheme();
    const qreal ratio = ratioOf(this);
    // At most one of progress line and verify button is added here. After an error neither is,
    // because the retry button goes under the message further down.
    if (m_verifying) {
        auto* progress = new QWidget(this);
        progress->setObjectName(QStringLiteral("arcaVerifyProgress"));
        auto* line = new QHBoxLayout(progress);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new Spinner(16, 2.0, progress));
        auto* label = arcaLabel(QStringLiteral("Consultando padrón…"), progress);
        label->setObjectName(QStringLiteral("arcaVerifyProgressText"));
        setTextRole(label, TextRole::bodySmall);
        setTextTone(label, TextTone::muted);
        line->addWidget(label);
        line->addStretch(1);
        m_layout->addWidget(progress);
    } else if (!m_error) {
        m_layout->addWidget(verifyButton(false, validCuit), 0, Qt::AlignLeft);
    }
    // Independent of m_verifying: a record the owner passes along during a new lookup stays
    // visible under the progress line.
    if (m_record) {
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(8, 6, chips);
        flow->setRowsLeftAligned(true);
        flow->addWidget(arcaChip(glyphPixmap(Glyph::checkCircleFilled, 16, scheme.onPrimaryContainer, ratio),
                                 condicionIvaChipText(m_record->condicionIva), scheme.primaryContainer,
                                 scheme.onPrimaryContainer, QStringLiteral("arcaVerifyCondicion"), chips));
        // Added next to the condition chip, not instead of it: a CUIT given de baja shows two
        // chips.
        if (m_record->status == PadronStatus::baja)
            flow->addWidget(arcaChip(glyphPixmap(Glyph::warning, 16, scheme.onErrorContainer, ratio),
                                     QStringLiteral("CUIT dado de baja en ARCA"), scheme.errorContainer,
                                     scheme.onErrorContainer, QStringLiteral("arcaVerifyBaja"), chips));
        m_layout->addWidget(chips);
        if (m_record->domicilio) {
            auto* address = arcaLabel(QStringLiteral("Domicilio fiscal: ") + *m_record->domicilio, this);
            address->setObjectName(QStringLiteral("arcaVerifyDomicilio"));
            address->setWordWrap(true);
            setTextRole(address, TextRole::bodySmall);
            setTextTone(address, TextTone::muted);
            m_layout->addWidget(address);
        }
    }
    if (m_error) {
        auto* chip = arcaChip(glyphPixmap(Glyph::error, 16, scheme.onErrorContainer, ratio), *m_error,
                              scheme.errorContainer, scheme.onErrorContainer, QStringLiteral("arcaVerifyError"), this);
        // A long message wraps inside the chip.
        if (auto* label = chip->findChild<QLabel*>(QStringLiteral("arcaVerifyErrorText")))
            label->setWordWrap(true);
        // Lets the layout make the chip narrower than its text on one line; without that the word
        // wrap set above would have no effect on a long message.
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_layout->addWidget(chip);
        // Under the failure, the same lookup again.
        if (!m_verifying)
            m_layout->addWidget(verifyButton(true, validCuit), 0, Qt::AlignLeft);
    }
}

} // namespace tallyra
