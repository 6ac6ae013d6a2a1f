#include "shared/domain/email.h"

namespace tallyra {

namespace {

// The regular-expression class \s over UTF-16 code units, ASCII only.
bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Same answer as a whole match of ^[^@\s]+@[^@\s]+\.[^@\s]+$, in one pass and
// without the backtracking that pattern costs on long refused inputs.
bool isWellFormed(const QString& address)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (isAsciiSpace(c))
            return false;
        if (c == QLatin1Char('@')) {
            if (at >= 0)
                return false;
            at = i;
        }
    }
    if (at <= 0)
        return false;
    // The domain needs a point with at least one character on each side.
    const qsizetype domainStart = at + 1;
    for (qsizetype i = domainStart + 1; i + 1 < address.size(); ++i) {
        if (address.at(i) == QLatin1Char('.'))
            return true;
    }
    return false;
}

} // namespace

Email Email::parse(const QString& text)
{
    QString address = text.trimmed().toLower();
    if (address.isEmpty())
        throw InvalidEmailFormat(QStringLiteral("Email vacío"));
    if (!isWellFormed(address))
        throw InvalidEmailFormat(QStringLiteral("Formato de email inválido: ") + text);
    return Email(std::move(address));
}

std::optional<Email> Email::tryParse(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        return parse(*text);
    } catch (const InvalidEmailFormat&) {
        return std::nullopt;
    }
}

} // namespace tallyra
