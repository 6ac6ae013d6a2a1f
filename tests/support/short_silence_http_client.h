#pragma once

#include "platform/http_client.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tallyra::test {

// Passes every request to `inner`, with a streamed download's silence limit cut to `silenceLimit`
// while that is set: a silent server then costs the test a moment per attempt instead of a minute,
// and a download meant to succeed keeps the program's own limit, which no busy machine comes near.
class ShortSilenceHttpClient final : public HttpClient {
public:
    explicit ShortSilenceHttpClient(std::shared_ptr<HttpClient> inner)
        : m_inner(std::move(inner))
    {
    }

    std::optional<std::chrono::milliseconds> silenceLimit;

    QCoro::Task<HttpResponse> send(HttpRequest request) override { return m_inner->send(std::move(request)); }
    QCoro::Task<HttpResponse> stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk) override
    {
        if (silenceLimit && request.inactivityTimeout)
            request.inactivityTimeout = silenceLimit;
        return m_inner->stream(std::move(request), std::move(onHead), std::move(onChunk));
    }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<HttpClient> m_inner;
};

} // namespace tallyra::test
