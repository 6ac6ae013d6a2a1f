/*
 * Reads a scope text by trying global, then client with assignment, then client alone; text that
 * fits none comes back whole as unknown.
 */
#include "flows/domain/entity_scope.h"

#include <QRegularExpression>

namespace tallyra {

namespace {

std::optional<qint64> idOf(const QString& digits)
{
    bool ok = false;
    // Digits beyond the qint64 range, such as 9223372036854775808, fail to convert, and the scope
    // then ends as unknown.
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

EntityScope parseEntityScope(const std::optional<QString>& text)
{
    if (!text || *text == QStringLiteral("global"))
        return GlobalScope{};
    // Both patterns are anchored at each end, so an assignment text whose ids do not fit cannot
    // pass as a plain client further down.
    static const QRegularExpression assignmentRe(QStringLiteral("^client:(\\d+):assignment:(\\d+)$"));
    static const QRegularExpression clientRe(QStringLiteral("^client:(\\d+)$"));
    if (const auto match = assignmentRe.match(*text); match.hasMatch()) {
        const auto client = idOf(match.captured(1));
        const auto assignment = idOf(match.captured(2));
        if (client && assignment)
            return ClientAssignmentScope{*client, *assignment};
    }
    if (const auto match = clientRe.match(*text); match.hasMatch()) {
        if (const auto client = idOf(match.captured(1)))
            return ClientScope{*client};
    }
    return UnknownScope{*text};
}

} // namespace tallyra
