#include "settings/presentation/page_feedback.h"

#include "shared/logging/error_handlers.h"

#include <coroutine>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra::settingsui {

MessageDialog::MessageDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel(title));
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("dialogText"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_body = new QVBoxLayout;
    layout->addLayout(m_body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons.at(i));
        connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

void MessageDialog::reject()
{
    if (m_dismissible)
        QDialog::reject();
}

namespace {

// Resumes the awaiting coroutine with the dialog's result when it finishes.
struct DialogFinished {
    QPointer<QDialog> dialog;
    int result = 0;

    bool await_ready() const noexcept { return !dialog; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(
            dialog.data(), &QDialog::finished, dialog.data(),
            [this, handle](int code) {
                result = code;
                handle.resume();
            },
            Qt::SingleShotConnection);
    }
    int await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<int> showAndWait(MessageDialog* dialog)
{
    DialogFinished finished{dialog};
    dialog->open();
    const int result = co_await finished;
    co_return result;
}

QCoro::Task<void> showSuccessDialog(QWidget* parent, QString title, QString message, QString details)
{
    auto* dialog = new MessageDialog(parent, title, message, {QStringLiteral("Aceptar")});
    dialog->setObjectName(QStringLiteral("successDialog"));
    if (!details.isEmpty()) {
        auto* label = mutedLabel(details);
        label->setObjectName(QStringLiteral("dialogDetails"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        dialog->body()->addWidget(label);
    }
    auto wait = showAndWait(dialog);
    co_await std::move(wait);
}

QCoro::Task<void> showErrorDialog(QWidget* parent, QString title, QString message)
{
    auto* dialog = new MessageDialog(parent, title, message, {QStringLiteral("Aceptar")});
    dialog->setObjectName(QStringLiteral("errorDialog"));
    auto wait = showAndWait(dialog);
    co_await std::move(wait);
}

void showSnackBar(QWidget* parent, const QString& message, bool error)
{
    QWidget* window = parent->window();
    auto* bar = new QLabel(message, window);
    bar->setObjectName(error ? QStringLiteral("errorSnackBar") : QStringLiteral("snackBar"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, error ? QColor(0xB3, 0x26, 0x1E) : palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, error ? QColor(Qt::white) : palette.color(QPalette::ToolTipText));
    bar->setPalette(palette);
    bar->setMargin(12);
    bar->adjustSize();
    bar->move((window->width() - bar->width()) / 2, window->height() - bar->height() - 16);
    bar->show();
    bar->raise();
    QTimer::singleShot(4000, bar, &QObject::deleteLater);
}

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        handleUncaughtError(std::current_exception(), QString());
    }
}
} // namespace

void runDetached(QCoro::Task<void> task)
{
    guarded(std::move(task));
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

LoadingOverlay::LoadingOverlay(QWidget* host, const QString& message)
{
    QWidget* window = host->window();
    auto* overlay = new QWidget(window);
    overlay->setObjectName(QStringLiteral("loadingOverlay"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("#loadingOverlay { background: rgba(0, 0, 0, 90); }"));
    overlay->setGeometry(window->rect());
    auto* outer = new QVBoxLayout(overlay);
    auto* card = new QWidget;
    card->setAutoFillBackground(true);
    card->setFixedWidth(320);
    auto* cardLayout = new QHBoxLayout(card);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setFixedWidth(48);
    progress->setTextVisible(false);
    cardLayout->addWidget(progress);
    auto* label = new QLabel(message);
    label->setObjectName(QStringLiteral("loadingMessage"));
    cardLayout->addWidget(label, 1);
    outer->addWidget(card, 0, Qt::AlignCenter);
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
}

LoadingOverlay::~LoadingOverlay()
{
    delete m_overlay.data();
}

QLabel* titleLabel(const QString& text, qreal scale)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QLabel* mutedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tallyra::settingsui
