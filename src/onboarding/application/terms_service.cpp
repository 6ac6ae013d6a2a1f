/*
 * Forwards terms reads to the maker's API and to the stored acceptance, and checks the version
 * before an acceptance is written.
 */
#include "onboarding/application/terms_service.h"

#include "core/error.h"

namespace tallyra {

TermsService::TermsService(std::shared_ptr<TermsAcceptanceRepository> repository, std::shared_ptr<TermsApiPort> api)
    : m_repository(std::move(repository)), m_api(std::move(api))
{
}

QCoro::Task<CurrentTerms> TermsService::loadCurrent(QString productCode)
{
    return m_api->getCurrent(std::move(productCode));
}

QCoro::Task<std::optional<TermsAcceptance>> TermsService::getLocalAcceptance()
{
    return m_repository->load();
}

QCoro::Task<void> TermsService::accept(QDateTime at, QString version)
{
    // Trimming serves only this test: " 2.1 " is stored with its spaces, while a text of spaces
    // throws before the repository is called.
    if (version.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("version: must not be empty"));
    TermsAcceptance acceptance{std::move(version), at.toUTC()};
    auto save = m_repository->save(std::move(acceptance));
    co_await std::move(save);
}

} // namespace tallyra
