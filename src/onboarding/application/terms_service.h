#pragma once

#include "onboarding/application/terms_ports.h"

#include <memory>

namespace tallyra {

// The current terms from the maker and the acceptance kept on this installation. Accepting is
// local only: nothing is sent to the maker.
class TermsService {
public:
    TermsService(std::shared_ptr<TermsAcceptanceRepository> repository, std::shared_ptr<TermsApiPort> api);

    QCoro::Task<CurrentTerms> loadCurrent(QString productCode);
    QCoro::Task<std::optional<TermsAcceptance>> getLocalAcceptance();
    // Stores the version unchanged; a blank version is an ArgumentError and stores nothing.
    QCoro::Task<void> accept(QDateTime at, QString version);

private:
    std::shared_ptr<TermsAcceptanceRepository> m_repository;
    std::shared_ptr<TermsApiPort> m_api;
};

} // namespace tallyra
