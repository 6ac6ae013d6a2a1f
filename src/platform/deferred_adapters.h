#pragma once

#include "platform/http_client.h"
#include "platform/secure_store.h"

#include <memory>
#include <mutex>

namespace tallyra {

// The HTTP client and the keyring's secure store. Both live in the parts module (Qt Network, the
// keyring's library): the ones made here load it on their first request, so building the
// program's services at start loads nothing.
std::shared_ptr<HttpClient> makeHttpClient();
std::shared_ptr<SecureStore> makeSecureStore();

// What the module registers under "httpClient" and "secureStore".
using MakeHttpClient = HttpClient*();
using MakeSecureStore = SecureStore*();

class DeferredHttpClient final : public HttpClient {
public:
    // Coroutines, so a module that cannot load fails the await, as a request not sent does.
    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    QCoro::Task<HttpResponse> stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk) override;
    void close() override;

    // The client this one stands for, made on the first call. Throws HttpNotSentException when
    // the module cannot be loaded.
    HttpClient& real();

private:
    std::unique_ptr<HttpClient> m_real;
    bool m_closed = false;
};

class DeferredSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The store this one stands for, made on the first call. Throws LibraryLoadError when the
    // module cannot be loaded.
    SecureStore& real();

private:
    std::mutex m_mutex;
    std::unique_ptr<SecureStore> m_real;
};

} // namespace tallyra
