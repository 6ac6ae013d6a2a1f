/*
 * Keeps one optional passphrase and one timer in step: storing or finding a passphrase restarts
 * the idle countdown, and its end or evict() clears both.
 */
#include "arca/application/passphrase_cache.h"

namespace tallyra {

PassphraseCache::PassphraseCache(VaultTimerFactory timers)
    : m_timers(std::move(timers))
{
}

std::optional<SecretText> PassphraseCache::get()
{
    if (m_passphrase)
        restartTimer();
    return m_passphrase;
}

void PassphraseCache::set(SecretText passphrase)
{
    m_passphrase = std::move(passphrase);
    restartTimer();
}

void PassphraseCache::evict()
{
    m_passphrase.reset();
    m_timer.reset();
}

void PassphraseCache::restartTimer()
{
    m_timer.reset();
    m_timer = m_timers(kIdle, [this] { evict(); });
}

} // namespace tallyra
