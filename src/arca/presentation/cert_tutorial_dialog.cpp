/*
 * Runs the wizard that gives the studio an ARCA certificate, either by importing a certificate and
 * key or by generating a key and a signing request and then loading what the agency issues. The
 * whole view is a function of a branch, a step number and an error: every move changes those
 * members and render() rebuilds title, body and footer from them. Work goes through start/run
 * pairs, where the start method checks and shows the busy state and the static coroutine awaits a
 * service, checks that the dialog still lives, and then stores a result or an error.
 * showCertTutorialDialog opens the dialog, waits for its end and hands back the stored record.
 */
#include "arca/presentation/cert_tutorial_dialog.h"
#include "arca/presentation/cert_wizard_errors.h"
#include "arca/presentation/cert_wizard_parts.h"

#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "design_system/components/digit_mask.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

using namespace cert_wizard;

const char* const kArcaPublicSite = "https://www.arca.gob.ar";

namespace {

// Characters kept from the end of a longer path; the ellipsis that shortenedPath puts in front
// comes on top of these.
constexpr int kPathShown = 50;

} // namespace

// The header, body host, error box, footer row and form fields must all exist before the first
// render(), which writes to each of them without a null check.
CertTutorialDialog::CertTutorialDialog(QWidget* context, CertWizardDeps deps)
    : ModalOverlay(context, false, 24, 24, 12, false)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("certTutorialDialog"));
    setAccessibleName(QStringLiteral("Configurar certificado ARCA"));
    OverlayCard* box = card();
    box->setMinimumWidth(400);
    box->setMaximumWidth(560);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);

    column->addLayout(buildHeader());
    m_bodyHost = new QVBoxLayout;
    m_bodyHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHost, 1);
    column->addWidget(buildErrorBox());
    m_footer = new QHBoxLayout;
    m_footer->setContentsMargins(0, 6, 0, 0);
    m_footer->addStretch(1);
    column->addLayout(m_footer);

    buildFormFields();
    // The fields are children of the dialog but belong to no layout yet, so they are hidden until
    // a body takes them in.
    stowFields();
    // Icons, pixmaps and style sheets carry fixed colours, so a theme change needs a full rebuild
    // and not just a repaint.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { render(); });

    render();
    // Started after the first render() so that the window has content while the service looks for
    // a stored request; the answer may switch the view to the resume branch later.
    fireAndForget(checkInProgress(this, m_deps.onboarding));
}

QHBoxLayout* CertTutorialDialog::buildHeader()
{
    auto* header = new QHBoxLayout;
    m_title = new QLabel(card());
    m_title->setObjectName(QStringLiteral("wizardTitle"));
    m_title->setWordWrap(true);
    setTextRole(m_title, TextRole::titleLarge);
    m_close = new QToolButton(card());
    m_close->setObjectName(QStringLiteral("wizardClose"));
    m_close->setToolTip(QStringLiteral("Cancelar"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, [this] { close(false); });
    header->addWidget(m_title, 1);
    header->addWidget(m_close, 0, Qt::AlignTop);
    return header;
}

QWidget* CertTutorialDialog::buildErrorBox()
{
    m_errorBox = new QFrame(card());
    m_errorBox->setObjectName(QStringLiteral("wizardError"));
    auto* errorLine = new QHBoxLayout(m_errorBox);
    errorLine->setContentsMargins(12, 10, 8, 10);
    errorLine->setSpacing(10);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setObjectName(QStringLiteral("wizardErrorIcon"));
    auto* errorColumn = new QVBoxLayout;
    m_errorText = paragraph(QString(), m_errorBox);
    m_errorText->setObjectName(QStringLiteral("wizardErrorText"));
    // Service messages are shown literally: with QLabel's automatic format, text that looks like
    // HTML would be rendered as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorDetailLink = new QLabel(m_errorBox);
    m_errorDetailLink->setObjectName(QStringLiteral("wizardErrorDetail"));
    m_errorDetailLink->setTextFormat(Qt::RichText);
    // The link's target is only a placeholder, as the handler ignores it and opens the detail
    // dialog itself.
    connect(m_errorDetailLink, &QLabel::linkActivated, this, [this] { showTechnicalDetail(); });
    errorColumn->addWidget(m_errorText);
    errorColumn->addWidget(m_errorDetailLink);
    auto* errorClose = new QToolButton(m_errorBox);
    errorClose->setObjectName(QStringLiteral("wizardErrorClose"));
    errorClose->setToolTip(QStringLiteral("Cerrar"));
    errorClose->setAutoRaise(true);
    connect(errorClose, &QToolButton::clicked, this, [this] {
        // clearError() changes only the stored text, so the render() after it is what hides the
        // box. What was typed survives the rebuild because the fields are stowed first.
        clearError();
        render();
    });
    errorLine->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLine->addLayout(errorColumn, 1);
    errorLine->addWidget(errorClose, 0, Qt::AlignTop);
    return m_errorBox;
}

void CertTutorialDialog::showTechnicalDetail()
{
    // An error can come without a detail, as the one for an unparsable CUIT in runGenerate does;
    // there is then nothing to show.
    if (!m_errorDetail)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("technicalDetailDialog"));
    dialog->setWindowTitle(QStringLiteral("Detalle técnico"));
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Detalle técnico"), dialog);
    setTextRole(heading, TextRole::titleMedium);
    auto* detail = paragraph(*m_errorDetail, dialog);
    detail->setTextFormat(Qt::PlainText);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* closeButton = new QPushButton(QStringLiteral("Cerrar"), dialog);
    setButtonVariant(closeButton, ButtonVariant::text);
    connect(closeButton, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(heading);
    layout->addWidget(detail);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
    // open() returns at once and nobody keeps the pointer, so the dialog has to delete itself on
    // closing. Without this each look at the detail would leave one more child until the wizard
    // goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void CertTutorialDialog::buildFormFields()
{
    // The form's fields live as long as the wizard: what was typed survives every step.
    m_cuit = new QLineEdit(this);
    m_cuit->setObjectName(QStringLiteral("cuitField"));
    m_cuit->setPlaceholderText(QStringLiteral("Ej: 20-12345678-9"));
    m_cuit->setInputMethodHints(Qt::ImhDigitsOnly);
    // The mask has 2 + 8 + 1 = 11 digit places, in the same shape as the placeholder's example.
    installDigitMask(m_cuit, QStringLiteral("##-########-#"));
    m_cuitError = new QLabel(QStringLiteral("CUIT inválido — verificá el número"), this);
    m_cuitError->setObjectName(QStringLiteral("cuitError"));
    setTextTone(m_cuitError, TextTone::error);
    setTextRole(m_cuitError, TextRole::bodySmall);
    // This text becomes the organization of the request's subject in runGenerate, and m_certName
    // below becomes its common name.
    m_studioName = new QLineEdit(this);
    m_studioName->setObjectName(QStringLiteral("studioNameField"));
    m_studioName->setPlaceholderText(QStringLiteral("Nombre del estudio o contador"));
    m_studioName->setMaxLength(64);
    m_certName = new QLineEdit(this);
    m_certName->setObjectName(QStringLiteral("certNameField"));
    m_certName->setPlaceholderText(QStringLiteral("Nombre del certificado, ej. contador_principal"));
    m_certName->setMaxLength(64);
    // These three fields decide whether "Siguiente" is enabled, so each change checks the form
    // again. The passphrase is left out because it is optional and belongs to the import branch.
    for (QLineEdit* field : {m_cuit, m_studioName, m_certName})
        connect(field, &QLineEdit::textChanged, this, [this] { refreshForm(); });
    m_passphrase = new QLineEdit(this);
    m_passphrase->setObjectName(QStringLiteral("passphraseField"));
    m_passphrase->setEchoMode(QLineEdit::Password);
    m_passphrase->setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(QChar(0x2022).unicode()));
    m_passphrase->setPlaceholderText(QStringLiteral("Opcional — solo para claves protegidas con contraseña"));
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("passphraseReveal"));
    m_reveal->setAutoRaise(true);
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        // Holds the state after this click, not before it: a field still in Password mode gives
        // true, turns to Normal and gets the visibilityOff icon, which stands for the next click.
        const bool shown = m_passphrase->echoMode() == QLineEdit::Password;
        m_passphrase->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_reveal->setIcon(glyphIcon(shown ? Glyph::visibilityOff : Glyph::visibility, colors().onSurfaceVariant));
    });
}

// In the two long branches m_step is the index into the list, so the order of the titles must
// match the step numbers used by closeShown(), footerButtons() and the run methods. For example,
// import step 2 gives "Paso 2: Seleccioná la clave privada". value() yields an empty string for a
// step outside the list instead of failing.
QString CertTutorialDialog::title() const
{
    switch (m_branch) {
    case CertWizardBranch::selector:
        return QStringLiteral("Configurar certificado ARCA");
    case CertWizardBranch::resume:
        return QStringLiteral("Solicitud en curso");
    case CertWizardBranch::import: {
        static const QStringList titles = {
            QStringLiteral("Configurar certificado ARCA"), QStringLiteral("Paso 1: Seleccioná el certificado"),
            QStringLiteral("Paso 2: Seleccioná la clave privada"), QStringLiteral("Validando…"),
            QStringLiteral("¡Certificado cargado!")};
        return titles.value(m_step);
    }
    case CertWizardBranch::generate: {
        static const QStringList titles = {
            QStringLiteral("Paso 1: Datos del certificado"), QStringLiteral("Generando clave y solicitud…"),
            QStringLiteral("Paso 2: Guardá tu solicitud"),   QStringLiteral("Paso 3: Subí el CSR a ARCA"),
            QStringLiteral("Paso 4: Cargá el certificado emitido"), QStringLiteral("¡Certificado configurado!")};
        return titles.value(m_step);
    }
    }
    return {};
}

bool CertTutorialDialog::closeShown() const
{
    // Hidden while work runs and on the success views: the only way out of those is "Finalizar".
    if (m_branch == CertWizardBranch::generate)
        return m_step != 1 && m_step != 5;
    // Step 3 is the running validation and step 4 the success view, the counterparts of steps 1
    // and 5 in the generate branch.
    if (m_branch == CertWizardBranch::import)
        return m_step != 3 && m_step != 4;
    return true;
}

// Cuts from the front because the end of a path holds the file name. A path of 50 characters comes
// back unchanged; one of 60 becomes the ellipsis and its last 50, 51 characters in all.
QString CertTutorialDialog::shortenedPath(const QString& path)
{
    if (path.size() <= kPathShown)
        return path;
    return QStringLiteral("…") + path.right(kPathShown);
}

// Brings the long-lived fields back under the dialog. It must run before a body is deleted, since
// Qt deletes children with their parent and would take the fields and their typed text along.
void CertTutorialDialog::stowFields()
{
    for (QWidget* field : std::initializer_list<QWidget*>{m_cuit, m_cuitError, m_studioName, m_certName, m_passphrase,
                                                          m_reveal}) {
        field->hide();
        field->setParent(this);
    }
}

// Rebuilds everything visible from the current state, so it has to be called after any change to
// branch, step, error or flags. It may run at any time and any number of times, because the typed
// text lives in the stowed fields and not in the body.
void CertTutorialDialog::render()
{
    // After close() a theme change or a late result could still lead here, and there is no view
    // left worth building.
    if (m_closed)
        return;
    m_title->setText(title());
    m_close->setIcon(glyphIcon(Glyph::close, colors().onSurfaceVariant));
    m_close->setVisible(closeShown());

    stowFields();
    if (m_body) {
        m_bodyHost->removeWidget(m_body);
        m_body->hide();
        // Deletion is deferred because the signal that led here may come from a widget inside this
        // body, which must outlive its own handler. Hiding it first keeps the old and new bodies
        // from showing together.
        m_body->deleteLater();
    }
    m_body = buildBody();
    m_bodyHost->addWidget(m_body);
    m_body->show();

    m_errorBox->setVisible(!m_errorMessage.isEmpty());
    m_errorBox->setStyleSheet(QStringLiteral("#wizardError { background: %1; border-radius: 8px; } #wizardError QLabel "
                                             "{ color: %2; }")
                                  .arg(cssColor(colors().errorContainer), cssColor(colors().onErrorContainer)));
    // The icon and the close button have no member of their own, so they are found by the object
    // names given in buildErrorBox().
    if (auto* icon = m_errorBox->findChild<QLabel*>(QStringLiteral("wizardErrorIcon")))
        icon->setPixmap(glyphPixmap(Glyph::error, 20, colors().onErrorContainer, devicePixelRatioF()));
    if (auto* closeError = m_errorBox->findChild<QToolButton*>(QStringLiteral("wizardErrorClose")))
        closeError->setIcon(glyphIcon(Glyph::close, colors().onErrorContainer));
    m_errorText->setText(m_errorMessage);
    m_errorDetailLink->setVisible(m_errorDetail.has_value());
    m_errorDetailLink->setText(
        QStringLiteral("<a href=\"detail\" style=\"color:%1; text-decoration: underline;\">Ver detalle técnico</a>")
            .arg(colors().onErrorContainer.name()));

    for (QPushButton* button : m_footerButtons) {
        m_footer->removeWidget(button);
        button->hide();
        // The button whose click started this render() is often in this list, so it is only marked
        // for deletion and dies after its clicked handler has returned.
        button->deleteLater();
    }
    m_footerButtons.clear();
    for (const FooterButton& footer : footerButtons()) {
        auto* button = new QPushButton(footer.label, card());
        button->setObjectName(QStringLiteral("wizardAction"));
        // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter in a
        // text field could then press one of them.
        button->setAutoDefault(false);
        setButtonVariant(button, footer.filled ? ButtonVariant::filled : ButtonVariant::text);
        if (footer.danger)
            button->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors().error)));
        button->setEnabled(footer.enabled);
        // The connection keeps its own copy of the action, so the temporary list from
        // footerButtons() may go after the loop.
        connect(button, &QPushButton::clicked, this, footer.action);
        m_footer->addWidget(button);
        button->show();
        m_footerButtons.append(button);
    }
    // Comes last because it addresses the new footer buttons by position and sets the visibility
    // of the CUIT error in the new body.
    refreshForm();
}

// Updates only the error mark and the button state. It runs on every keystroke, where a full
// render() would take the field out of its body while the user types. An empty CUIT is not marked
// as wrong, yet it still keeps "Siguiente" disabled through generateFormReady().
void CertTutorialDialog::refreshForm()
{
    const QString typed = m_cuit->text().trimmed();
    const bool invalid = !typed.isEmpty() && !Cuit::tryParse(typed);
    // On other steps the label is parked directly under the dialog, and making it visible there
    // would draw it over the view.
    if (m_branch == CertWizardBranch::generate && m_step == 0)
        m_cuitError->setVisible(invalid);
    setFieldError(m_cuit, invalid);
    // On the form step the footer is "Atrás" and "Siguiente", so index 1 is the button to switch.
    // The size check guards the access when the footer has not been built yet.
    if (m_branch == CertWizardBranch::generate && m_step == 0 && m_footerButtons.size() == 2)
        m_footerButtons.at(1)->setEnabled(generateFormReady());
}

// Shared by the footer, refreshForm() and startGenerate(), so all three agree on what a complete
// form is. Trimming makes a name of blanks count as empty.
bool CertTutorialDialog::generateFormReady() const
{
    return Cuit::tryParse(m_cuit->text().trimmed()) && !m_studioName->text().trimmed().isEmpty()
           && !m_certName->text().trimmed().isEmpty();
}

// Leaves the error alone on purpose of its callers: a run method sets an error first and then
// moves back to the step where it should be read. Callers that move on normally clear it
// themselves.
void CertTutorialDialog::moveTo(CertWizardBranch branch, int step)
{
    m_branch = branch;
    m_step = step;
    render();
}

// Has no upper limit of its own; the footer offers it only on import steps 0 and 1 and generate
// steps 2 and 3. Steps that start work are entered through startImport() and startGenerate().
void CertTutorialDialog::next()
{
    clearError();
    moveTo(m_branch, m_step + 1);
}

void CertTutorialDialog::back()
{
    clearError();
    // The first step of either long branch leads back to the selector; from later steps it goes
    // down by one. A resumed request enters at generate step 4, so going back takes it through 3
    // to 2, where the file can be saved again.
    if (m_step == 0 && (m_branch == CertWizardBranch::import || m_branch == CertWizardBranch::generate))
        moveTo(CertWizardBranch::selector, 0);
    else
        moveTo(m_branch, m_step - 1);
}

// Only stores the texts, replacing both, so an old detail cannot stay beside a new message. The
// box changes with the next render().
void CertTutorialDialog::setError(QString message, std::optional<QString> detail)
{
    m_errorMessage = std::move(message);
    m_errorDetail = std::move(detail);
}

void CertTutorialDialog::clearError()
{
    m_errorMessage.clear();
    m_errorDetail.reset();
}

void CertTutorialDialog::close(bool withResult)
{
    // Set before finish() so that anything finish() triggers already finds the wizard closed.
    m_closed = true;
    finish(withResult ? QDialog::Accepted : QDialog::Rejected);
}

// Describes the buttons for the current step from left to right. The order matters, as
// refreshForm() relies on "Siguiente" being second on the form step.
QList<CertTutorialDialog::FooterButton> CertTutorialDialog::footerButtons()
{
    // The values are label, enabled, filled and action, with a fifth for danger where it applies.
    const auto backButton = [this] { return FooterButton{QStringLiteral("Atrás"), true, false, [this] { back(); }}; };
    const auto finishButton = [this] {
        return FooterButton{QStringLiteral("Finalizar"), true, true, [this] { close(true); }};
    };
    switch (m_branch) {
    case CertWizardBranch::selector:
        return {};
    case CertWizardBranch::resume:
        return {FooterButton{QStringLiteral("Descartar y empezar de nuevo"), true, false, [this] { startDiscard(); },
                             true},
                FooterButton{QStringLiteral("Continuar"), true, true, [this] {
                                 // The request already exists, so the form, the key generation and
                                 // the saving are skipped and the user lands on step 4, loading
                                 // the issued certificate.
                                 clearError();
                                 moveTo(CertWizardBranch::generate, 4);
                             }}};
    case CertWizardBranch::import:
        switch (m_step) {
        case 0:
            return {backButton(), FooterButton{QStringLiteral("Comenzar"), true, true, [this] { next(); }}};
        case 1:
            return {backButton(), FooterButton{QStringLiteral("Siguiente"), m_certRead, true, [this] { next(); }}};
        case 2:
            return {backButton(),
                    FooterButton{QStringLiteral("Validar y guardar"), m_keyRead, true, [this] { startImport(); }}};
        case 4:
            return {finishButton()};
        // Step 3 has no buttons: with the close button hidden too, the import cannot be started
        // twice while it runs.
        default:
            return {};
        }
    case CertWizardBranch::generate:
        switch (m_step) {
        case 0:
            return {backButton(),
                    FooterButton{QStringLiteral("Siguiente"), generateFormReady(), true, [this] { startGenerate(); }}};
        case 2:
            // No way back to the form: the request is already stored, a second one would only
            // meet the one in progress.
            return {FooterButton{QStringLiteral("Ya guardé el .csr"), m_csrSaved, true, [this] { next(); }}};
        case 3:
            return {backButton(), FooterButton{QStringLiteral("Ya subí el CSR a ARCA"), true, true, [this] { next(); }}};
        case 4:
            // Permanently disabled with an empty action, because this step is not left forward by
            // the footer: runIngest() moves to step 5 once the certificate is stored.
            return {backButton(), FooterButton{QStringLiteral("Continuar"), false, true, [] {}}};
        case 5:
            return {finishButton()};
        default:
            return {};
        }
    }
    return {};
}

// --- operations ----------------------------------------------------------------------------

void CertTutorialDialog::showError(const std::exception_ptr& failure, cert_wizard::ErrorText shown)
{
    // Logs the failure and stores its text without drawing, so each caller follows with moveTo()
    // or render(). The caller supplies the text because the import and the request flow word their
    // failures differently.
    logScreenFailure(QStringLiteral("CertTutorialDialog"), failure, LogLevel::fine);
    setError(std::move(shown.message), std::move(shown.detail));
}

// Like the other run methods it is static and takes a QPointer and its own share of the service:
// the dialog may be destroyed during a co_await, while the coroutine's parameters stay valid.
// Members may be touched after a wait only once alive(self) holds.
QCoro::Task<void> CertTutorialDialog::checkInProgress(QPointer<CertTutorialDialog> self,
                                                      std::shared_ptr<CsrOnboardingService> onboarding)
{
    std::optional<CsrOnboardingRecord> found;
    try {
        QCoro::Task<std::optional<CsrOnboardingRecord>> asking = onboarding->getInProgressRequest();
        found = co_await std::move(asking);
    } catch (...) {
        // The selector stays; the cause goes to the log.
        logScreenFailure(QStringLiteral("CertTutorialDialog.getInProgressRequest"), std::current_exception());
        if (self)
            self->m_checking = false;
        co_return;
    }
    if (!alive(self))
        co_return;
    self->m_checking = false;
    // Without a request the user stays wherever the selector already took them.
    if (found) {
        // The step is left as it is, since the title and footer of the resume branch do not depend
        // on it.
        self->m_resume = std::move(found);
        self->m_branch = CertWizardBranch::resume;
    }
    // Needed even when nothing was found, because m_checking has changed.
    self->render();
}

void CertTutorialDialog::startImport()
{
    clearError();
    // Moving to the busy step before starting the work removes the footer, and with it the button
    // that was just pressed.
    moveTo(CertWizardBranch::import, 3);
    const QString passphrase = m_passphrase->text();
    // An empty field is passed as no passphrase, not as an empty one. The texts go in as values,
    // so the run does not depend on the dialog's members.
    fireAndForget(runImport(this, m_deps.certificates, m_certText, m_keyText,
                            passphrase.isEmpty() ? std::nullopt : std::optional<QString>(passphrase)));
}

// After the try block exactly one of stored and failure is set, so the check for a living dialog
// is written once for both outcomes.
QCoro::Task<void> CertTutorialDialog::runImport(QPointer<CertTutorialDialog> self,
                                                std::shared_ptr<CertificateService> certificates, QString certificate,
                                                QString key, std::optional<QString> passphrase)
{
    std::optional<ArcaCredentials> stored;
    std::exception_ptr failure;
    try {
        QCoro::Task<ArcaCredentials> importing =
            certificates->loadAndValidate(std::move(certificate), std::move(key), std::move(passphrase));
        stored = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    if (stored) {
        self->m_result = std::move(stored);
        self->moveTo(CertWizardBranch::import, 4);
        co_return;
    }
    // The error is set before the move, as moveTo() draws it. Step 2 is the private key view,
    // where the passphrase typed before is still kept.
    self->showError(failure, importErrorText(failure));
    self->moveTo(CertWizardBranch::import, 2);
}

void CertTutorialDialog::startGenerate()
{
    // The texts are tested again here, so the start does not rest on the button's state alone.
    if (!generateFormReady())
        return;
    clearError();
    moveTo(CertWizardBranch::generate, 1);
    fireAndForget(runGenerate(this, m_deps.onboarding, m_cuit->text().trimmed(), m_studioName->text().trimmed(),
                              m_certName->text().trimmed()));
}

QCoro::Task<void> CertTutorialDialog::runGenerate(QPointer<CertTutorialDialog> self,
                                                  std::shared_ptr<CsrOnboardingService> onboarding, QString cuit,
                                                  QString organization, QString commonName)
{
    // Read before the first co_await, so the rest of the run needs no dialog for it.
    const ArcaEnvironment environment = self ? self->m_deps.environment : ArcaEnvironment::homo;
    std::optional<Cuit> parsed;
    try {
        parsed = Cuit::parse(cuit);
    } catch (const FormatException&) {
        if (!alive(self))
            co_return;
        self->setError(QStringLiteral("El CUIT ingresado no es válido. Verificá el número e intentá de nuevo."));
        self->moveTo(CertWizardBranch::generate, 0);
        co_return;
    }
    std::optional<CsrOnboardingRecord> made;
    std::exception_ptr failure;
    try {
        // Built inside the try block so that a subject refused by its constructor also brings the
        // user back to the form with an error.
        CsrSubject subject(*parsed, organization, commonName);
        // The request is for the environment the settings page shows.
        QCoro::Task<CsrOnboardingRecord> generating = onboarding->generateAndBuildCsr(environment, std::move(subject));
        made = co_await std::move(generating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    if (made) {
        self->m_generated = std::move(made);
        // A file saved earlier does not belong to the new request. Resetting the flag keeps "Ya
        // guardé el .csr" disabled until this one has been written.
        self->m_csrSaved = false;
        self->m_csrPath.clear();
        self->moveTo(CertWizardBranch::generate, 2);
        co_return;
    }
    self->showError(failure, errorText(failure));
    self->moveTo(CertWizardBranch::generate, 0);
}

void CertTutorialDialog::startSaveCsr()
{
    const std::optional<QString> path = m_deps.files->saveFile(
        this, QStringLiteral("Guardar solicitud"), m_deps.documentsFolder, QStringLiteral("solicitud_arca.csr"),
        {QStringLiteral("Solicitud de certificado"), {QStringLiteral("csr")}});
    // No path means the user cancelled. The wizard may also have been closed while the file dialog
    // was open.
    if (!path || m_closed)
        return;
    // m_generated is empty for a request resumed from an earlier session, and the missing text
    // tells runSaveCsr() to rebuild it.
    fireAndForget(runSaveCsr(this, m_deps.onboarding,
                             m_generated ? m_generated->csrPem : std::optional<QString>(), *path));
}

QCoro::Task<void> CertTutorialDialog::runSaveCsr(QPointer<CertTutorialDialog> self,
                                                 std::shared_ptr<CsrOnboardingService> onboarding,
                                                 std::optional<QString> csrPem, QString path)
{
    std::exception_ptr failure;
    try {
        if (!csrPem) {
            // A resumed request keeps no text: it is built again from the pending key.
            QCoro::Task<QString> rebuilding = onboarding->rebuildCsr();
            csrPem = co_await std::move(rebuilding);
        }
        // Rebuilt text is not kept in the dialog, so saving a resumed request a second time
        // rebuilds it again.
        QCoro::Task<QString> exporting = onboarding->exportCsrToFile(*csrPem, path);
        co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    // A failed attempt leaves m_csrSaved and m_csrPath as they were, so an earlier successful save
    // still counts.
    if (failure) {
        self->showError(failure, errorText(failure));
    } else {
        self->clearError();
        self->m_csrSaved = true;
        self->m_csrPath = path;
    }
    self->render();
}

void CertTutorialDialog::startIngest()
{
    // One load at a time: a second press while one runs would only meet the ended request.
    if (!m_issuedRead || m_ingesting)
        return;
    // Loading has no busy step of its own and stays on step 4, so this flag is what blocks a
    // second run. It is set before render() so that the new view already reflects it.
    m_ingesting = true;
    clearError();
    render();
    fireAndForget(runIngest(this, m_deps.onboarding, m_issuedPem));
}

QCoro::Task<void> CertTutorialDialog::runIngest(QPointer<CertTutorialDialog> self,
                                                std::shared_ptr<CsrOnboardingService> onboarding, QString pem)
{
    std::optional<ArcaCredentials> stored;
    std::exception_ptr failure;
    try {
        QCoro::Task<ArcaCredentials> ingesting = onboarding->ingestIssuedCert(pem);
        stored = co_await std::move(ingesting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    // Cleared on success and on failure alike; left set, it would make startIngest() return early
    // on every later try.
    self->m_ingesting = false;
    if (stored) {
        self->m_result = std::move(stored);
        self->moveTo(CertWizardBranch::generate, 5);
        co_return;
    }
    self->showError(failure, errorText(failure));
    // Appended after showError(), which replaces the whole message and would drop a hint added
    // before it.
    self->m_errorMessage += issuedCertificateHint(failure);
    self->render();
}

void CertTutorialDialog::startDiscard()
{
    fireAndForget(runDiscard(this, m_deps.onboarding));
}

QCoro::Task<void> CertTutorialDialog::runDiscard(QPointer<CertTutorialDialog> self,
                                                 std::shared_ptr<CsrOnboardingService> onboarding)
{
    // The user can close the wizard while the question is open, so the answer alone is not enough
    // and the dialog is checked again after it.
    QCoro::Task<bool> asking = confirmDiscardRequest(self);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !alive(self))
        co_return;
    // A failure leaves the resume view as it was and says so.
    ScreenWrite write;
    write.context = QStringLiteral("CertTutorialDialog.discard");
    write.errorText = QStringLiteral("No se pudo descartar la solicitud. Intentá de nuevo en unos segundos.");
    // A QCoro task starts running when it is called, not when it is awaited, so this call must
    // stay behind the confirmation.
    QCoro::Task<void> discarding = onboarding->discardInProgressRequest();
    QCoro::Task<bool> run = runScreenWrite(self.data(), std::move(write), std::move(discarding));
    const bool discarded = co_await std::move(run);
    if (!discarded || !alive(self))
        co_return;
    // With the request gone there is nothing to resume, and the user starts over at the selector.
    self->m_resume.reset();
    self->clearError();
    self->moveTo(CertWizardBranch::selector, 0);
}

// Only asks; the caller does the discarding once the answer is true.
QCoro::Task<bool> confirmDiscardRequest(QWidget* parent)
{
    Confirmation question{QStringLiteral("discardRequestDialog"), QStringLiteral("Descartar solicitud"),
                          QStringLiteral("Si descartás esta solicitud, la clave que generaste quedará inutilizable "
                                         "aunque ARCA ya haya emitido el certificado. ¿Estás seguro?"),
                          QStringLiteral("Descartar"), ButtonVariant::danger};
    QCoro::Task<bool> asking = askConfirmation(parent, std::move(question));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<ArcaCredentials>> showCertTutorialDialog(QWidget* context, CertWizardDeps deps)
{
    // The guarded pointer covers the case where the context widget is destroyed, and the dialog
    // with it, during the wait; the result is then empty.
    QPointer<CertTutorialDialog> dialog = new CertTutorialDialog(context, std::move(deps));
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    std::optional<ArcaCredentials> result;
    if (dialog) {
        // Accepted comes from close(true), the "Finalizar" button, so leaving by the close button
        // gives no record. The result is taken before the dialog is marked for deletion.
        if (answer == QDialog::Accepted)
            result = dialog->result();
        dialog->deleteLater();
    }
    co_return result;
}

} // namespace tallyra
