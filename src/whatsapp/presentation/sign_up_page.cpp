/*
 * Runs a sign-up that takes place in the external browser and closes with its result. The dialog
 * has two views, a waiting view and a failure view, and moves to the second when the session can't
 * start or reopen the browser. The session's finished signal and both cancel buttons meet in
 * finishWith(), which stores the first result and ignores later ones. The page has to be opened
 * before the session starts, because results are dropped while it is hidden; begin() keeps that
 * order.
 */
#include "whatsapp/presentation/sign_up_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/in_window_modal.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

SignUpPage::SignUpPage(std::unique_ptr<SignUpSession> session, QWidget* window)
    : QDialog(window), m_session(std::move(session))
{
    setObjectName(QStringLiteral("signUpPage"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this dialog by its object name, so the background isn't inherited by the
    // child widgets. The colour is read once, when the page is built.
    setStyleSheet(QStringLiteral("QDialog#signUpPage { background-color: %1; }")
                      .arg(cssColor(Theme::current().scheme().surface)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("signUpClose"));
    close->setToolTip(QStringLiteral("Cancelar"));
    close->setIcon(glyphIcon(Glyph::close, Theme::current().scheme().onSurface));
    close->setIconSize(QSize(20, 20));
    connect(close, &QToolButton::clicked, this, [this] { finishWith(OAuthWebViewResult::cancelled()); });
    barLayout->addWidget(close);
    auto* title = new QLabel(QStringLiteral("Conectar WhatsApp Business"));
    setTextRole(title, TextRole::titleLarge);
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);
    layout->addWidget(makeDivider(Qt::Horizontal));

    // The order of the addWidget() calls matters: the waiting view gets index 0 and shows first,
    // the failure view gets index 1, which showFailure() and showsFailure() rely on.
    m_views = new QStackedWidget;
    layout->addWidget(m_views, 1);

    auto* waiting = new QWidget;
    waiting->setObjectName(QStringLiteral("signUpWaiting"));
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addStretch();
    waitingLayout->addWidget(new Spinner(36, 3.5), 0, Qt::AlignHCenter);
    auto* headline = new QLabel(QStringLiteral("Completá la conexión en tu navegador"));
    setTextRole(headline, TextRole::titleMedium);
    headline->setAlignment(Qt::AlignCenter);
    waitingLayout->addSpacing(12);
    waitingLayout->addWidget(headline);
    // One line each: a wrapped label in this centred column gets too little height.
    for (const QString& line : {QStringLiteral("Abrimos la página de Meta en tu navegador."),
                                QStringLiteral("Cuando termines, esta ventana se actualiza sola.")}) {
        auto* hint = new QLabel(line);
        hint->setAlignment(Qt::AlignCenter);
        setTextTone(hint, TextTone::variant);
        waitingLayout->addWidget(hint, 0, Qt::AlignHCenter);
    }
    auto* reopen = new QPushButton(QStringLiteral("Abrir el navegador de nuevo"));
    reopen->setObjectName(QStringLiteral("signUpReopen"));
    setButtonVariant(reopen, ButtonVariant::text);
    // A successful reopen changes nothing here, as the page is already waiting for the session's
    // result.
    connect(reopen, &QPushButton::clicked, this, [this] {
        if (!m_session->reopen())
            showFailure();
    });
    waitingLayout->addSpacing(8);
    waitingLayout->addWidget(reopen, 0, Qt::AlignHCenter);
    waitingLayout->addStretch();
    m_views->addWidget(waiting);

    auto* failure = new QWidget;
    failure->setObjectName(QStringLiteral("signUpFailure"));
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->addStretch();
    auto* icon = new GlyphLabel(Glyph::cloudOff, 48, Theme::current().tokens().textMuted);
    failureLayout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* message = new QLabel(QStringLiteral("No se pudo cargar la página de conexión."));
    message->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(message);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("signUpFailureCancel"));
    setButtonVariant(cancel, ButtonVariant::filled);
    connect(cancel, &QPushButton::clicked, this, [this] { finishWith(OAuthWebViewResult::cancelled()); });
    failureLayout->addSpacing(8);
    failureLayout->addWidget(cancel, 0, Qt::AlignHCenter);
    failureLayout->addStretch();
    m_views->addWidget(failure);

    // Stays connected while the failure view shows, so a result that still arrives closes the page
    // in the same way.
    connect(m_session.get(), &SignUpSession::finished, this,
            [this](const OAuthWebViewResult& result) { finishWith(result); });
    InWindowModal::embed(this, window);
}

// Defined here, where SignUpSession is a complete type, as the deleter of the unique_ptr member
// requires.
SignUpPage::~SignUpPage() = default;

void SignUpPage::begin(const QUrl& signUpUrl)
{
    // Comes before start() because finishWith() ignores results while the page isn't visible, and
    // a session that finished during start() would otherwise be lost.
    open();
    if (!m_session->start(signUpUrl))
        showFailure();
}

bool SignUpPage::showsFailure() const
{
    return m_views->currentIndex() == 1;
}

void SignUpPage::showFailure()
{
    m_views->setCurrentIndex(1);
}

// Cancelling and completing both end in accept(), so the dialog code doesn't tell them apart; the
// outcome is in m_result.
void SignUpPage::finishWith(std::optional<OAuthWebViewResult> result)
{
    // The first result wins. A session that finishes after the user cancelled, or once the page is
    // hidden, changes neither the result nor the dialog.
    if (m_result || !isVisible())
        return;
    // Stored before accept(), whose signals can run handlers that read the result.
    m_result = std::move(result);
    accept();
}

} // namespace tallyra
