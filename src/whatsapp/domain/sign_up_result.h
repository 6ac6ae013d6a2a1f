#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tallyra {

// What the provider's sign-up reports back: success, cancelled, or an error code
// ("untrusted_redirect_source", "invalid_redirect", "result_pop_timeout", the callback's own
// "error" value, or "unknown").
struct OAuthWebViewResult {
    enum class Kind { success, cancelled, error };
    Kind kind = Kind::cancelled;
    QString errorCode;

    static OAuthWebViewResult success() { return {Kind::success, {}}; }
    static OAuthWebViewResult cancelled() { return {Kind::cancelled, {}}; }
    static OAuthWebViewResult error(QString code) { return {Kind::error, std::move(code)}; }
    bool operator==(const OAuthWebViewResult&) const = default;
};

// "quillet://onboarding": the sign-up's callback, followed by its query.
QString signUpCallbackPrefix();

// Reads one sign-up callback. It is trusted only when the last https page the sign-up showed is
// on the maker's administration host; its query then says "ok=1" (success), "cancelled"
// (cancelled) or "error=<code>".
OAuthWebViewResult interpretSignUpCallback(const QUrl& callback, const std::optional<QUrl>& lastSecureUrl,
                                           const QString& administrationHost);

} // namespace tallyra
