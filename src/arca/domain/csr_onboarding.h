#pragma once

#include "arca/domain/arca_types.h"
#include "core/error.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// A certificate request in progress: who it is for, where its pending key lies in the vault and
// when it was made. Only the record that generation returns carries the request's PEM text.
struct CsrOnboardingRecord {
    std::optional<QString> csrPem;
    CsrSubject subject;
    ArcaEnvironment environment = ArcaEnvironment::prod;
    qint64 pendingKeyVaultId = 0;
    QDateTime createdAt;

    bool operator==(const CsrOnboardingRecord&) const = default;
    // Never includes the request text.
    QString toString() const;
};

// Generation refused: a request is already in progress (its record comes without request text).
class CsrOnboardingConflictException : public Error {
public:
    explicit CsrOnboardingConflictException(CsrOnboardingRecord existing);
    const CsrOnboardingRecord& existing() const { return m_existing; }
    QString typeName() const override { return QStringLiteral("CsrOnboardingConflictException"); }
    QString toString() const override;

private:
    CsrOnboardingRecord m_existing;
};

} // namespace tallyra
