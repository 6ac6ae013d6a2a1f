#include "vault/presentation/secret_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace tallyra {

SecretClipboard::SecretClipboard(TimerFactory timers, QObject* parent) : QObject(parent), m_timers(std::move(timers))
{
    if (!m_timers)
        m_timers = [] { return std::make_unique<QtOneShotTimer>(); };
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SecretClipboard::clearPendingNow);
}

SecretClipboard::~SecretClipboard() = default;

void SecretClipboard::copy(qint64 source, const SecretText& value)
{
    // The clipboard's copy is replaced: its text goes first.
    wipeCopied();
    m_copied = value.toString();
    auto* data = new QMimeData;
    data->setText(m_copied);
    // KDE's clipboard history (and others that read it) keeps no copy of data marked so.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    std::unique_ptr<OneShotTimer>& timer = m_timersBySource[source];
    if (!timer)
        timer = m_timers();
    m_pending[source] = true;
    timer->start(kClearAfter, [this, source] { clear(source); });
}

void SecretClipboard::clear(qint64 source)
{
    m_pending[source] = false;
    // Whatever the clipboard holds by now goes: it may be another row's secret.
    wipeCopied();
    QGuiApplication::clipboard()->setText(QString());
}

void SecretClipboard::wipeCopied()
{
    wipe(m_copied);
}

int SecretClipboard::pendingClearings() const
{
    int count = 0;
    for (const auto& [source, pending] : m_pending)
        count += pending ? 1 : 0;
    return count;
}

void SecretClipboard::clearPendingNow()
{
    if (pendingClearings() == 0)
        return;
    for (auto& [source, timer] : m_timersBySource)
        timer->stop();
    for (auto& [source, pending] : m_pending)
        pending = false;
    wipeCopied();
    QGuiApplication::clipboard()->setText(QString());
}

} // namespace tallyra
