/*
 * Builds the prompt as a stack of three pages (spinner, load error, terms) and shows the one that
 * fits the state of the cached current terms. The cache's changed signal runs refresh(), which
 * hands the state to showTermsState() with one callback for each page. A click on the button goes
 * through accept() to storeAcceptance(), which stores the version last shown and then runs the
 * caller's callback. Both m_version and m_saving link these steps: the first fixes what gets
 * stored, the second blocks a second attempt while one runs.
 */
#include "onboarding/presentation/terms_acceptance_modal.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/terms_service.h"
#include "platform/clock.h"
#include "shared/logging/fire_and_forget.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QString kContext = QStringLiteral("TermsAcceptanceModal");

// A column of at most `maxWidth` points, centred in the page.
QWidget* centredColumn(QWidget* page, int maxWidth, QVBoxLayout*& column)
{
    // The stretches 1:100:1 give the body nearly all the width until its maximum stops it; the two
    // sides then share the rest equally. In a page 400 wide, 352 remain inside the margins and the
    // body gets about 345; in a page 1000 wide, a maximum of 480 leaves equal gaps on both sides.
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* body = new QWidget(page);
    body->setMaximumWidth(maxWidth);
    // Handed back through the reference so the caller can fill it; the returned body is the parent
    // for the widgets placed in it.
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addWidget(body, 100);
    outer->addStretch(1);
    return body;
}

// Stores the acceptance and drops the cached local one.
QCoro::Task<void> storeSteps(TermsScreenSources sources, QString version)
{
    // The parameters are taken by value because the coroutine can suspend and outlast its caller's
    // variables. If the store throws, co_await rethrows here and the cached acceptance stays as it
    // was; it is dropped only once the new one is stored.
    auto store = sources.service->accept(sources.clock->nowUtc(), version);
    co_await std::move(store);
    sources.localAcceptance->invalidate();
}

} // namespace

TermsAcceptanceModal::TermsAcceptanceModal(TermsScreenSources sources, std::function<void()> onAccepted,
                                           QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_onAccepted(std::move(onAccepted))
{
    setObjectName(QStringLiteral("termsAcceptanceModal"));
    setAutoFillBackground(true);
    m_stack = new QStackedLayout(this);

    // The first widget added to an empty QStackedLayout becomes the current one, so the spinner is
    // up until refresh() chooses a page.
    m_spinnerPage = centredSpinner(QStringLiteral("termsPromptSpinner"), this);
    m_stack->addWidget(m_spinnerPage);

    // Failed to load: the cloud, two lines and a retry that fetches the terms again.
    m_errorPage = new QWidget(this);
    QVBoxLayout* errorColumn = nullptr;
    QWidget* errorBody = centredColumn(m_errorPage, 480, errorColumn);
    errorBody->setObjectName(QStringLiteral("termsPromptError"));
    // Together with the stretch after the button, this centres the error texts vertically.
    errorColumn->addStretch(1);
    errorColumn->addWidget(glyphLabel(Glyph::cloudOff, 56, Theme::current().scheme().error, errorBody), 0,
                           Qt::AlignHCenter);
    auto* errorTitle = new QLabel(QStringLiteral("No pudimos cargar los nuevos términos"), errorBody);
    setTextRole(errorTitle, TextRole::titleMedium);
    errorTitle->setAlignment(Qt::AlignCenter);
    errorTitle->setWordWrap(true);
    errorColumn->addWidget(errorTitle);
    auto* errorHint = new QLabel(QStringLiteral("Verificá tu conexión a internet y reintentá."), errorBody);
    setTextTone(errorHint, TextTone::muted);
    errorHint->setAlignment(Qt::AlignCenter);
    errorHint->setWordWrap(true);
    errorColumn->addWidget(errorHint);
    auto* retry = new QPushButton(QStringLiteral("Reintentar"), errorBody);
    retry->setObjectName(QStringLiteral("termsPromptRetry"));
    setButtonVariant(retry, ButtonVariant::tonal);
    // The click only invalidates the cache; the page changes later, when the changed signal
    // reaches refresh().
    connect(retry, &QPushButton::clicked, this, [this] { m_sources.currentTerms->invalidate(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_stack->addWidget(m_errorPage);

    // Loaded: heading, the request, the text, the box and the button.
    m_termsPage = new QWidget(this);
    QVBoxLayout* column = nullptr;
    QWidget* body = centredColumn(m_termsPage, 720, column);
    column->setSpacing(12);
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(glyphLabel(Glyph::description, 28, Theme::current().scheme().primary, body));
    auto* heading = new QLabel(QStringLiteral("Actualizamos los Términos y Condiciones"), body);
    heading->setObjectName(QStringLiteral("termsPromptHeading"));
    heading->setWordWrap(true);
    setTextRole(heading, TextRole::headlineSmall);
    headingRow->addWidget(heading, 1);
    column->addLayout(headingRow);
    // Left empty here, like the text view and the box's label: all three depend on the terms and
    // are filled by showTerms().
    m_intro = new QLabel(body);
    m_intro->setObjectName(QStringLiteral("termsPromptIntro"));
    m_intro->setWordWrap(true);
    column->addWidget(m_intro);
    auto* card = new QFrame(body);
    setCard(card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    m_text = makeTermsTextView(card);
    cardLayout->addWidget(m_text);
    // The text card takes the spare height, which keeps the box and the button below it in view
    // while the text scrolls.
    column->addWidget(card, 1);
    m_check = new QCheckBox(body);
    m_check->setObjectName(QStringLiteral("termsPromptCheck"));
    column->addWidget(m_check);
    m_errorText = new QLabel(body);
    m_errorText->setObjectName(QStringLiteral("termsPromptErrorText"));
    m_errorText->setWordWrap(true);
    setTextTone(m_errorText, TextTone::error);
    m_errorText->hide();
    column->addWidget(m_errorText);
    m_acceptButton = new QPushButton(QStringLiteral("Aceptar y continuar"), body);
    m_acceptButton->setObjectName(QStringLiteral("termsPromptAccept"));
    setButtonVariant(m_acceptButton, ButtonVariant::filled);
    m_acceptButton->setMinimumHeight(40);
    // A layout inside the button centres the spinner over it; setSaving() blanks the label while
    // the spinner shows, so the two don't overlap.
    auto* buttonLayout = new QHBoxLayout(m_acceptButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonSpinner = new Spinner(18, 2.0, m_acceptButton);
    m_buttonSpinner->hide();
    buttonLayout->addWidget(m_buttonSpinner, 0, Qt::AlignCenter);
    connect(m_acceptButton, &QPushButton::clicked, this, [this] { accept(); });
    column->addWidget(m_acceptButton);
    m_stack->addWidget(m_termsPage);

    // Connected and run last: the callbacks in refresh() switch between the pages and write into
    // the widgets built above, so these must exist first.
    connect(m_sources.currentTerms, &CachedFutureBase::changed, this, [this] { refresh(); });
    refresh();
}

// Can run any number of times, as each callback only selects a page or refills it. The failure
// itself is ignored, since the error page has one fixed text for every cause.
void TermsAcceptanceModal::refresh()
{
    showTermsState(*m_sources.currentTerms, kContext + QStringLiteral(".load"),
                   {.loading = [this] { m_stack->setCurrentWidget(m_spinnerPage); },
                    .failed = [this](const std::exception_ptr&) { m_stack->setCurrentWidget(m_errorPage); },
                    .loaded = [this](const CurrentTerms& terms) { showTerms(terms); }});
}

void TermsAcceptanceModal::showTerms(const CurrentTerms& terms)
{
    // Kept for accept(), so that the version stored is the one named on the page.
    m_version = terms.version;
    m_intro->setText(QStringLiteral("Para seguir usando la aplicación necesitamos que aceptes la nueva versión ")
                     + terms.version + QStringLiteral(". Leé el texto y marcá la casilla."));
    m_text->setMarkdown(terms.content);
    m_check->setText(QStringLiteral("Acepto la versión ") + terms.version + QStringLiteral(" de los términos."));
    m_stack->setCurrentWidget(m_termsPage);
}

// Keeps the flag and the widgets in step. accept() turns the state on, and the way back to false
// is the onBusy callback set in storeAcceptance().
void TermsAcceptanceModal::setSaving(bool saving)
{
    m_saving = saving;
    m_check->setEnabled(!saving);
    m_acceptButton->setEnabled(!saving);
    m_acceptButton->setText(saving ? QString() : QStringLiteral("Aceptar y continuar"));
    m_buttonSpinner->setVisible(saving);
}

void TermsAcceptanceModal::setErrorText(const QString& text)
{
    m_errorText->setText(text);
    m_errorText->setVisible(!text.isEmpty());
}

// Ends with acceptFinished() on each path except the early return during a save, where the attempt
// already running will emit it. With the box unticked nothing is stored and the signal comes
// before this method returns.
void TermsAcceptanceModal::accept()
{
    if (m_saving)
        return;
    if (!m_check->isChecked()) {
        setErrorText(QStringLiteral("Marcá la casilla para aceptar los nuevos términos."));
        Q_EMIT acceptFinished();
        return;
    }
    // Set before the coroutine starts, so that another click finds m_saving true; the message of
    // an earlier attempt is cleared as well.
    setSaving(true);
    setErrorText({});
    fireAndForget(storeAcceptance(this, m_version));
}

// Static, with a QPointer instead of `this`, because the prompt may be destroyed while the store
// is pending. The version is a copy, so terms that arrive meanwhile and change m_version don't
// alter what is being stored.
QCoro::Task<void> TermsAcceptanceModal::storeAcceptance(QPointer<TermsAcceptanceModal> self, QString version)
{
    // Everything the steps need, taken while the prompt surely lives.
    TermsScreenSources sources = self->m_sources;
    std::function<void()> onAccepted = self->m_onAccepted;
    ScreenWrite write;
    write.context = kContext + QStringLiteral(".accept");
    write.errorText = QStringLiteral("No pudimos guardar tu aceptación. Reintentá en un momento.");
    // Sends the failure text to onError, which shows it under the box. Both callbacks use `self`
    // without a null test, so they may run only while the prompt exists.
    write.display = WriteErrorDisplay::callback;
    write.onError = [self](const QString& text) { self->setErrorText(text); };
    write.onBusy = [self](bool saving) { self->setSaving(saving); };
    // A QCoro task starts running as soon as it is called, so the store is already under way
    // before runScreenWrite() receives it; accept() has set the busy state by then.
    auto storing = storeSteps(sources, std::move(version));
    auto running = runScreenWrite(self.data(), std::move(write), std::move(storing));
    const bool stored = co_await std::move(running);
    // Uses the local copy, so the callback runs after a stored acceptance even if the prompt has
    // gone. `self` is tested only afterwards, because the callback may itself destroy the prompt.
    if (stored && onAccepted)
        onAccepted();
    if (self)
        Q_EMIT self->acceptFinished();
}

} // namespace tallyra
