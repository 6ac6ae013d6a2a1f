/*
 * Shows the outcome of an action in a modal card and lets a coroutine wait until the card is
 * closed. The public functions choose the glyph and colour and hand over to showFeedbackDialog(),
 * which builds the dialog, opens it without a nested event loop and suspends on a CloseWatcher.
 * The result code travels back through a shared integer, because the dialog itself may be gone
 * when the caller resumes. Most callers drop that code; only the variant with an action button
 * turns it into a bool.
 */
#include "design_system/feedback/feedback_dialog.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "core/error.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

// Signals once when a dialog is closed or destroyed, so an awaiting caller never waits forever.
class CloseWatcher final : public QObject {
    Q_OBJECT
public:
    // Both ways for a dialog to end lead to the same signal, so the waiting coroutine needs to
    // await only one.
    explicit CloseWatcher(QDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, &CloseWatcher::closed);
        connect(dialog, &QObject::destroyed, this, &CloseWatcher::closed);
    }

Q_SIGNALS:
    void closed();
};

// The result the dialog closed with; rejected when it was destroyed open.
QCoro::Task<int> showFeedbackDialog(QWidget* context, Glyph icon, QColor color, QString message,
                                    QString title, std::optional<QString> details, QString actionLabel = {})
{
    auto* dialog = new FeedbackDialog(context, icon, color, message, title, details, actionLabel);
    // Noted before the watcher wakes the caller.
    auto result = std::make_shared<int>(QDialog::Rejected);
    // The lambda holds its own share of the integer, so it can write to it whatever has become of
    // the coroutine. Connected ahead of the watcher, it also runs first, as Qt calls slots in the
    // order of connection.
    QObject::connect(dialog, &QDialog::finished, [result](int code) { *result = code; });
    // Lives in the coroutine frame, so the watcher and its connections last until the wait is
    // over.
    auto watcher = std::make_unique<CloseWatcher>(dialog);
    dialog->open();
    auto closed = qCoro(watcher.get(), &CloseWatcher::closed);
    co_await closed;
    co_return *result;
}

// Turns a task with a result into one without. The task is taken by value, so this coroutine's
// frame owns it while it is awaited.
QCoro::Task<void> discardResult(QCoro::Task<int> task)
{
    co_await std::move(task);
}

} // namespace

FeedbackDialog::FeedbackDialog(QWidget* context, Glyph icon, const QColor& iconColor, const QString& message,
                               const QString& title, const std::optional<QString>& details, const QString& actionLabel)
    : ModalOverlay(context, true, 40, 24, 12, false)
    , m_icon(icon)
    , m_iconColor(iconColor)
{
    setObjectName(QStringLiteral("feedbackDialog"));
    setAccessibleName(title);
    OverlayCard* box = card();
    box->setMinimumWidth(360);
    box->setMaximumWidth(480);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto* iconLabel = new GlyphLabel(icon, 72, iconColor, box);
    iconLabel->setObjectName(QStringLiteral("feedbackDialogIcon"));
    iconLabel->setFixedSize(72, 72);
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("feedbackDialogTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    setTextRole(titleLabel, TextRole::titleLarge);
    column->addWidget(titleLabel);
    column->addSpacing(10);

    auto* messageLabel = new QLabel(message, box);
    messageLabel->setObjectName(QStringLiteral("feedbackDialogMessage"));
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setWordWrap(true);
    setTextRole(messageLabel, TextRole::bodyMedium);
    // An empty message still keeps its line.
    messageLabel->setMinimumHeight(QFontMetrics(Theme::current().font(TextRole::bodyMedium)).height());
    column->addWidget(messageLabel);

    // Presence decides here, not content: an empty string still adds a label and its spacing,
    // while an empty actionLabel further down means no button.
    if (details) {
        column->addSpacing(14);
        auto* detailsLabel = new QLabel(*details, box);
        detailsLabel->setObjectName(QStringLiteral("feedbackDialogDetails"));
        detailsLabel->setAlignment(Qt::AlignHCenter);
        detailsLabel->setWordWrap(true);
        // Selectable by keyboard as well, so the text can be copied without a mouse.
        detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTextRole(detailsLabel, TextRole::bodySmall);
        setTextTone(detailsLabel, TextTone::muted);
        column->addWidget(detailsLabel);
    }

    column->addSpacing(24);
    auto* buttons = new QHBoxLayout;
    // Together with the stretch after the last button this centres the row, whether it holds one
    // button or two.
    buttons->addStretch(1);
    if (!actionLabel.isEmpty()) {
        auto* action = new QPushButton(actionLabel, box);
        action->setObjectName(QStringLiteral("feedbackDialogAction"));
        setButtonVariant(action, ButtonVariant::outlined);
        // Closes with 2, distinct from Rejected (0) and Accepted (1), so the waiting caller can
        // tell this button from every other way out.
        connect(action, &QPushButton::clicked, this, [this] { done(kActionResult); });
        buttons->addWidget(action);
    }
    auto* accept = new QPushButton(QStringLiteral("Aceptar"), box);
    accept->setObjectName(QStringLiteral("feedbackDialogAccept"));
    setButtonVariant(accept, ButtonVariant::filled);
    // Enter presses this button, not the action, even when both are shown.
    accept->setDefault(true);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(accept);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

QCoro::Task<void> showErrorDialog(QWidget* context, std::exception_ptr error, QString title)
{
    // The exception becomes text during this call, before anything is suspended, so the task holds
    // only strings.
    return showErrorDialog(context, exceptionText(error), std::move(title));
}

QCoro::Task<void> showErrorDialog(QWidget* context, QString errorText, QString title)
{
    // The colour is read once, at the call, and passed on by value. This function is not a
    // coroutine itself: its strings move into the frame of showFeedbackDialog().
    const QColor color = Theme::current().scheme().error;
    return discardResult(showFeedbackDialog(context, Glyph::error, color, std::move(errorText),
                                            std::move(title), std::nullopt));
}

QCoro::Task<void> showSuccessDialog(QWidget* context, QString message, QString title, std::optional<QString> details)
{
    const QColor color = Theme::current().tokens().success;
    return discardResult(showFeedbackDialog(context, Glyph::checkCircleFilled, color, std::move(message),
                                            std::move(title), std::move(details)));
}

// A coroutine of its own, unlike its siblings, because it has to look at the result once the
// dialog has closed.
QCoro::Task<bool> showSuccessDialogWithAction(QWidget* context, QString message, QString title, QString actionLabel)
{
    const QColor color = Theme::current().tokens().success;
    auto showing = showFeedbackDialog(context, Glyph::checkCircleFilled, color, std::move(message), std::move(title),
                                      std::nullopt, std::move(actionLabel));
    const int result = co_await std::move(showing);
    // "Aceptar" gives 1 and a dialog destroyed while open gives 0, so both return false; only 2
    // returns true.
    co_return result == FeedbackDialog::kActionResult;
}

} // namespace tallyra

#include "feedback_dialog.moc"
