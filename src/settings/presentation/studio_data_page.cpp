/*
 * Runs the form for the studio's data: it loads the stored settings into the widgets, validates
 * and stores what was typed, then sends the change to the account when one is signed in. load()
 * sets m_loaded through hydrate(), and takeStored() moves it on after a save, so the next save
 * starts from what is stored. The logo has its own path, where m_newLogo, m_removeLogoFlag and
 * m_storedLogo together decide what renderLogo() draws. The coroutines hold a QPointer, because
 * the page can be destroyed while they wait. A chip follows the pending e-mail change held in a
 * cached future.
 */
#include "settings/presentation/studio_data_page.h"

#include "design_system/feedback/user_error_text.h"
#include "platform/picked_file.h"
#include "design_system/components/digit_mask.h"
#include "design_system/components/field_length.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/ui/file_picker.h"
#include "settings/application/studio_form_validation.h"
#include "settings/application/studio_settings_service.h"
#include "settings/presentation/page_feedback.h"
#include "core/error.h"
#include "design_system/feedback/snack_bars.h"
#include "onboarding/application/profile_update_service.h"
#include "onboarding/application/studio_data_service.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

namespace {

// Returns a frame without a parent, which the caller must add to a layout to give it an owner. The
// frame's own layout comes back through the parameter, which must not be null.
QFrame* card(QVBoxLayout** layout)
{
    auto* frame = new QFrame;
    setCard(frame);
    *layout = new QVBoxLayout(frame);
    return frame;
}

// Starts hidden, so a field takes no room for a message until validate() shows one.
QLabel* errorLabel()
{
    auto* label = new QLabel;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    label->setPalette(palette);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->hide();
    return label;
}

// What the save tells of an account failure, by its class.
QString accountFailureText(const std::exception_ptr& failure)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the catch
    // clauses. They are tried from the top: a class derived from another one listed here has to
    // stand above it.
    try {
        std::rethrow_exception(failure);
    } catch (const EmailTakenError&) {
        return QStringLiteral("Ya existe un cliente con ese email.");
    } catch (const ProfileTimeoutError&) {
        // This text and the next three say that the outcome is unknown, because the account may
        // have applied the change although no usable answer came back. The user should not read
        // them as a plain refusal.
        return QStringLiteral("Tu cuenta no respondió a tiempo: no se sabe si recibió el cambio.");
    } catch (const ProfileNoAnswerError&) {
        return QStringLiteral("Se cortó la conexión antes de que tu cuenta respondiera: no se sabe si recibió el "
                              "cambio.");
    } catch (const ProfileServerError&) {
        return QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si recibió el cambio.");
    } catch (const ProfileFormatError&) {
        return QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el cambio.");
    } catch (const ProfileOfflineError&) {
        return QStringLiteral("Sin conexión. Intentá de nuevo más tarde.");
    } catch (const ProfileRateLimitedError&) {
        return QStringLiteral("Demasiados intentos. Probá en un minuto.");
    } catch (const ProfileUnauthorizedError&) {
        return QStringLiteral("Tu sesión expiró o el servidor rechazó la solicitud.");
    } catch (...) {
        return QStringLiteral("No se pudo sincronizar con el servidor. Reintentá más tarde.");
    }
}

QString syncFailedMessage(const QString& reason)
{
    return QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron sincronizar "
                          "con tu cuenta. ")
           + reason;
}

// Text made of spaces counts as no value, so a blank field is stored as absent rather than as an
// empty string. " Av. 1 " gives "Av. 1".
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The order must match the fields in toggleField(), as the checkboxes are tied to the toggles by
// index alone: 3 is "Email" here and showEmail there.
const char* const kToggleLabels[] = {"CUIT", "Dirección", "Teléfono", "Email", "Logo", "Leyenda al pie",
                                     "Sitio web", "Condición frente al IVA"};

// The pointer leads into the caller's object, so one function serves both reading in hydrate() and
// writing in formSettings(). It is valid as long as that object, and the index must be from 0 to
// 7.
bool* toggleField(FiscalHeaderToggles& toggles, int index)
{
    bool* fields[] = {&toggles.showCuit,  &toggles.showAddress, &toggles.showPhone,   &toggles.showEmail,
                      &toggles.showLogo,  &toggles.showLegend,  &toggles.showWebsite, &toggles.showIva};
    return fields[index];
}

} // namespace

// Eleven places in groups of 2, 8 and 1, the same shape as the field's hint.
QString StudioDataPage::cuitMask()
{
    return QStringLiteral("##-########-#");
}

QString StudioDataPage::phoneMask()
{
    return QStringLiteral("+54 ## ####-####");
}

// These texts are also the stored values: formSettings() saves the chosen text and hydrate() looks
// it up again. Rewording a choice would leave settings saved with the old text without a
// selection.
const QStringList& StudioDataPage::ivaChoices()
{
    static const QStringList choices = {QStringLiteral("Monotributo"), QStringLiteral("Responsable Inscripto"),
                                        QStringLiteral("Exento"), QStringLiteral("Consumidor Final"),
                                        QStringLiteral("Otro")};
    return choices;
}

// Builds all the widgets before the first load starts, because hydrate() writes into the fields,
// the switches and the logo preview.
StudioDataPage::StudioDataPage(StudioDataPageDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    // The page order is what load() and shownState() use: 0 is loading, 1 the error with its
    // retry, 2 the form.
    m_states = new QStackedWidget;
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    m_states->addWidget(loading);
    m_states->addWidget(new ErrorState(QStringLiteral("No se pudo cargar la configuración."), [this] {
        // Returns to the progress bar first, so the old error is not on screen while the new read
        // runs.
        m_states->setCurrentIndex(0);
        fireAndForget(load(this));
    }));

    // First card: the form.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    QVBoxLayout* formLayout = nullptr;
    column->addWidget(card(&formLayout));
    formLayout->addWidget(titleLabel(QStringLiteral("Datos del estudio")));
    formLayout->addWidget(mutedLabel(QStringLiteral("Aparecen como cabecera de los PDFs exportados.")));

    struct FieldLayout {
        Field field;
        const char* label;
        const char* hint;
    };
    const FieldLayout layouts[] = {
        {Field::name, "Nombre del estudio *", "Ej: Estudio Contable Trelluz"},
        {Field::cuit, "CUIT", "XX-XXXXXXXX-X"},
        {Field::address, "Dirección", "Av. Siempreviva 742, CABA"},
        {Field::phone, "Teléfono", "+54 11 1234-5678"},
        {Field::email, "Email", "contacto@estudio.com.ar"},
        {Field::sitioWeb, "Sitio web", "https://www.estudio.com.ar"},
    };
    // Indexed by the Field value, not by the row of the table above. That lets the blocks be
    // placed below in a different order, with phone and e-mail side by side and the web site after
    // the IVA choice.
    QWidget* blocks[6] = {};
    for (const FieldLayout& layout : layouts) {
        const int index = static_cast<int>(layout.field);
        auto* block = new QWidget;
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(2);
        blockLayout->addWidget(new QLabel(QString::fromUtf8(layout.label)));
        m_fields[index] = new QLineEdit;
        m_fields[index]->setPlaceholderText(QString::fromUtf8(layout.hint));
        blockLayout->addWidget(m_fields[index]);
        m_errors[index] = errorLabel();
        blockLayout->addWidget(m_errors[index]);
        blocks[index] = block;
    }
    // The CUIT and the phone take digits only, their separators written as they are typed.
    installDigitMask(m_fields[int(Field::cuit)], cuitMask());
    m_fields[int(Field::cuit)]->setInputMethodHints(Qt::ImhDigitsOnly);
    installDigitMask(m_fields[int(Field::phone)], phoneMask());
    m_fields[int(Field::phone)]->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The CUIT and the phone are bounded by their masks, so the length limit goes to the four
    // fields that take free text.
    for (const Field free : {Field::name, Field::address, Field::email, Field::sitioWeb})
        limitFieldLength(m_fields[int(free)], kLineTextMaxLength);
    m_fields[int(Field::email)]->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_fields[int(Field::sitioWeb)]->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    connect(m_fields[int(Field::name)], &QLineEdit::returnPressed, this,
            [this] { m_fields[int(Field::cuit)]->setFocus(); });

    formLayout->addWidget(blocks[int(Field::name)]);
    formLayout->addWidget(blocks[int(Field::cuit)]);
    formLayout->addWidget(blocks[int(Field::address)]);
    auto* contactRow = new QHBoxLayout;
    contactRow->setSpacing(12);
    // Top-aligned: a message under one field does not push the other out of line.
    contactRow->addWidget(blocks[int(Field::phone)], 1, Qt::AlignTop);
    contactRow->addWidget(blocks[int(Field::email)], 1, Qt::AlignTop);
    formLayout->addLayout(contactRow);
    m_pendingChip = new QFrame;
    // The name is part of the contract with refreshPendingChip(), whose style sheet selects the
    // frame by it. Without a match the chip would lose its colours.
    m_pendingChip->setObjectName(QStringLiteral("pendingEmailChip"));
    auto* chipLayout = new QHBoxLayout(m_pendingChip);
    chipLayout->setContentsMargins(12, 6, 6, 6);
    m_pendingText = new QLabel;
    m_pendingText->setWordWrap(true);
    chipLayout->addWidget(m_pendingText, 1);
    m_cancelEmailChange = new QPushButton(QStringLiteral("Cancelar cambio"));
    setButtonVariant(m_cancelEmailChange, ButtonVariant::text);
    chipLayout->addWidget(m_cancelEmailChange);
    connect(m_cancelEmailChange, &QPushButton::clicked, this, [this] { requestCancelEmailChange(); });
    m_pendingChip->hide();
    formLayout->addWidget(m_pendingChip);
    formLayout->addWidget(new QLabel(QStringLiteral("Condición frente al IVA")));
    m_iva = new QComboBox;
    m_iva->addItems(ivaChoices());
    m_iva->setPlaceholderText(QStringLiteral("Seleccioná una opción"));
    // Adding items to an empty combo box can select the first one. Clearing the selection shows
    // the placeholder and keeps "no answer" apart from "Monotributo".
    m_iva->setCurrentIndex(-1);
    formLayout->addWidget(m_iva);
    formLayout->addWidget(blocks[int(Field::sitioWeb)]);
    formLayout->addWidget(new QLabel(QStringLiteral("Leyenda al pie del PDF")));
    m_legend = new QPlainTextEdit;
    m_legend->setPlaceholderText(QStringLiteral("Ej: Gracias por confiar en nosotros."));
    // Room for two lines plus 16 pixels for the frame and margins: a line spacing of 15 gives 46.
    m_legend->setFixedHeight(m_legend->fontMetrics().lineSpacing() * 2 + 16);
    limitFieldLength(m_legend, kNotesMaxLength);
    formLayout->addWidget(m_legend);

    // Second card: which lines the PDF header shows. Starts collapsed.
    QVBoxLayout* headerLayout = nullptr;
    column->addWidget(card(&headerLayout));
    m_headerToggle = new QPushButton(QStringLiteral("Cabecera de PDF  ▾"));
    m_headerToggle->setFlat(true);
    m_headerToggle->setStyleSheet(QStringLiteral("text-align: left; font-weight: bold;"));
    headerLayout->addWidget(m_headerToggle);
    headerLayout->addWidget(
        mutedLabel(QStringLiteral("Elegí qué campos aparecen en la cabecera de tus reportes exportados.")));
    m_headerBody = new QWidget;
    auto* headerBodyLayout = new QVBoxLayout(m_headerBody);
    // The boxes are appended in label order, which makes their index in m_headerSwitches the index
    // toggleField() expects.
    for (const char* label : kToggleLabels) {
        auto* box = new QCheckBox(QString::fromUtf8(label));
        box->setChecked(true);
        m_headerSwitches.append(box);
        headerBodyLayout->addWidget(box);
    }
    m_headerBody->hide();
    headerLayout->addWidget(m_headerBody);
    connect(m_headerToggle, &QPushButton::clicked, this, [this] {
        const bool open = !m_headerBody->isVisible();
        m_headerBody->setVisible(open);
        m_headerToggle->setText(open ? QStringLiteral("Cabecera de PDF  ▴") : QStringLiteral("Cabecera de PDF  ▾"));
    });

    // Third card: the logo.
    QVBoxLayout* logoLayout = nullptr;
    column->addWidget(card(&logoLayout));
    logoLayout->addWidget(titleLabel(QStringLiteral("Logo")));
    logoLayout->addWidget(mutedLabel(QStringLiteral("PNG o JPG. Aparece en la cabecera del PDF.")));
    m_logoPreview = new QLabel;
    m_logoPreview->setObjectName(QStringLiteral("logoPreview"));
    m_logoPreview->setWordWrap(true);
    logoLayout->addWidget(m_logoPreview);
    auto* logoButtons = new QHBoxLayout;
    // Created without text because renderLogo() sets it, to "Cargar logo" or "Cambiar logo",
    // depending on whether a logo is shown.
    m_pickLogo = new QPushButton;
    m_removeLogo = new QPushButton(QStringLiteral("Quitar logo"));
    logoButtons->addWidget(m_pickLogo);
    logoButtons->addWidget(m_removeLogo);
    logoButtons->addStretch();
    logoLayout->addLayout(logoButtons);
    connect(m_pickLogo, &QPushButton::clicked, this, &StudioDataPage::pickLogo);
    connect(m_removeLogo, &QPushButton::clicked, this, &StudioDataPage::removeLogo);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* formPage = new QWidget;
    auto* formPageLayout = new QVBoxLayout(formPage);
    formPageLayout->setContentsMargins(0, 0, 0, 0);
    // The form scrolls while the save button, added below to the outer layout, stays in view.
    formPageLayout->addWidget(scroll, 1);
    m_save = new QPushButton(QStringLiteral("Guardar datos del estudio"));
    m_save->setDefault(true);
    setButtonVariant(m_save, ButtonVariant::filled);
    formPageLayout->addWidget(m_save, 0, Qt::AlignRight);
    m_states->addWidget(formPage);
    connect(m_save, &QPushButton::clicked, this, [this] { runDetached(save(this)); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_states);
    // A QCoro task runs at once up to its first suspension, so this call has to come after the
    // widgets are built.
    runDetached(load(this));
    // The pending change is optional. refreshPendingChip() uses the pointer without a test, so
    // this is the place that keeps it from being called without one.
    if (m_deps.pendingEmail) {
        connect(m_deps.pendingEmail, &CachedFutureBase::changed, this, [this] { refreshPendingChip(); });
        refreshPendingChip();
    }
}

// Redraws the chip from the cached value, on construction and on each change of the cache. It
// starts a read when the cache is empty but does not wait for it.
void StudioDataPage::refreshPendingChip()
{
    using State = CachedFutureBase::State;
    const State state = m_deps.pendingEmail->state();
    if (state == State::empty)
        runDetached(loadPendingEmail(this));
    // The two levels mean different things: the outer one is empty while no value is held, the
    // inner one when the value says that no change is pending. The chip needs both, so it stays
    // hidden during a first read.
    const std::optional<std::optional<PendingEmailChange>> held = m_deps.pendingEmail->peek();
    const bool shown = held && held->has_value();
    if (shown) {
        // The colours are taken from the current theme at each showing, so a refresh after a theme
        // change picks up the new ones.
        const ColorScheme& scheme = Theme::current().scheme();
        m_pendingChip->setStyleSheet(
            QStringLiteral("QFrame#pendingEmailChip { background-color: %1; border-radius: 8px; } "
                           "QFrame#pendingEmailChip QLabel { color: %2; }")
                .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name()));
        m_pendingText->setText(QStringLiteral("Email pendiente de confirmación: ") + (*held)->newEmail);
    }
    m_pendingChip->setVisible(shown);
}

// Its result is not used here: the read fills the cache, and the chip takes the value from there
// through peek().
QCoro::Task<void> StudioDataPage::loadPendingEmail(QPointer<StudioDataPage> self)
{
    CachedFuture<std::optional<PendingEmailChange>>* pending = self->m_deps.pendingEmail;
    auto read = pending->get();
    // The chip shows nothing for a failed read.
    auto running = runScreenRead(QStringLiteral("StudioDataPage.pendingEmail"), std::move(read));
    co_await std::move(running);
}

// The path for a cancel whose predecessor may have reached the account. It puts a question in
// front of cancelEmailChange() and otherwise changes nothing.
QCoro::Task<void> StudioDataPage::confirmAndCancelEmailChange(QPointer<StudioDataPage> self)
{
    Confirmation question;
    question.objectName = QStringLiteral("recancelEmailChangeConfirm");
    question.title = QStringLiteral("¿Pedir de nuevo la cancelación?");
    question.text = QStringLiteral("No se sabe si tu cuenta recibió el pedido anterior: puede que el cambio de email "
                                   "ya esté cancelado.");
    question.confirmLabel = QStringLiteral("Pedir de nuevo");
    auto ask = askConfirmation(self.data(), question);
    const bool again = co_await std::move(ask);
    // Nothing is sent when the user declines or the page went away while the question was open.
    if (!self || !again)
        co_return;
    auto cancelling = cancelEmailChange(self);
    co_await std::move(cancelling);
}

QCoro::Task<void> StudioDataPage::cancelEmailChange(QPointer<StudioDataPage> self)
{
    // This copy of the shared pointer keeps the service alive for the whole request, even if the
    // page and its m_deps are destroyed meanwhile.
    std::shared_ptr<ProfileUpdateService> profile = self->m_deps.profile;
    CachedFuture<std::optional<PendingEmailChange>>* pending = self->m_deps.pendingEmail;
    ScreenWrite write;
    write.context = QStringLiteral("StudioDataPage.cancelEmailChange");
    write.errorText = QStringLiteral("No se pudo cancelar el cambio de email. Intentá de nuevo.");
    // Shared by the two callbacks below: errorTextFor records how the failure may be retried, and
    // onError reads it when it receives the finished text. It starts as askFirst, the cautious
    // answer.
    auto retry = std::make_shared<ChangeRetry>(ChangeRetry::askFirst);
    write.errorTextFor = [retry](const std::exception_ptr& failure) -> QString {
        *retry = profileRetryOf(failure);
        // The classes that leave the outcome open come first and say so. ProfileApiError stands
        // behind them and adds the error's own message, so a more specific class derived from it
        // must be placed above it.
        try {
            std::rethrow_exception(failure);
        } catch (const ProfileNoAnswerError&) {
            return QStringLiteral("Tu cuenta no respondió: no se sabe si se canceló el cambio de email.");
        } catch (const ProfileServerError&) {
            return QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si se canceló el "
                                  "cambio de email.");
        } catch (const ProfileFormatError&) {
            return QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si se canceló el cambio de "
                                  "email.");
        } catch (const ProfileOfflineError&) {
            return QStringLiteral("Sin conexión. Intentá de nuevo más tarde.");
        } catch (const ProfileApiError& error) {
            return QStringLiteral("No se pudo cancelar: ") + error.message();
        } catch (...) {
            return {};
        }
    };
    // Offered again; once a cancel may have arrived, every later one (from the snack bar or the
    // chip's button) asks first.
    write.display = WriteErrorDisplay::callback;
    write.onError = [self, retry](const QString& text) {
        // The flag accumulates: if one attempt may have arrived and the next fails for being
        // offline, the first may still have worked, so later attempts keep asking. A successful
        // cancel or a new e-mail change clears it.
        self->m_cancelOutcomeUnknown = self->m_cancelOutcomeUnknown || *retry == ChangeRetry::askFirst;
        showRetrySnackBar(self.data(), text, [self] {
            // The snack bar's action can be pressed some time later, so it does nothing if the
            // page is gone or the cancel button is disabled.
            if (self && self->m_cancelEmailChange->isEnabled())
                self->requestCancelEmailChange();
        });
    };
    write.buttons = {self->m_cancelEmailChange};
    QCoro::Task<void> cancelling = profile->cancelPendingEmail();
    auto run = runScreenWrite(self.data(), std::move(write), std::move(cancelling));
    const bool cancelled = co_await std::move(run);
    if (!self || !cancelled)
        co_return;
    // A confirmed cancel settles any earlier doubt. The cached change is then dropped, because it
    // describes a request that no longer exists and the chip would go on showing it.
    self->m_cancelOutcomeUnknown = false;
    pending->invalidate();
    showSuccessSnackBar(self.data(), QStringLiteral("Cambio de email cancelado."));
}

// Shared by the chip's button and the snack bar's retry, so both obey the same rule about asking
// first.
void StudioDataPage::requestCancelEmailChange()
{
    runDetached(m_cancelOutcomeUnknown ? confirmAndCancelEmailChange(this) : cancelEmailChange(this));
}

QLineEdit* StudioDataPage::field(Field field) const
{
    return m_fields[static_cast<int>(field)];
}

QString StudioDataPage::fieldError(Field field) const
{
    const QLabel* label = m_errors[static_cast<int>(field)];
    // isVisibleTo() tells whether the label would show if the page did, so the answer is right
    // even while the page itself is hidden. It takes a non-const widget, hence the cast.
    return label->isVisibleTo(const_cast<StudioDataPage*>(this)) ? label->text() : QString();
}

int StudioDataPage::shownState() const
{
    return m_states->currentIndex();
}

// Serves the first load and the retry of the error state. It ends on stack page 1 or 2, unless the
// page was destroyed during the read.
QCoro::Task<void> StudioDataPage::load(QPointer<StudioDataPage> self)
{
    auto task = startInside<StudioSettings>(self->m_deps.loadSettings);
    // A failed read shows the page's error state.
    auto running = runScreenRead(QStringLiteral("StudioDataPage.load"), std::move(task), LogLevel::fine);
    const ScreenRead<StudioSettings> settings = co_await std::move(running);
    if (!self)
        co_return;
    if (settings.failure) {
        self->m_states->setCurrentIndex(1);
        co_return;
    }
    // The form is filled before it is brought forward, so empty fields are not shown in between.
    self->hydrate(*settings.value);
    self->m_states->setCurrentIndex(2);
}

// Copies the settings into the widgets, with absent values becoming empty text. It replaces
// whatever is typed, which is why a save does not call it and goes through takeStored() instead.
void StudioDataPage::hydrate(const StudioSettings& settings)
{
    // Kept whole as the base for formSettings(), so that values without a field on this page
    // survive a save.
    m_loaded = settings;
    field(Field::name)->setText(settings.name);
    field(Field::cuit)->setText(settings.cuit ? settings.cuit->toString() : QString());
    field(Field::address)->setText(settings.address.value_or(QString()));
    field(Field::phone)->setText(settings.phone ? settings.phone->toString() : QString());
    field(Field::email)->setText(settings.email ? settings.email->address() : QString());
    field(Field::sitioWeb)->setText(settings.sitioWeb.value_or(QString()));
    m_legend->setPlainText(settings.leyendaPie.value_or(QString()));
    // A stored text that is not among the choices gives -1 from indexOf(), which shows the
    // placeholder just as a missing value does.
    m_iva->setCurrentIndex(settings.condicionIva ? ivaChoices().indexOf(*settings.condicionIva) : -1);
    // A copy, because toggleField() needs an object it can hand out writable pointers into and
    // settings is const.
    FiscalHeaderToggles toggles = settings.headerToggles;
    for (int i = 0; i < m_headerSwitches.size(); ++i)
        m_headerSwitches[i]->setChecked(*toggleField(toggles, i));
    // Each visit reads the stored copy again: it is a file in a user folder.
    m_storedLogo = {};
    renderLogo();
}

// Checks the fields and shows the messages in one pass. save() calls it before anything is stored,
// and a false result ends the save.
bool StudioDataPage::validate()
{
    // Fields without a rule are left out. The order matters: the first refused field in this table
    // is the one brought into view, so with a bad CUIT and a bad e-mail the page moves to the
    // CUIT.
    const std::pair<Field, std::optional<QString> (*)(const QString&)> checks[] = {
        {Field::name, &validateStudioName},
        {Field::cuit, &validateStudioCuit},
        {Field::phone, &validateStudioPhone},
        {Field::email, &validateStudioEmail},
    };
    QLineEdit* firstRefused = nullptr;
    QLabel* firstMessage = nullptr;
    for (const auto& [which, check] : checks) {
        const std::optional<QString> message = check(field(which)->text());
        QLabel* label = m_errors[static_cast<int>(which)];
        // Set on accepted fields too, which clears the message and the mark left by an earlier
        // attempt.
        label->setText(message.value_or(QString()));
        label->setVisible(message.has_value());
        setFieldError(field(which), message.has_value());
        if (message && !firstRefused) {
            firstRefused = field(which);
            firstMessage = label;
        }
    }
    if (firstRefused)
        bringRefusalIntoView(firstRefused, firstMessage);
    return !firstRefused;
}

// Builds the settings from the widgets on top of m_loaded and changes nothing on the page. A newly
// picked logo is not included: typedChange() passes it on separately.
StudioSettings StudioDataPage::formSettings() const
{
    StudioSettings settings = m_loaded.value_or(StudioSettings{});
    settings.name = field(Field::name)->text().trimmed();
    settings.cuit = Cuit::tryParse(trimmedOrNone(field(Field::cuit)->text()));
    settings.address = trimmedOrNone(field(Field::address)->text());
    settings.phone = PhoneNumber::tryParse(trimmedOrNone(field(Field::phone)->text()));
    // A blank e-mail field leaves the stored address as it was.
    if (const std::optional<QString> email = trimmedOrNone(field(Field::email)->text()))
        settings.email = Email::tryParse(email);
    // Without a selection the stored value becomes absent, so a placeholder is not saved as an
    // answer.
    settings.condicionIva =
        m_iva->currentIndex() >= 0 ? std::optional<QString>(m_iva->currentText()) : std::nullopt;
    settings.sitioWeb = trimmedOrNone(field(Field::sitioWeb)->text());
    settings.leyendaPie = trimmedOrNone(m_legend->toPlainText());
    for (int i = 0; i < m_headerSwitches.size(); ++i)
        *toggleField(settings.headerToggles, i) = m_headerSwitches[i]->isChecked();
    // A removal takes effect in the settings here, at the save. Until then m_loaded still has the
    // old path.
    if (m_removeLogoFlag)
        settings.logoPath.reset();
    return settings;
}

// m_saving is what save() tests to refuse a second run; the button's state and text show the same
// to the user. Each way out of a save with the page still there has to set it back.
void StudioDataPage::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar datos del estudio"));
}

// The page's answers to what the account step asks; nothing once the page is gone.
class StudioDataPage::AccountQuestions final : public StudioDataQuestions {
public:
    explicit AccountQuestions(QPointer<StudioDataPage> page) : m_page(std::move(page)) {}

    QCoro::Task<void> confirmEmailChange(QString newEmail) override
    {
        QPointer<StudioDataPage> self = m_page;
        if (!self)
            co_return;
        // A new change replaces the one whose cancel may have arrived.
        self->m_cancelOutcomeUnknown = false;
        // The confirmation step is a callback that may be absent, and then the change stays
        // pending without a question.
        if (!self->m_deps.confirmEmailChange)
            co_return;
        auto ask = self->m_deps.confirmEmailChange(self.data(), std::move(newEmail));
        const std::optional<bool> confirmed = co_await std::move(ask);
        // Done whatever the answer was: the cached value dates from before this change, so the
        // chip needs a fresh read.
        if (self && self->m_deps.pendingEmail)
            self->m_deps.pendingEmail->invalidate();
        // True only when a value is held and it is false. With no value at all the comparison is
        // false too, so no message about an expired code appears.
        if (self && confirmed == false)
            showErrorSnackBar(self.data(), QStringLiteral("El código expiró. Pedí un nuevo cambio."));
    }

    // Returns true when the same change should be sent once more. Up to two questions are asked:
    // the offer to retry, and a warning when the earlier attempt may already have been applied.
    QCoro::Task<bool> sendAgain(std::exception_ptr failure, bool mayHaveArrived) override
    {
        QPointer<StudioDataPage> self = m_page;
        if (!self)
            co_return false;
        // The same change, sent again on request; the page stays saving meanwhile.
        auto offer = showSuccessDialogWithAction(self.data(), syncFailedMessage(accountFailureText(failure)),
                                                 QStringLiteral("Datos guardados"), QStringLiteral("Reintentar"));
        bool again = co_await std::move(offer);
        // A change that cannot have arrived is repeated without the second question, since sending
        // it again cannot apply it twice.
        if (self && again && mayHaveArrived) {
            Confirmation question;
            question.objectName = QStringLiteral("resendProfileConfirm");
            question.title = QStringLiteral("¿Enviar el cambio de nuevo?");
            question.text = QStringLiteral("No se sabe si tu cuenta recibió el cambio anterior: puede que ya se haya "
                                           "aplicado.");
            question.confirmLabel = QStringLiteral("Enviar de nuevo");
            auto ask = askConfirmation(self.data(), question);
            again = co_await std::move(ask);
        }
        // If the page was destroyed during either question the answer is false, even if the user
        // had agreed.
        co_return self && again;
    }

private:
    QPointer<StudioDataPage> m_page;
};

// Runs the whole save: validate, store on this computer, sync with the account if there is a
// session, then report. The saving state lasts until the final dialog is closed, which keeps a
// second save from starting in between.
QCoro::Task<void> StudioDataPage::save(QPointer<StudioDataPage> self)
{
    // validate() stands last on purpose: while a save or a logo read is running, the call ends
    // before any message or focus changes.
    if (self->m_saving || self->m_readingLogo || !self->validate())
        co_return;
    self->setSaving(true);
    // The studio's data is stored here first, always: the PDFs head with it whether or not
    // there is an account. Only with an account session is the change then sent there.
    const std::shared_ptr<StudioDataService> studio = self->m_deps.studioData;
    auto session = studio->signedIn();
    const bool signedIn = co_await std::move(session);
    if (!self)
        co_return;
    // Taken before storeHere(), which replaces m_loaded and clears the picked logo and the removal
    // flag. Built afterwards, the change would compare the form with itself and carry no logo for
    // the account.
    const StudioDataChange change = self->typedChange();
    auto storing = storeHere(self, change, signedIn);
    const bool stored = co_await std::move(storing);
    // storeHere() has already left the saving state if the page still exists, so nothing remains
    // to be done here.
    if (!stored)
        co_return;
    StudioAccountSync synced;
    if (signedIn) {
        // Lives in this coroutine's frame, so it outlasts the account step that is awaited with a
        // reference to it.
        AccountQuestions questions(self);
        auto syncing = studio->syncAccount(change, questions);
        synced = co_await std::move(syncing);
        if (!self)
            co_return;
        // The account step can store settings as well. Taking them over keeps the next save from
        // starting with outdated values.
        self->takeStored(synced.stored);
        // A stopped account step ends the save without the closing dialog, so the button has to be
        // released here.
        if (synced.stopped) {
            self->setSaving(false);
            co_return;
        }
    }
    auto dialog = showSuccessDialog(self.data(), savedMessage(synced), QStringLiteral("Datos guardados"));
    co_await std::move(dialog);
    if (self)
        self->setSaving(false);
}

StudioDataChange StudioDataPage::typedChange() const
{
    StudioDataChange change;
    change.stored = m_loaded.value_or(StudioSettings{});
    change.typed = formSettings();
    change.typedEmail = trimmedOrNone(field(Field::email)->text());
    // A removal wins over a picked logo, so the two cannot be asked for in one change.
    change.newLogo = m_removeLogoFlag ? std::nullopt : m_newLogo;
    return change;
}

// Stores the change on this computer under an overlay and returns true only when it was stored and
// the page still exists. On failure it shows an error dialog and ends the saving state itself.
QCoro::Task<bool> StudioDataPage::storeHere(QPointer<StudioDataPage> self, StudioDataChange change, bool signedIn)
{
    const std::shared_ptr<StudioDataService> studio = self->m_deps.studioData;
    // Captures copies and a shared pointer, nothing of the page, so the work does not depend on
    // the page's lifetime.
    auto work = [studio, change, signedIn] { return studio->storeHere(change, signedIn); };
    // The page stays in its saving state until the outcome dialog is closed, so the helper
    // leaves the button to setSaving.
    ScreenWrite write;
    write.context = QStringLiteral("StudioDataPage.save");
    write.errorText = QStringLiteral("Error desconocido");
    write.errorTextFor = [](const std::exception_ptr& failure) { return userErrorText(failure); };
    write.display = WriteErrorDisplay::errorDialog;
    write.errorTitle = QStringLiteral("No se pudieron guardar los datos");
    auto covered = withLoadingOverlay(self.data(), work, QStringLiteral("Guardando datos…"));
    auto run = runScreenWriteFor(self.data(), std::move(write), std::move(covered));
    const std::optional<StudioSettings> saved = co_await std::move(run);
    if (!self)
        co_return false;
    if (!saved) {
        self->setSaving(false);
        co_return false;
    }
    // The form is not refilled; the next save starts from what was stored now.
    self->takeStored(saved);
    // The copy just stored is the logo already shown: it is not read back.
    if (self->m_newLogo && !self->m_removeLogoFlag && saved->logoPath)
        self->m_storedLogo = {*saved->logoPath, self->m_newLogo->image, {}, false};
    // Reached only after a successful store. A failed one returns above with the picked logo and
    // the removal mark intact, so the user can try again without choosing the file anew.
    self->m_newLogo.reset();
    self->m_removeLogoFlag = false;
    self->renderLogo();
    co_return true;
}

// Makes what was stored the new base for the form and has the shared copy of the settings dropped.
// An empty value means nothing new was stored, and then both stay as they are.
void StudioDataPage::takeStored(const std::optional<StudioSettings>& stored)
{
    if (!stored)
        return;
    m_loaded = *stored;
    if (m_deps.invalidateSettings)
        m_deps.invalidateSettings();
}

QString StudioDataPage::savedMessage(const StudioAccountSync& synced)
{
    // The failure is tested first because the outcome describes an update that went through. The
    // message still tells the user that the data is stored on this computer.
    if (synced.failure)
        return syncFailedMessage(accountFailureText(synced.failure));
    return synced.outcome.kind == ProfileUpdateOutcome::Kind::noChange
               ? QStringLiteral("Los datos del estudio se guardaron correctamente.")
               : QStringLiteral("Cambios sincronizados.");
}

// Draws the preview and sets the two logo buttons from the current state. A picked image comes
// before the stored one, and a removal hides both. Whatever changes one of the three logo members
// has to call this afterwards.
void StudioDataPage::renderLogo()
{
    // True when the saved logo is the one to show. With the removal mark set, both values are
    // false: the text is "Sin logo cargado", the first button says "Cargar logo" and the second is
    // hidden.
    const bool stored = !m_removeLogoFlag && !m_newLogo && m_loaded && m_loaded->hasLogo();
    const bool shown = !m_removeLogoFlag && (m_newLogo || stored);
    // Compares paths, so a redraw with the same logo does not read the file again. The call marks
    // the read as running before it returns, which lets the chain below show "Cargando logo…" at
    // once.
    if (stored && m_storedLogo.path != *m_loaded->logoPath)
        startStoredLogoRead(*m_loaded->logoPath);
    m_logoPreview->setPixmap(QPixmap());
    QPalette palette = m_logoPreview->palette();
    // this-> is needed because the local variable hides the widget's palette() function.
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::PlaceholderText));
    const auto message = [this](const QString& text) {
        m_logoPreview->setText(text);
        m_logoPreview->setFixedHeight(96);
        m_logoPreview->setAlignment(Qt::AlignCenter);
        m_logoPreview->setFrameShape(QFrame::Box);
    };
    if (!shown) {
        message(QStringLiteral("Sin logo cargado"));
    } else if (stored && m_storedLogo.reading) {
        message(QStringLiteral("Cargando logo…"));
    } else if (stored && !m_storedLogo.problem.isEmpty()) {
        message(m_storedLogo.problem);
        palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    } else {
        // Undoes what the message helper may have set on an earlier draw, the box, the text and
        // the centring, before the image goes in.
        m_logoPreview->setText(QString());
        m_logoPreview->setFrameShape(QFrame::NoFrame);
        m_logoPreview->setFixedHeight(kLogoPreviewHeight);
        m_logoPreview->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Both images are at most the preview's height already, decoded off the window's thread.
        const QPixmap image = QPixmap::fromImage(m_newLogo ? m_newLogo->image : m_storedLogo.image);
        m_logoPreview->setPixmap(image.scaledToHeight(kLogoPreviewHeight, Qt::SmoothTransformation));
    }
    m_logoPreview->setPalette(palette);
    m_pickLogo->setText(shown ? QStringLiteral("Cambiar logo") : QStringLiteral("Cargar logo"));
    m_removeLogo->setVisible(shown);
}

void StudioDataPage::startStoredLogoRead(const QString& path)
{
    // The path and the reading mark are set before the coroutine starts. A redraw during the read
    // then finds the same path and does not start a second one.
    m_storedLogo = {path, {}, {}, true};
    // The increased counter goes along as this read's number. If a new visit starts read 2 for the
    // same file while read 1 is running, read 1 finds 2 in the counter and drops its result.
    runDetached(readStoredLogo(this, path, ++m_storedLogoReads));
}

QCoro::Task<void> StudioDataPage::readStoredLogo(QPointer<StudioDataPage> self, QString path, quint64 read)
{
    QImage image;
    QString problem;
    std::exception_ptr failure;
    // Both kinds of failure end up as a text for the preview rather than an exception, because the
    // rest of the form works without the logo.
    try {
        QCoro::Task<QImage> reading = StudioSettingsService::readStoredLogoPreview(path);
        image = co_await std::move(reading);
    } catch (const PickedFileError& refused) {
        failure = std::current_exception();
        problem = refused.problem() == PickedFileError::Problem::missing
            ? QStringLiteral("El logo configurado ya no existe en disco.")
            : QStringLiteral("El logo configurado no se puede mostrar: ")
                + refused.userText(QStringLiteral("Cargalo de nuevo."));
    } catch (...) {
        failure = std::current_exception();
        problem = QStringLiteral("El logo configurado no se puede mostrar. Cargalo de nuevo.");
    }
    // Logged before the page is tested, so the failure is recorded even if nobody is left to see
    // the message.
    if (failure)
        Logger::get(QStringLiteral("tallyra.settings")).warning(QStringLiteral("the stored logo cannot be shown"), failure);
    // A later read (another visit, another stored logo) replaces this one.
    if (!self || self->m_storedLogoReads != read || self->m_storedLogo.path != path)
        co_return;
    // The path was compared as well as the number, because storeHere() can put a newly saved logo
    // here without starting a read. The counter would still match, but the path differs.
    self->m_storedLogo = {path, image, problem, false};
    self->renderLogo();
}

// Asks for a file and hands it to readLogo(). Leaving the dialog without a choice changes nothing.
void StudioDataPage::pickLogo()
{
    if (m_readingLogo)
        return;
    const FilePicker::TypeGroup types{QStringLiteral("Imágenes"),
                                      {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}};
    const std::optional<QString> file = m_deps.filePicker->openFile(
        this, QStringLiteral("Logo"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), types);
    if (!file)
        return;
    runDetached(readLogo(this, *file));
}

QCoro::Task<void> StudioDataPage::readLogo(QPointer<StudioDataPage> self, QString path)
{
    // A save meanwhile would drop the logo being read, and a removal would be undone when it ends.
    ScreenWrite read;
    read.context = QStringLiteral("StudioDataPage.pickLogo");
    read.errorTextFor = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const PickedFileError& refused) {
            return refused.userText(QStringLiteral("Elegí una imagen PNG o JPG."));
        } catch (...) {
            return userErrorText(failure);
        }
    };
    read.buttons = {self->m_pickLogo, self->m_removeLogo, self->m_save};
    // This flag is what makes save() and pickLogo() return early, so the rule also holds for calls
    // that do not come from the disabled buttons.
    read.onBusy = [page = self.data()](bool reading) { page->m_readingLogo = reading; };
    QCoro::Task<PickedLogo> reading = StudioSettingsService::readPickedLogo(path);
    auto run = runScreenWriteFor(self.data(), std::move(read), std::move(reading));
    std::optional<PickedLogo> logo = co_await std::move(run);
    // A file that cannot be read leaves the earlier picked logo or removal mark as it was.
    if (!self || !logo)
        co_return;
    self->m_newLogo = std::move(logo);
    // Picking a logo takes back a removal asked for earlier. Otherwise renderLogo() would hide the
    // new image and typedChange() would leave it out.
    self->m_removeLogoFlag = false;
    self->renderLogo();
}

// Only marks the removal and redraws. The stored settings keep their logo until the next save, and
// picking another file before that cancels the mark.
void StudioDataPage::removeLogo()
{
    m_newLogo.reset();
    m_removeLogoFlag = true;
    renderLogo();
}

} // namespace tallyra
