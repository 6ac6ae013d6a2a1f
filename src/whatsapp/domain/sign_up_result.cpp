/*
 * Reads the result of a sign-up from its callback link. The page that led to it is checked first,
 * so a callback from elsewhere gives an error whatever its query says.
 */
#include "whatsapp/domain/sign_up_result.h"

#include <QUrlQuery>

namespace tallyra {

QString signUpCallbackPrefix()
{
    return QStringLiteral("quillet://onboarding");
}

OAuthWebViewResult interpretSignUpCallback(const QUrl& callback, const std::optional<QUrl>& lastSecureUrl,
                                           const QString& administrationHost)
{
    // A missing page becomes an empty address, which is not valid and so fails the check below.
    const QUrl source = lastSecureUrl.value_or(QUrl());
    const bool trusted = source.isValid() && source.scheme() == QLatin1String("https") && !source.host().isEmpty()
        && source.host().compare(administrationHost, Qt::CaseInsensitive) == 0;
    if (!trusted)
        return OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source"));
    if (!callback.isValid())
        return OAuthWebViewResult::error(QStringLiteral("invalid_redirect"));
    const QUrlQuery query(callback);
    // Success is tested first: "ok=1&cancelled" is a success, while "ok=0" falls through.
    if (query.queryItemValue(QStringLiteral("ok"), QUrl::FullyDecoded) == QLatin1String("1"))
        return OAuthWebViewResult::success();
    if (query.hasQueryItem(QStringLiteral("cancelled")))
        return OAuthWebViewResult::cancelled();
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // "error=" gives an empty code; only a query without that key gives "unknown".
    return OAuthWebViewResult::error(query.hasQueryItem(QStringLiteral("error")) ? error : QStringLiteral("unknown"));
}

} // namespace tallyra
