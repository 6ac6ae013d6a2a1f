/*
 * Renders the account's profile answers as text and brings e-mail addresses to one form. An absent
 * optional prints as null, and times share one UTC format.
 */
#include "onboarding/domain/profile.h"

namespace tallyra {

namespace {

// Noon at UTC-3 ends in "T15:00:00.000Z", so equal instants read alike whatever zone they came in.
QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString orNull(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace

QString PendingEmailChange::toString() const
{
    return QStringLiteral("PendingEmailChange(newEmail: %1, expiresAt: %2)").arg(newEmail, isoUtc(expiresAt));
}

QString UpdateProfileResult::toString() const
{
    const QString expiry = expiresAt ? isoUtc(*expiresAt) : QStringLiteral("null");
    return QStringLiteral("UpdateProfileResult(studyName: %1, email: %2, pendingEmail: %3, expiresAt: %4)")
        .arg(studyName, email, orNull(pendingEmail), expiry);
}

QString ConfirmEmailChangeResult::toString() const
{
    return QStringLiteral("ConfirmEmailChangeResult(email: %1, emailVerifiedAt: %2)").arg(email, isoUtc(emailVerifiedAt));
}

std::optional<QString> normalizeProfileEmail(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    // Trimming comes before the empty test, so a text of spaces counts as no address, just like an
    // absent one.
    const QString normalized = email->trimmed().toLower();
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized;
}

} // namespace tallyra
