#pragma once

#include <QHashFunctions>
#include <QString>

namespace tallyra {

// The answer of a fee accrual: created (with the new entry's id) or skipped because the
// client, service and period were already accrued. Every skipped result equals every other.
class AccrueResult {
public:
    static AccrueResult created(qint64 entryId) { return AccrueResult(true, entryId); }
    static AccrueResult skipped() { return AccrueResult(false, 0); }

    bool isCreated() const { return m_created; }
    bool isSkipped() const { return !m_created; }
    // The new entry's id; 0 for a skipped result.
    qint64 entryId() const { return m_entryId; }
    // "already_accrued" for a skipped result, empty for a created one.
    QString reason() const;

    bool operator==(const AccrueResult& other) const
    {
        return m_created == other.m_created && m_entryId == other.m_entryId;
    }

    // "AccrueResult.created(entryId=…)" or "AccrueResult.skipped(reason="already_accrued")"
    QString toString() const;

private:
    AccrueResult(bool created, qint64 entryId) : m_created(created), m_entryId(entryId) {}

    bool m_created;
    qint64 m_entryId;
};

inline constexpr const char16_t* kAlreadyAccruedReason = u"already_accrued";

size_t qHash(const AccrueResult& result, size_t seed = 0) noexcept;

} // namespace tallyra
