/*
 * Shows the current terms with a header that tells whether this installation accepted them, or a
 * spinner or an error card instead. Two caches feed it: the terms decide which page is up, while
 * the local acceptance only changes the header. A change in either cache, or in the theme, runs
 * refresh(), which leads to showError() or showLoaded(). The latter records the acceptance in
 * m_accepted and m_mismatch, and restyleHeader() then picks colours and icons from these two
 * flags.
 */
#include "onboarding/presentation/terms_page.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/domain/onboarding_errors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QString kContext = QStringLiteral("TermsPage");

struct ErrorTexts {
    QString title;
    QString text;
};

// Rethrows the stored exception so that the catch clauses can sort it by type; `failure` must
// therefore not be null. A timeout, for example, gives the title "El servidor tardó demasiado".
ErrorTexts errorTextsFor(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OnboardingOfflineError&) {
        return {QStringLiteral("Sin conexión"),
                QStringLiteral("No pudimos cargar los términos. Verificá tu conexión y reabrí Ajustes.")};
    } catch (const OnboardingTimeoutError&) {
        return {QStringLiteral("El servidor tardó demasiado"),
                QStringLiteral("No pudimos cargar los términos a tiempo. Reintentá en unos minutos.")};
    } catch (const TermsNotFound&) {
        return {QStringLiteral("No encontramos los términos"),
                QStringLiteral("Reintentá en unos minutos. Si el problema persiste, contactá a soporte.")};
    } catch (...) {
        // Takes whatever the handlers above did not, so no exception leaves this function.
        return {QStringLiteral("No pudimos cargar los términos"), QStringLiteral("Reintentá en unos minutos.")};
    }
}

// The object name is also what style sheet rules can match, as the one for "termsHeaderTitle" in
// restyleHeader() does. Mouse selection lets the user copy the text.
QLabel* wrappedLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TermsPage::TermsPage(TermsScreenSources sources, QWidget* parent) : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("termsPage"));
    m_stack = new QStackedLayout(this);
    m_spinnerPage = centredSpinner(QStringLiteral("termsPageSpinner"), this);
    m_stack->addWidget(m_spinnerPage);

    // Failed: a card by the failure's class, and "Reintentar", which fetches the terms again.
    m_errorPage = new QWidget(this);
    auto* errorOuter = new QVBoxLayout(m_errorPage);
    auto* errorCard = new QFrame(m_errorPage);
    errorCard->setObjectName(QStringLiteral("termsPageError"));
    setCard(errorCard);
    errorCard->setMaximumWidth(480);
    auto* errorLayout = new QVBoxLayout(errorCard);
    errorLayout->setContentsMargins(24, 24, 24, 24);
    errorLayout->setSpacing(8);
    // Gets its picture in showError(), where the theme's current error colour is known.
    m_errorIcon = new QLabel(errorCard);
    errorLayout->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    m_errorTitle = wrappedLabel(QStringLiteral("termsPageErrorTitle"), errorCard);
    m_errorTitle->setAlignment(Qt::AlignCenter);
    setTextRole(m_errorTitle, TextRole::titleMedium);
    errorLayout->addWidget(m_errorTitle);
    m_errorText = wrappedLabel(QStringLiteral("termsPageErrorText"), errorCard);
    m_errorText->setAlignment(Qt::AlignCenter);
    setTextTone(m_errorText, TextTone::muted);
    errorLayout->addWidget(m_errorText);
    auto* retry = new QPushButton(QStringLiteral("Reintentar"), errorCard);
    retry->setObjectName(QStringLiteral("termsPageRetry"));
    setButtonVariant(retry, ButtonVariant::tonal);
    // Drops only the terms; the cached acceptance is left alone. The changed signal then brings
    // the page up to date through refresh().
    connect(retry, &QPushButton::clicked, this, [this] { m_sources.currentTerms->invalidate(); });
    errorLayout->addSpacing(8);
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorOuter->addStretch(1);
    // No alignment: the card takes the page's width up to its maximum and is centred; aligned,
    // it would shrink to its wrapped labels' hint and cut them.
    errorOuter->addWidget(errorCard);
    errorOuter->addStretch(1);
    m_stack->addWidget(m_errorPage);

    // Loaded: the header card over the text card.
    m_loadedPage = new QWidget(this);
    auto* loaded = new QVBoxLayout(m_loadedPage);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(12);
    m_header = new QFrame(m_loadedPage);
    // The style sheet in restyleHeader() selects the card by this name, so the two must change
    // together.
    m_header->setObjectName(QStringLiteral("termsHeaderCard"));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(16, 14, 16, 14);
    header->setSpacing(14);
    m_headerIcon = new QLabel(m_header);
    header->addWidget(m_headerIcon, 0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    m_headerTitle = wrappedLabel(QStringLiteral("termsHeaderTitle"), m_header);
    m_headerTitle->setText(QStringLiteral("Términos y Condiciones"));
    headerTexts->addWidget(m_headerTitle);
    m_headerVersion = wrappedLabel(QStringLiteral("termsHeaderVersion"), m_header);
    headerTexts->addWidget(m_headerVersion);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(8);
    m_badgeIcon = new QLabel(m_header);
    m_badgeIcon->setObjectName(QStringLiteral("termsAcceptanceIcon"));
    // A fixed square, because the icon inside is drawn at 18 or 20: that leaves 4 or 3 on each
    // side, and the text next to it keeps its place when the icon changes.
    m_badgeIcon->setFixedSize(26, 26);
    m_badgeIcon->setAlignment(Qt::AlignCenter);
    badge->addWidget(m_badgeIcon, 0, Qt::AlignTop);
    m_badgeText = wrappedLabel(QStringLiteral("termsAcceptanceText"), m_header);
    badge->addWidget(m_badgeText, 1);
    headerTexts->addLayout(badge);
    header->addLayout(headerTexts, 1);
    loaded->addWidget(m_header);
    auto* textCard = new QFrame(m_loadedPage);
    setCard(textCard);
    auto* textLayout = new QVBoxLayout(textCard);
    textLayout->setContentsMargins(16, 12, 16, 12);
    m_text = makeTermsTextView(textCard);
    textLayout->addWidget(m_text);
    // Takes the height the header leaves, so long terms scroll inside their card and the header
    // stays in place.
    loaded->addWidget(textCard, 1);
    m_stack->addWidget(m_loadedPage);

    connect(m_sources.currentTerms, &CachedFutureBase::changed, this, [this] { refresh(); });
    connect(m_sources.localAcceptance, &CachedFutureBase::changed, this, [this] { refresh(); });
    // A theme change needs a full refresh because the icons are pixmaps already drawn in the old
    // colours and the header's style sheet holds fixed colour values.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refresh(); });
    // Comes last, since the callbacks write into the widgets created above.
    refresh();
}

void TermsPage::refresh()
{
    // A reference to the shared cache itself, not to a local copy, so the callback below can
    // capture it by reference.
    CachedFuture<std::optional<TermsAcceptance>>& accepted = *m_sources.localAcceptance;
    // Only an empty cache starts a load. A refresh that arrives while the acceptance is loading,
    // or after it failed, therefore does not start another.
    if (accepted.state() == CachedFutureBase::State::empty)
        startTermsLoad(accepted, kContext + QStringLiteral(".acceptance"));
    showTermsState(*m_sources.currentTerms, kContext + QStringLiteral(".load"),
                   {.loading = [this] { m_stack->setCurrentWidget(m_spinnerPage); },
                    .failed = [this](const std::exception_ptr& failure) { showError(failure); },
                    // An acceptance still loading or failed counts as none.
                    .loaded = [this, &accepted](const CurrentTerms& terms) {
                        // peek() gives an optional around an optional: the outer one is empty
                        // while there is no loaded value, the inner one when the loaded answer is
                        // that nothing was accepted. value_or() folds both into "none", and the
                        // changed signal of the acceptance cache corrects the header once a value
                        // arrives.
                        showLoaded(terms, accepted.peek().value_or(std::nullopt));
                    }});
}

// Fills the card before bringing it up. The icon is drawn again on each call, so it follows the
// current theme and the screen's pixel ratio.
void TermsPage::showError(const std::exception_ptr& failure)
{
    const ErrorTexts texts = errorTextsFor(failure);
    m_errorTitle->setText(texts.title);
    m_errorText->setText(texts.text);
    m_errorIcon->setPixmap(
        glyphPixmap(Glyph::error, 48, Theme::current().scheme().error, devicePixelRatioF()));
    m_stack->setCurrentWidget(m_errorPage);
}

void TermsPage::showLoaded(const CurrentTerms& terms, const std::optional<TermsAcceptance>& accepted)
{
    // The two flags give three cases: nothing accepted (false, false), this version accepted
    // (true, false) and another version accepted (true, true). A mismatch without an acceptance
    // can't occur, because the second flag requires one.
    m_accepted = accepted.has_value();
    m_mismatch = accepted && accepted->isMismatch(terms.version);
    m_headerVersion->setText(QStringLiteral("Versión ") + terms.version + QStringLiteral(" · publicada el ")
                             + formatTermsDate(terms.publishedAt));
    // The missing acceptance is tested first because both other branches read its version or date.
    if (!accepted)
        m_badgeText->setText(QStringLiteral("Todavía no aceptaste estos términos."));
    else if (m_mismatch)
        m_badgeText->setText(QStringLiteral("Aceptaste la versión ") + accepted->version + QStringLiteral(" el ")
                             + formatTermsDate(accepted->at)
                             + QStringLiteral(". Hay una versión nueva - vas a tener que aceptarla cuando aparezca "
                                              "el aviso."));
    else
        m_badgeText->setText(QStringLiteral("Aceptaste esta versión el ") + formatTermsDate(accepted->at)
                             + QLatin1Char('.'));
    if (m_text->toMarkdown() != terms.content)
        m_text->setMarkdown(terms.content);
    // Must follow the assignments of m_accepted and m_mismatch above, which it reads instead of
    // taking parameters.
    restyleHeader();
    m_stack->setCurrentWidget(m_loadedPage);
}

// Reads the theme anew on each call and sets all the header's colours, so nothing remains from an
// earlier state or theme.
void TermsPage::restyleHeader()
{
    const Theme& theme = Theme::current();
    const ColorScheme& scheme = theme.scheme();
    const qreal ratio = devicePixelRatioF();
    // Another version accepted: the whole header in the error-container colours.
    const QColor background = m_mismatch ? scheme.errorContainer : scheme.surfaceContainerLow;
    const QColor foreground = m_mismatch ? scheme.onErrorContainer : scheme.onSurface;
    // The first rule names the card because QLabel is itself a QFrame and a plain QFrame rule
    // would draw the border around each label too. On a mismatch the border gets the background's
    // colour and so disappears into it.
    m_header->setStyleSheet(
        QStringLiteral("QFrame#termsHeaderCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QFrame#termsHeaderCard QLabel { color: %3; background: transparent; border: none; }"
                       "QLabel#termsHeaderTitle { font-size: 18px; font-weight: 600; }")
            .arg(cssColor(background), cssColor(m_mismatch ? scheme.errorContainer : scheme.outlineVariant),
                 cssColor(foreground)));
    // A style sheet's text colour does not recolour a pixmap, so the icon is drawn in the matching
    // colour here.
    m_headerIcon->setPixmap(
        glyphPixmap(Glyph::description, 32, m_mismatch ? scheme.onErrorContainer : scheme.primary, ratio));
    if (!m_accepted) {
        // Puts a rounded tile behind the warning icon. The header's sheet makes its labels
        // transparent, but a sheet set on the widget itself takes precedence over its parent's.
        m_badgeIcon->setStyleSheet(QStringLiteral("QLabel#termsAcceptanceIcon { background-color: %1; "
                                                  "border-radius: 6px; }")
                                       .arg(cssColor(scheme.surfaceContainerHighest)));
        m_badgeIcon->setPixmap(glyphPixmap(Glyph::warning, 18, scheme.onSurfaceVariant, ratio));
    } else {
        // The same label serves all three cases, so the tile must be removed here or it would stay
        // behind the icon once an acceptance is found.
        m_badgeIcon->setStyleSheet(QString());
        m_badgeIcon->setPixmap(m_mismatch ? glyphPixmap(Glyph::update, 20, scheme.onErrorContainer, ratio)
                                          : glyphPixmap(Glyph::checkCircleFilled, 20, scheme.primary, ratio));
    }
}

} // namespace tallyra
