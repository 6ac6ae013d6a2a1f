/*
 * Gives accrual answers their text and hash forms, both built from the created flag and entry id.
 */
#include "ledger/domain/accrue_result.h"

namespace tallyra {

QString AccrueResult::reason() const
{
    return m_created ? QString() : QString::fromUtf16(kAlreadyAccruedReason);
}

QString AccrueResult::toString() const
{
    if (m_created)
        return QStringLiteral("AccrueResult.created(entryId=%1)").arg(m_entryId);
    return QStringLiteral("AccrueResult.skipped(reason=\"%1\")").arg(reason());
}

size_t qHash(const AccrueResult& result, size_t seed) noexcept
{
    // Hashing the shared reason keeps skipped results, which compare equal, on one hash.
    if (result.isSkipped())
        return ::qHash(QString::fromUtf16(kAlreadyAccruedReason), seed);
    return ::qHash(result.entryId(), seed);
}

} // namespace tallyra
