#pragma once

#include "arca/domain/arca_error.h"
#include "arca/domain/arca_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

// The registry lookup; fails with an ArcaError.
class PadronLookupService {
public:
    virtual ~PadronLookupService() = default;
    virtual QCoro::Task<PadronRecord> getPersona(Cuit cuit) = 0;
};

// Gives the lookup service, or none while the agency certificate is not set up (which, until
// the tax-agency integration exists, is always).
using PadronLookupServiceSource = std::function<std::shared_ptr<PadronLookupService>()>;

} // namespace tallyra
