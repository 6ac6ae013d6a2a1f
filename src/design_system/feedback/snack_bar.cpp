/*
 * Shows short messages near the bottom of a window, one at a time. A SnackBarHost, a direct child
 * of the window, queues the requests and builds a SnackBar for the one at the front. Timeout,
 * close icon and action all end in dismissCurrent(), which removes the bar and shows the next
 * request. The bar takes its colours from the theme according to the request's kind, while the
 * host positions it and follows the window's resizes.
 */
#include "design_system/feedback/snack_bar.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/one_shot_timer.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/url_opener.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace tallyra {

namespace {

constexpr int kSideMargin = 15;
constexpr int kBottomMargin = 10;

// Container colours are soft tints meant to sit on the page; laid over the surface they keep that
// look while hiding what scrolls behind the snack bar.
QColor onSurface(const QColor& tint, const QColor& surface)
{
    if (tint.alpha() == 255)
        return tint;
    // The tint's alpha becomes the mixing factor and the result is opaque: an alpha of 51 gives 51
    // / 255 = 0.2.
    return lerpColor(surface, QColor(tint.red(), tint.green(), tint.blue()), tint.alphaF());
}

} // namespace

SnackBar::SnackBar(const SnackBarRequest& request, QWidget* parent)
    : QFrame(parent)
    , m_request(request)
{
    setObjectName(QStringLiteral("snackBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, request.showCloseIcon ? 6 : 8, 6);
    row->setSpacing(8);

    auto* message = new QLabel(request.message, this);
    message->setObjectName(QStringLiteral("snackBarMessage"));
    message->setWordWrap(true);
    message->setMinimumHeight(36);
    setTextRole(message, TextRole::bodyMedium);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, textColor());
    message->setPalette(palette);
    row->addWidget(message, 1);
    // With no button at the right end, the text gets the same 16-pixel margin on both sides.
    if (request.actionLabel.isEmpty() && !request.showCloseIcon)
        row->setContentsMargins(16, 6, 16, 6);

    const ColorScheme& scheme = Theme::current().scheme();
    if (!request.actionLabel.isEmpty()) {
        auto* action = new QPushButton(request.actionLabel, this);
        action->setObjectName(QStringLiteral("snackBarAction"));
        setButtonVariant(action, ButtonVariant::text);
        action->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                  .arg(cssColor(orElse(scheme.inversePrimary, scheme.primary))));
        connect(action, &QPushButton::clicked, this, &SnackBar::actionTriggered);
        row->addWidget(action);
    }
    if (request.showCloseIcon) {
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("snackBarClose"));
        close->setAccessibleName(QStringLiteral("Cerrar"));
        close->setIcon(glyphIcon(Glyph::close, textColor()));
        close->setIconSize(QSize(18, 18));
        connect(close, &QToolButton::clicked, this, &SnackBar::closeRequested);
        row->addWidget(close);
    }
}

QColor SnackBar::backgroundColor() const
{
    const ColorScheme& s = Theme::current().scheme();
    switch (m_request.kind) {
    case SnackBarKind::success:
        return onSurface(s.tertiaryContainer, s.surface);
    case SnackBarKind::error:
        // A scheme without an error container falls back to the solid error colour. textColor()
        // tests the same condition, so the two must change together or the text may lose its
        // contrast.
        return s.errorContainer.isValid() ? onSurface(s.errorContainer, s.surface) : s.error;
    case SnackBarKind::plain:
        break;
    }
    return orElse(s.inverseSurface, s.onSurface);
}

QColor SnackBar::textColor() const
{
    const ColorScheme& s = Theme::current().scheme();
    switch (m_request.kind) {
    case SnackBarKind::success:
        return s.onTertiaryContainer;
    case SnackBarKind::error:
        return s.errorContainer.isValid() ? orElse(s.onErrorContainer, s.onError) : s.onError;
    case SnackBarKind::plain:
        break;
    }
    return orElse(s.onInverseSurface, s.surface);
}

void SnackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

SnackBarHost::SnackBarHost(QWidget* window, std::unique_ptr<OneShotTimer> timer, std::shared_ptr<UrlOpener> urlOpener)
    : QObject(window)
    , m_window(window)
    , m_timer(std::move(timer))
    , m_urlOpener(urlOpener ? std::move(urlOpener) : std::make_shared<DesktopUrlOpener>())
{
    setObjectName(QStringLiteral("snackBarHost"));
    // The host is not a widget and gets no resize events of its own, so it watches those of the
    // window.
    window->installEventFilter(this);
}

SnackBarHost::~SnackBarHost()
{
    // The pending callback captures this host, so it is dropped before the members are destroyed.
    m_timer->stop();
}

SnackBarHost* SnackBarHost::of(QWidget* context)
{
    QWidget* window = context->window();
    // Searches direct children only, so the host of a dialog parented to this window is not
    // mistaken for the window's own.
    if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackBarHost(window, std::make_unique<QtOneShotTimer>(), nullptr);
}

SnackBarHost* SnackBarHost::install(QWidget* window, std::unique_ptr<OneShotTimer> timer,
                                    std::shared_ptr<UrlOpener> urlOpener)
{
    window = window->window();
    // An existing host wins and the given timer and opener go unused, so install() has to come
    // before the first of() on that window.
    if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackBarHost(window, std::move(timer), std::move(urlOpener));
}

UrlOpener& SnackBarHost::urlOpener() const
{
    return *m_urlOpener;
}

void SnackBarHost::enqueue(SnackBarRequest request)
{
    m_pending.push_back(std::move(request));
    if (!m_current)
        showNext();
}

void SnackBarHost::dismissCurrent()
{
    // The one timer serves each bar in turn; left running, it could close the next bar early.
    m_timer->stop();
    if (m_current) {
        m_current->hide();
        // This may run inside a signal from the bar's own button, so deletion waits for the event
        // loop.
        m_current->deleteLater();
        m_current = nullptr;
    }
    showNext();
}

void SnackBarHost::showNext()
{
    if (m_current || m_pending.empty())
        return;
    SnackBarRequest request = std::move(m_pending.front());
    m_pending.pop_front();
    auto* bar = new SnackBar(request, m_window);
    m_current = bar;
    connect(bar, &SnackBar::closeRequested, this, &SnackBarHost::dismissCurrent);
    connect(bar, &SnackBar::actionTriggered, this, [this, bar] {
        // A dismissed bar lives on until its deferred deletion; a late signal from it must not
        // close its successor or run the action twice.
        if (bar != m_current)
            return;
        // Closed before the action runs, so an action that shows a snack bar queues behind nothing.
        const auto onAction = bar->request().onAction;
        dismissCurrent();
        if (onAction)
            onAction();
    });
    // Placed before it is shown, so it never appears at a default position, then raised above the
    // window's other children.
    place();
    bar->show();
    bar->raise();
    // Without a duration no timer starts, and the bar stays until it is closed or its action is
    // used.
    if (request.duration)
        m_timer->start(*request.duration, [this] { dismissCurrent(); });
}

void SnackBarHost::place()
{
    if (!m_current)
        return;
    const int available = m_window->width();
    // In a window 800 wide, a request without a width gives 800 - 2 * 15 = 770, placed at x = 15.
    // The lower bound of 0 covers windows narrower than both margins.
    const int width = m_current->request().width.value_or(std::max(0, available - 2 * kSideMargin));
    // The message wraps, so the height depends on the chosen width; when the layout reports no
    // such height, the size hint is used.
    const int height = m_current->heightForWidth(width) > 0 ? m_current->heightForWidth(width)
                                                           : m_current->sizeHint().height();
    m_current->setGeometry((available - width) / 2, m_window->height() - kBottomMargin - height, width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, and the window still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace tallyra
