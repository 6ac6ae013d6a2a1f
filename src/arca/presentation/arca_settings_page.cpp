/*
 * Builds the ARCA settings page: a strip shown outside production mode, a production switch, and
 * tabs for the certificate and the delegations. The certificate tab is driven by m_state:
 * reloadCredentials sets it to loading and starts load, which stores the record, the pending
 * request or the failure and has showCard rebuild the cards. The production flag lives in the
 * preference notifier, whose changed signal leads to showProduction. The wizard and the discard
 * action finish by reloading instead of editing the cards. Coroutines hold the page through a
 * QPointer, because it can be destroyed while they wait.
 */
#include "arca/presentation/arca_settings_page.h"

#include "arca/application/csr_onboarding_service.h"
#include "arca/presentation/cert_tutorial_dialog.h"
#include "arca/presentation/cert_wizard_errors.h"
#include "core/error.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "settings/application/preference_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/vault_state_notifier.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The amber of the test-mode strip and icon, and the orange of the switch's warning.
const QColor arcaAmber(0xFF, 0xB3, 0x00);
const QColor arcaOrange(0xEF, 0x6C, 0x00);

// Looked up at each use, so widgets rebuilt after a theme change take the new colours.
const ColorScheme& colors()
{
    return Theme::current().scheme();
}

// Discards the request in progress through the service the factory gives.
QCoro::Task<void> discardWith(std::function<std::shared_ptr<CsrOnboardingService>()> onboarding)
{
    // A missing factory and a factory that returns null end in the same StateError. The local
    // shared_ptr keeps the service alive until the discard has finished.
    std::shared_ptr<CsrOnboardingService> service = onboarding ? onboarding() : nullptr;
    if (!service)
        throw StateError(QStringLiteral("certificate request service unavailable"));
    QCoro::Task<void> discarding = service->discardInProgressRequest();
    co_await std::move(discarding);
}

QLabel* pixmapLabel(Glyph icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new GlyphLabel(icon, size, color, parent);
    label->setFixedSize(size, size);
    return label;
}

// Plain text format matters for text from elsewhere, such as the failure message in showCard: any
// markup in it is displayed literally instead of being interpreted.
QLabel* wrapped(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, role);
    return label;
}

// The switch's question: only an explicit "Activar producción" answers true.
QCoro::Task<bool> confirmProduction(QWidget* parent)
{
    // Held weakly because the dialog is a child of `parent` and may be destroyed with it during
    // the wait; hence the test before deleteLater().
    QPointer<QDialog> dialog = makeConfirmDialog(
        parent, Confirmation{QStringLiteral("productionConfirmDialog"), QStringLiteral("Activar modo producción"),
                             QStringLiteral("Estás por activar el modo producción. Las operaciones afectarán datos "
                                            "reales en ARCA.\n\nAsegurate de que el certificado cargado corresponde a "
                                            "un número de CUIT real y que tenés las delegaciones correctamente "
                                            "configuradas."),
                             QStringLiteral("Activar producción"), ButtonVariant::filled});
    // The icon goes above the dialog's other content. If the layout is not a vertical box, the
    // question is simply asked without it.
    if (auto* column = qobject_cast<QVBoxLayout*>(dialog->layout()))
        column->insertWidget(0, pixmapLabel(Glyph::warning, 40, arcaOrange, dialog), 0, Qt::AlignLeft);
    // The button is found by its object name, and its own style sheet replaces the look of the
    // filled variant with the warning orange.
    if (auto* accept = dialog->findChild<QPushButton*>(QStringLiteral("confirmAccept")))
        accept->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; }")
                                  .arg(cssColor(arcaOrange)));
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    if (dialog)
        dialog->deleteLater();
    co_return answer == QDialog::Accepted;
}

} // namespace

// --- sandbox banner --------------------------------------------------------------------------

ArcaSandboxBanner::ArcaSandboxBanner(bool show, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_show(show)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip = new QFrame(this);
    m_strip->setObjectName(QStringLiteral("sandboxStrip"));
    auto* line = new QHBoxLayout(m_strip);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(8);
    line->addStretch(1);
    m_icon = new QLabel(m_strip);
    line->addWidget(m_icon);
    auto* text = new QLabel(QStringLiteral("MODO HOMOLOGACIÓN — Los datos son de prueba y no tienen valor legal."),
                            m_strip);
    text->setObjectName(QStringLiteral("sandboxText"));
    setTextRole(text, TextRole::labelMedium);
    line->addWidget(text);
    line->addStretch(1);
    column->addWidget(m_strip);
    // The page becomes a child of the banner and is destroyed with it. Its stretch of 1 gives it
    // the height the strip leaves, so hiding the strip lets the page grow into that space.
    page->setParent(this);
    column->addWidget(page, 1);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { restyle(); });
    restyle();
    m_strip->setVisible(m_show);
}

void ArcaSandboxBanner::setShow(bool show)
{
    m_show = show;
    m_strip->setVisible(show);
}

void ArcaSandboxBanner::restyle()
{
    // Dark text on amber in both brightnesses: the strip must read as a warning either way.
    const QColor ink(0x3E, 0x27, 0x00);
    // The selectors are tied to the strip's object name, so labels elsewhere on the page keep
    // their own colours.
    m_strip->setStyleSheet(QStringLiteral("#sandboxStrip { background: %1; } #sandboxStrip QLabel { color: %2; "
                                          "font-weight: 600; }")
                               .arg(cssColor(arcaAmber), cssColor(ink)));
    // The pixmap has its colour and pixel ratio baked in; a style sheet cannot recolour it, so it
    // is drawn again here.
    m_icon->setPixmap(glyphPixmap(Glyph::science, 16, ink, devicePixelRatioF()));
}

// --- page ------------------------------------------------------------------------------------

ArcaSettingsPage::ArcaSettingsPage(ArcaSettingsPageDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("arcaSettingsPage"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* appBar = new QWidget(content);
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(24, 16, 16, 8);
    auto* title = new QLabel(QStringLiteral("Integración ARCA"), appBar);
    title->setObjectName(QStringLiteral("pageTitle"));
    setTextRole(title, TextRole::titleLarge);
    m_toggle = new QToolButton(appBar);
    m_toggle->setObjectName(QStringLiteral("productionToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setIconSize(QSize(24, 24));
    // The click does not change the button by itself; icon and tooltip follow once the notifier
    // reports a new value.
    connect(m_toggle, &QToolButton::clicked, this,
            [this] { fireAndForget(toggleProduction(this, m_deps.production)); });
    bar->addWidget(title, 1);
    bar->addWidget(m_toggle);
    column->addWidget(appBar);

    m_tabs = new QTabWidget(content);
    m_tabs->setObjectName(QStringLiteral("arcaTabs"));
    m_tabs->setDocumentMode(true);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* certificatePane = new QWidget;
    m_cardHost = new QVBoxLayout(certificatePane);
    m_cardHost->setContentsMargins(24, 24, 24, 24);
    // This trailing stretch holds the card at the top of the pane. showCard inserts at index 0,
    // ahead of it.
    m_cardHost->addStretch(1);
    scroll->setWidget(certificatePane);
    m_tabs->addTab(scroll, QStringLiteral("Certificado"));
    m_tabs->setTabIcon(0, glyphIcon(Glyph::shield, colors().onSurfaceVariant));

    m_delegations = new QWidget;
    auto* delegations = new QVBoxLayout(m_delegations);
    auto* waiting = new QProgressBar(m_delegations);
    waiting->setObjectName(QStringLiteral("delegationsLoading"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    waiting->setRange(0, 0);
    waiting->setMaximumWidth(160);
    delegations->addStretch(1);
    delegations->addWidget(waiting, 0, Qt::AlignHCenter);
    delegations->addStretch(1);
    m_tabs->addTab(m_delegations, QStringLiteral("Delegaciones"));
    m_tabs->setTabIcon(1, glyphIcon(Glyph::group, colors().onSurfaceVariant));
    column->addWidget(m_tabs, 1);

    // No delegations are listed here yet: after the momentary indicator the empty view.
    QTimer::singleShot(0, m_delegations, [this, waiting] {
        waiting->hide();
        auto* empty = new QWidget(m_delegations);
        empty->setObjectName(QStringLiteral("emptyDelegations"));
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setSpacing(12);
        emptyColumn->addWidget(pixmapLabel(Glyph::group, 64, colors().onSurfaceVariant, empty), 0, Qt::AlignHCenter);
        auto* heading = wrapped(QStringLiteral("Sin delegaciones registradas"), empty, TextRole::titleMedium);
        heading->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(heading);
        auto* text = wrapped(QStringLiteral("Las delegaciones de los clientes aparecen aquí después de realizar la "
                                            "primera consulta al padrón o estado fiscal."),
                             empty);
        text->setAlignment(Qt::AlignCenter);
        text->setMaximumWidth(420);
        setTextTone(text, TextTone::muted);
        emptyColumn->addWidget(text, 0, Qt::AlignHCenter);
        // The layout holds stretch, bar, stretch at indexes 0, 1 and 2. Inserting at 2 puts the
        // view between the hidden bar and the last stretch, so it stays centred.
        qobject_cast<QVBoxLayout*>(m_delegations->layout())->insertWidget(2, empty, 0, Qt::AlignHCenter);
        empty->show();
    });

    // `content` already holds the app bar and tabs; the banner takes it over, and the outer layout
    // then needs just the banner.
    m_banner = new ArcaSandboxBanner(!productionOn(), content, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_banner);

    // Without a notifier the page stays in homologation mode and toggleProduction returns at once.
    if (m_deps.production)
        connect(m_deps.production, &PreferenceNotifierBase::changed, this, [this] { showProduction(); });
    // Icons are drawn in a fixed colour and card colours are chosen when a card is built, so a
    // theme change has to redraw the icons and rebuild the cards.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] {
        m_tabs->setTabIcon(0, glyphIcon(Glyph::shield, colors().onSurfaceVariant));
        m_tabs->setTabIcon(1, glyphIcon(Glyph::group, colors().onSurfaceVariant));
        showProduction();
        showCard();
    });
    showProduction();
    showCard();
    // Started last: the read runs immediately up to its first suspension and may even finish
    // there, so the widgets that showCard touches must already exist.
    reloadCredentials();
}

// A missing notifier or a value not yet known counts as homologation, so the test-mode strip is
// shown until production is known to be on.
bool ArcaSettingsPage::productionOn() const
{
    return m_deps.production && m_deps.production->value().value_or(false);
}

// Strip, icon and tooltip are set together from one reading of the flag, so they cannot disagree.
void ArcaSettingsPage::showProduction()
{
    const bool on = productionOn();
    m_banner->setShow(!on);
    m_toggle->setIcon(on ? glyphIcon(Glyph::cloudDone, colors().primary) : glyphIcon(Glyph::science, arcaAmber));
    m_toggle->setToolTip(on ? QStringLiteral("Modo producción activo") : QStringLiteral("Modo homologación activo"));
}

// Passed to the wizard as its environment, so the wizard starts in the mode the strip and the
// switch are showing.
ArcaEnvironment ArcaSettingsPage::shownEnvironment() const
{
    return productionOn() ? ArcaEnvironment::prod : ArcaEnvironment::homo;
}

// The serial is raised before the read starts, which makes any earlier read stale. If read 1 is
// still waiting when a reload starts read 2, read 1 resumes, finds 2 instead of its own 1, and
// drops its result, failure included.
void ArcaSettingsPage::reloadCredentials()
{
    m_state = CardState::loading;
    showCard();
    fireAndForget(load(this, m_deps, ++m_loadSerial));
}

// `self` is weak and `deps` is a copy kept in the coroutine, so the read can go on after the page
// is destroyed. Results stay in locals until the check on `self` and the serial has passed.
QCoro::Task<void> ArcaSettingsPage::load(QPointer<ArcaSettingsPage> self, ArcaSettingsPageDeps deps, quint64 serial)
{
    std::optional<ArcaCredentials> record;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<ArcaCredentials>> reading = deps.loadCredentials();
        record = co_await std::move(reading);
    } catch (...) {
        // Kept for later instead of being shown here, because a stale read must not put its error
        // on the page.
        failure = std::current_exception();
        logScreenFailure(QStringLiteral("ArcaSettingsPage.loadCredentials"), failure, LogLevel::fine);
    }
    // A request generated and saved waits for the agency's certificate: the page offers it
    // again. An unreadable one is only logged; the wizard checks once more when opened.
    std::optional<CsrOnboardingRecord> request;
    // After a failed read the page shows the error alone, so asking for a pending request would
    // serve nothing.
    if (!failure) {
        try {
            std::shared_ptr<CsrOnboardingService> onboarding = deps.csrOnboarding ? deps.csrOnboarding() : nullptr;
            if (onboarding) {
                QCoro::Task<std::optional<CsrOnboardingRecord>> asking = onboarding->getInProgressRequest();
                request = co_await std::move(asking);
            }
        } catch (...) {
            logScreenFailure(QStringLiteral("ArcaSettingsPage.getInProgressRequest"), std::current_exception(),
                             LogLevel::fine);
        }
    }
    // Only the newest read is shown.
    if (!self || self->m_loadSerial != serial)
        co_return;
    // m_record and m_request keep their earlier values here; showCard does not read them in the
    // failed state.
    if (failure) {
        self->m_state = CardState::failed;
        self->m_failure = cert_wizard::failureText(failure);
    } else {
        self->m_record = std::move(record);
        self->m_request = std::move(request);
        // Chosen after m_record is assigned, and from it: the record state therefore implies a
        // stored record, which showCard dereferences without a test.
        self->m_state = self->m_record ? CardState::record : CardState::none;
    }
    self->showCard();
}

void ArcaSettingsPage::showCard()
{
    // The old card is hidden at once so that it does not overlap the new one, but deleted from the
    // event loop, which allows a replacement while one of its own buttons is still handling a
    // click.
    if (m_card) {
        m_cardHost->removeWidget(m_card);
        m_card->hide();
        m_card->deleteLater();
    }
    QWidget* pane = m_cardHost->parentWidget();
    switch (m_state) {
    case CardState::loading: {
        auto* bar = new QProgressBar(pane);
        bar->setObjectName(QStringLiteral("certLoading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        // The bar inserts itself and returns because it is centred; the other states share the
        // insertion at the end, which lets a card take the full width.
        m_card = bar;
        m_cardHost->insertWidget(0, bar, 0, Qt::AlignHCenter);
        bar->show();
        return;
    }
    case CardState::failed: {
        auto* label = wrapped(QStringLiteral("Error al cargar certificado: ") + m_failure, pane);
        label->setObjectName(QStringLiteral("certError"));
        setTextTone(label, TextTone::error);
        m_card = label;
        break;
    }
    case CardState::none:
    case CardState::record: {
        auto* cards = new QWidget(pane);
        auto* stacked = new QVBoxLayout(cards);
        stacked->setContentsMargins(0, 0, 0, 0);
        stacked->setSpacing(16);
        // A record and a pending request can appear together, as when a replacement is under way.
        // With a request but no record, only the request card is shown, so there is no second
        // button offering to start from nothing.
        if (m_state == CardState::record)
            stacked->addWidget(certStatusCard(*m_record));
        else if (!m_request)
            stacked->addWidget(noCertCard());
        if (m_request)
            stacked->addWidget(pendingRequestCard(*m_request));
        m_card = cards;
        break;
    }
    }
    // Index 0 keeps the card ahead of the stretch added in the constructor. A child created after
    // its parent is on screen starts hidden, hence the show().
    m_cardHost->insertWidget(0, m_card);
    m_card->show();
}

// Created under the pane, then moved under the `cards` container by the layout in showCard, so it
// is deleted along with that container. The other two card builders work the same way.
QWidget* ArcaSettingsPage::noCertCard()
{
    auto* card = new QFrame(m_cardHost->parentWidget());
    card->setObjectName(QStringLiteral("noCertCard"));
    setCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(pixmapLabel(Glyph::shield, 32, colors().primary, card));
    heading->addWidget(wrapped(QStringLiteral("Sin certificado configurado"), card, TextRole::titleMedium), 1);
    column->addLayout(heading);
    column->addWidget(wrapped(QStringLiteral("Para usar ARCA necesitás cargar el certificado digital del estudio "
                                             "contable. El certificado se obtiene en el portal de ARCA/AFIP."),
                              card));
    auto* configure =
        new QPushButton(glyphIcon(Glyph::addCircle, colors().onPrimary), QStringLiteral("Configurar certificado"), card);
    configure->setObjectName(QStringLiteral("configureCertButton"));
    setButtonVariant(configure, ButtonVariant::filled);
    connect(configure, &QPushButton::clicked, this, [this] { openWizard(); });
    column->addWidget(configure, 0, Qt::AlignLeft);
    return card;
}

QWidget* ArcaSettingsPage::certStatusCard(const ArcaCredentials& record)
{
    // Without an injected clock the system time is used. Expiry is judged when the card is built,
    // so a card left on screen does not turn expired until it is rebuilt.
    const QDateTime now = m_deps.clock ? m_deps.clock->nowUtc() : QDateTime::currentDateTimeUtc();
    // The comparison is strict: at the exact instant of validUntil the certificate still counts as
    // current.
    const bool expired = record.validUntil < now;
    auto* card = new QFrame(m_cardHost->parentWidget());
    card->setObjectName(QStringLiteral("certStatusCard"));
    // A dynamic property, so the state can be read through property() or matched by a style sheet
    // selector.
    card->setProperty("expired", expired);
    setCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(pixmapLabel(Glyph::verified, 32, expired ? colors().error : colors().primary, card));
    heading->addWidget(wrapped(QStringLiteral("Certificado cargado"), card, TextRole::titleMedium));
    if (expired) {
        auto* chip = new QLabel(QStringLiteral("VENCIDO"), card);
        chip->setObjectName(QStringLiteral("expiredChip"));
        setTextRole(chip, TextRole::labelSmall);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: 600; border-radius: 8px; "
                                           "padding: 2px 8px; }")
                                .arg(cssColor(colors().errorContainer), cssColor(colors().onErrorContainer)));
        heading->addWidget(chip);
    }
    heading->addStretch(1);
    column->addLayout(heading);

    // The row is returned before it joins the column, together with its value label, so the caller
    // can still add to it: the expiry row may turn its value red, and the fingerprint row gets a
    // copy button ahead of the stretch.
    const auto addRow = [&](const QString& label, const QString& value, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(label, card);
        caption->setFixedWidth(130);
        setTextTone(caption, TextTone::muted);
        auto* shown = new QLabel(value, card);
        shown->setObjectName(name);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(caption);
        row->addWidget(shown);
        return std::make_pair(row, shown);
    };
    auto cuit = addRow(QStringLiteral("CUIT"), record.cuit.toString(), QStringLiteral("cuitValue"));
    cuit.first->addStretch(1);
    column->addLayout(cuit.first);
    // The day shown is the local one: an expiry at 01:00 UTC on 10 May reads 09/05 on a machine at
    // UTC-3. The expired flag compares instants, so the time zone does not affect it.
    auto until = addRow(QStringLiteral("Vencimiento"),
                        record.validUntil.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")),
                        QStringLiteral("validUntilValue"));
    if (expired)
        setTextTone(until.second, TextTone::error);
    until.first->addStretch(1);
    column->addLayout(until.first);
    // Taken as a copy because the click handler keeps it, while `record` refers to m_record, which
    // a later load replaces.
    const QString fingerprint = record.certFingerprint.value();
    // Shows the first 16 characters and an ellipsis; the copy button puts the whole fingerprint on
    // the clipboard.
    auto print =
        addRow(QStringLiteral("Huella digital"), fingerprint.left(16) + QStringLiteral("…"), QStringLiteral("fingerprintValue"));
    auto* copy = new QToolButton(card);
    copy->setObjectName(QStringLiteral("copyFingerprintButton"));
    copy->setToolTip(QStringLiteral("Copiar"));
    copy->setAutoRaise(true);
    copy->setIcon(glyphIcon(Glyph::contentCopy, colors().onSurfaceVariant));
    copy->setIconSize(QSize(16, 16));
    connect(copy, &QToolButton::clicked, this, [this, fingerprint] {
        QGuiApplication::clipboard()->setText(fingerprint);
        showSuccessSnackBar(this, QStringLiteral("Huella digital copiada al portapapeles"));
    });
    print.first->addWidget(copy);
    print.first->addStretch(1);
    column->addLayout(print.first);

    auto* replace =
        new QPushButton(glyphIcon(Glyph::refresh, colors().primary), QStringLiteral("Reemplazar certificado"), card);
    replace->setObjectName(QStringLiteral("replaceCertButton"));
    setButtonVariant(replace, ButtonVariant::outlined);
    // Replacing runs the same path as a first set-up; the current record is not passed along.
    connect(replace, &QPushButton::clicked, this, [this] { openWizard(); });
    column->addWidget(replace, 0, Qt::AlignLeft);
    return card;
}

QWidget* ArcaSettingsPage::pendingRequestCard(const CsrOnboardingRecord& request)
{
    auto* card = new QFrame(m_cardHost->parentWidget());
    card->setObjectName(QStringLiteral("pendingRequestCard"));
    setCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(pixmapLabel(Glyph::shield, 32, arcaAmber, card));
    heading->addWidget(wrapped(QStringLiteral("Solicitud de certificado en curso"), card, TextRole::titleMedium), 1);
    column->addLayout(heading);
    const QString environment = request.environment == ArcaEnvironment::prod ? QStringLiteral("producción")
                                                                             : QStringLiteral("homologación");
    // The three values go into one arg() call, which substitutes them in a single pass, so a "%"
    // inside a value is not taken for another placeholder.
    auto* text = wrapped(QStringLiteral("El %1 generaste la solicitud para el CUIT %2 (%3). Subila al portal de ARCA "
                                        "y, cuando ARCA emita el certificado, continuá la solicitud para cargarlo.")
                             .arg(request.createdAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")),
                                  request.subject.cuit().toString(), environment),
                         card);
    text->setObjectName(QStringLiteral("pendingRequestText"));
    column->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* resume = new QPushButton(QStringLiteral("Continuar solicitud"), card);
    resume->setObjectName(QStringLiteral("resumeRequestButton"));
    setButtonVariant(resume, ButtonVariant::filled);
    // Nothing about the request is passed here; runWizard hands the wizard the onboarding service,
    // which can be asked for the request in progress.
    connect(resume, &QPushButton::clicked, this, [this] { openWizard(); });
    actions->addWidget(resume);
    auto* discard = new QPushButton(QStringLiteral("Descartar solicitud"), card);
    discard->setObjectName(QStringLiteral("discardRequestButton"));
    setButtonVariant(discard, ButtonVariant::text);
    // Ignored while runWizard is active, since the wizard may be working on the very request that
    // would be discarded.
    connect(discard, &QPushButton::clicked, this, [this] {
        if (!m_opening)
            fireAndForget(discardRequest(this, m_deps.csrOnboarding));
    });
    actions->addWidget(discard);
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

// Asks first, then discards, then reloads. The factory is taken by value so that it stays usable
// while the question is open, even if the page goes away.
QCoro::Task<void> ArcaSettingsPage::discardRequest(QPointer<ArcaSettingsPage> self,
                                                   std::function<std::shared_ptr<CsrOnboardingService>()> onboarding)
{
    QCoro::Task<bool> asking = confirmDiscardRequest(self);
    const bool confirmed = co_await std::move(asking);
    // The page may have been destroyed while the question was open, so a yes alone is not enough
    // to go on.
    if (!confirmed || !self)
        co_return;
    ScreenWrite write;
    write.context = QStringLiteral("ArcaSettingsPage.discardRequest");
    write.errorText = QStringLiteral("No se pudo descartar la solicitud. Intentá de nuevo en unos segundos.");
    // An exception from discardWith, including its StateError for a missing service, stays inside
    // the task, which is then handed to runScreenWrite together with the error text.
    QCoro::Task<void> discarding = discardWith(std::move(onboarding));
    QCoro::Task<bool> run = runScreenWrite(self.data(), std::move(write), std::move(discarding));
    const bool discarded = co_await std::move(run);
    // On false the request card stays as it is, so the user can try again.
    if (discarded)
        self->reloadCredentials();
}

QCoro::Task<void> ArcaSettingsPage::toggleProduction(QPointer<ArcaSettingsPage> self,
                                                     PreferenceNotifier<bool>* production)
{
    if (!self || !production)
        co_return;
    // Leaving production needs no question, so `next` is already right for that case; turning
    // production on requires an explicit yes first.
    bool next = false;
    if (!self->productionOn()) {
        QCoro::Task<bool> asking = confirmProduction(self);
        // The answer is awaited before `self` is tested, because the page can disappear during the
        // wait.
        if (!co_await std::move(asking) || !self)
            co_return;
        next = true;
    }
    try {
        // The notifier shows the new value at once and restores the old one if the save fails.
        QCoro::Task<void> setting = production->set(next);
        co_await std::move(setting);
    } catch (...) {
        // The failure is logged and goes no further, so the fire-and-forget caller receives no
        // exception.
        logScreenFailure(QStringLiteral("ArcaSettingsPage.production"), std::current_exception());
    }
}

// Shared by the configure, replace and resume buttons. runWizard sets m_opening before its first
// suspension, so the flag is already up when a second click arrives.
void ArcaSettingsPage::openWizard()
{
    if (m_opening)
        return;
    fireAndForget(runWizard(this, m_deps));
}

// Brings the vault to an unlocked state, obtains both services, shows the wizard and schedules a
// reload. Each step can end the run early, and `deps` is a copy so that its callbacks remain
// available across the waits.
QCoro::Task<void> ArcaSettingsPage::runWizard(QPointer<ArcaSettingsPage> self, ArcaSettingsPageDeps deps)
{
    // Set while the vault dialogs and the wizard are shown: a second press does nothing.
    self->m_opening = true;
    // Lowers the flag on whichever way the coroutine ends, an early co_return or an exception
    // included; otherwise the buttons would stay dead. The weak pointer covers a page destroyed in
    // the meantime.
    struct Clear {
        QPointer<ArcaSettingsPage> page;
        ~Clear()
        {
            if (page)
                page->m_opening = false;
        }
    } clear{self};

    // A missing vault counts as locked. It is a lambda because the state has to be read again
    // after the dialog.
    const auto unlocked = [&deps] { return deps.vault && deps.vault->state().isUnlocked(); };
    if (!unlocked()) {
        // A vault never set up gets the set-up dialog; any other locked state, or no vault at all,
        // gets the unlock dialog.
        const bool none = deps.vault && deps.vault->state().kind() == VaultStateKind::notInitialized;
        // The reference stays valid over the co_await because `deps` is the coroutine's own
        // parameter.
        const auto& show = none ? deps.setUpVault : deps.unlockVault;
        if (!show)
            co_return;
        QCoro::Task<bool> asking = show(self);
        const bool answered = co_await std::move(asking);
        // A positive answer is not taken as proof: the vault itself must now report that it is
        // unlocked.
        if (!self || !answered || !unlocked())
            co_return;
    }

    std::shared_ptr<CertificateService> certificates;
    // A factory that throws and one that returns null end in the same message below; the exception
    // adds a log entry.
    try {
        certificates = deps.certificateService ? deps.certificateService() : nullptr;
    } catch (...) {
        logScreenFailure(QStringLiteral("ArcaSettingsPage.certificateService"), std::current_exception());
    }
    if (!certificates) {
        showErrorSnackBar(self, QStringLiteral("El servicio de certificados no pudo iniciarse. Intentá de nuevo en "
                                               "unos segundos."));
        co_return;
    }
    std::shared_ptr<CsrOnboardingService> onboarding = deps.csrOnboarding ? deps.csrOnboarding() : nullptr;
    if (!onboarding) {
        showErrorSnackBar(self, QStringLiteral("El servicio de certificados no está disponible. Intentá de nuevo en "
                                               "unos segundos."));
        co_return;
    }
    // The environment is read now, after the vault dialogs, not when the button was pressed. The
    // two local shared_ptrs keep the services alive while the wizard is open.
    QCoro::Task<std::optional<ArcaCredentials>> showing =
        deps.openWizard(self, certificates, onboarding, self->shownEnvironment());
    // The returned credentials are ignored; the reload below reads the stored state, which also
    // covers a request saved or discarded without a new certificate.
    co_await std::move(showing);
    if (!self)
        co_return;
    // After the wizard has gone from the screen, the cards read the new record and any request
    // left in progress (one generated and saved, or discarded there).
    QTimer::singleShot(0, self, [self] {
        // By the time the timer fires, runWizard has ended and m_opening is down again, so the
        // buttons on the rebuilt cards respond.
        if (self)
            self->reloadCredentials();
    });
}

} // namespace tallyra
