/*
 * Forwards HTTP and keyring calls to a real client or store, which real() makes on first use with
 * the maker registered by the parts module. When the module cannot be loaded, m_real stays empty,
 * so the next call tries again.
 */
#include "platform/deferred_adapters.h"

#include "platform/deferred_parts.h"
#include "platform/loaded_library.h"

namespace tallyra {

QCoro::Task<HttpResponse> DeferredHttpClient::send(HttpRequest request)
{
    auto sending = real().send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<HttpResponse> DeferredHttpClient::stream(HttpRequest request, HttpHeadHandler onHead,
                                                     HttpChunkHandler onChunk)
{
    auto streaming = real().stream(std::move(request), std::move(onHead), std::move(onChunk));
    HttpResponse response = co_await std::move(streaming);
    co_return response;
}

void DeferredHttpClient::close()
{
    // The module is not loaded just to be closed: the flag makes real() close a client that is
    // made later.
    m_closed = true;
    if (m_real)
        m_real->close();
}

HttpClient& DeferredHttpClient::real()
{
    if (!m_real) {
        try {
            m_real.reset(deferredPartAs<MakeHttpClient>("httpClient")());
        } catch (const LibraryLoadError& error) {
            // Nothing left the machine.
            throw HttpNotSentException(error.message());
        }
        if (m_closed)
            m_real->close();
    }
    return *m_real;
}

QCoro::Task<std::optional<QString>> DeferredSecureStore::read(QString key)
{
    auto reading = real().read(std::move(key));
    std::optional<QString> value = co_await std::move(reading);
    co_return value;
}

QCoro::Task<void> DeferredSecureStore::write(QString key, QString value)
{
    auto writing = real().write(std::move(key), std::move(value));
    co_await std::move(writing);
}

QCoro::Task<void> DeferredSecureStore::remove(QString key)
{
    auto removing = real().remove(std::move(key));
    co_await std::move(removing);
}

SecureStore& DeferredSecureStore::real()
{
    // Two threads asking first would otherwise both make a store. The lock ends with this call, so
    // it is not held while a keyring request is awaited.
    const std::lock_guard lock(m_mutex);
    if (!m_real)
        m_real.reset(deferredPartAs<MakeSecureStore>("secureStore")());
    // m_real is set once and not replaced, so the reference stays good after the lock is released.
    return *m_real;
}

std::shared_ptr<HttpClient> makeHttpClient()
{
    return std::make_shared<DeferredHttpClient>();
}

std::shared_ptr<SecureStore> makeSecureStore()
{
    return std::make_shared<DeferredSecureStore>();
}

} // namespace tallyra
