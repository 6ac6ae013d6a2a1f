#pragma once

#include "arca/domain/arca_types.h"
#include "arca/domain/csr_onboarding.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

class CertificateService;
class Clock;
class CsrOnboardingService;
class VaultStateNotifier;
template <typename T>
class PreferenceNotifier;

// The test-mode strip above a page: with the flag off the page alone, with it on the amber strip
// "MODO HOMOLOGACIÓN — …" across the full width above it. Child: "sandboxStrip".
class ArcaSandboxBanner final : public QWidget {
    Q_OBJECT
public:
    ArcaSandboxBanner(bool show, QWidget* page, QWidget* parent = nullptr);
    void setShow(bool show);
    bool isShown() const { return m_show; }

private:
    void restyle();

    bool m_show;
    QFrame* m_strip;
    QLabel* m_icon;
};

struct ArcaSettingsPageDeps {
    // enable_arca_production; no value yet (loading, failed) counts as off.
    PreferenceNotifier<bool>* production = nullptr;
    VaultStateNotifier* vault = nullptr;
    // The vault's set-up and unlock dialogs; true when the vault was created or unlocked.
    std::function<QCoro::Task<bool>(QWidget*)> setUpVault;
    std::function<QCoro::Task<bool>(QWidget*)> unlockVault;
    // The studio's certificate record, none without one.
    std::function<QCoro::Task<std::optional<ArcaCredentials>>()> loadCredentials;
    // Both may be unavailable (null, or a failure).
    std::function<std::shared_ptr<CertificateService>()> certificateService;
    std::function<std::shared_ptr<CsrOnboardingService>()> csrOnboarding;
    // Shows the certificate wizard, whose new requests are for the environment the page shows;
    // the stored record when it ended with "Finalizar".
    std::function<QCoro::Task<std::optional<ArcaCredentials>>(QWidget*, std::shared_ptr<CertificateService>,
                                                              std::shared_ptr<CsrOnboardingService>, ArcaEnvironment)>
        openWizard;
    std::shared_ptr<const Clock> clock;
};

// "Integración ARCA" (/settings/arca): the studio's certificate, the switch between the agency's
// test and production services, and the way into the certificate wizard.
// Children: "productionToggle", "arcaTabs", "certLoading", "certError", "noCertCard" with
// "configureCertButton", "certStatusCard" with "expiredChip", "cuitValue", "validUntilValue",
// "fingerprintValue", "copyFingerprintButton", "replaceCertButton"; while a certificate request is
// in progress "pendingRequestCard" with "pendingRequestText", "resumeRequestButton" and
// "discardRequestButton" (in place of "noCertCard" when there is no certificate yet);
// "emptyDelegations".
class ArcaSettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit ArcaSettingsPage(ArcaSettingsPageDeps deps, QWidget* parent = nullptr);

    bool productionOn() const;
    ArcaSandboxBanner* banner() const { return m_banner; }
    bool isOpeningWizard() const { return m_opening; }
    // The environment the page shows, the one new certificate requests are made for.
    ArcaEnvironment shownEnvironment() const;
    // Reads the certificate record and the request in progress again (after a change made elsewhere).
    void reloadCredentials();

private:
    enum class CardState { loading, failed, none, record };

    void showProduction();
    void showCard();
    QWidget* noCertCard();
    QWidget* certStatusCard(const ArcaCredentials& record);
    QWidget* pendingRequestCard(const CsrOnboardingRecord& request);
    void openWizard();

    static QCoro::Task<void> load(QPointer<ArcaSettingsPage> self, ArcaSettingsPageDeps deps, quint64 serial);
    static QCoro::Task<void> discardRequest(QPointer<ArcaSettingsPage> self,
                                            std::function<std::shared_ptr<CsrOnboardingService>()> onboarding);
    static QCoro::Task<void> toggleProduction(QPointer<ArcaSettingsPage> self, PreferenceNotifier<bool>* production);
    static QCoro::Task<void> runWizard(QPointer<ArcaSettingsPage> self, ArcaSettingsPageDeps deps);

    ArcaSettingsPageDeps m_deps;
    ArcaSandboxBanner* m_banner;
    QToolButton* m_toggle;
    QTabWidget* m_tabs;
    QVBoxLayout* m_cardHost;
    QWidget* m_card = nullptr;
    QWidget* m_delegations;
    CardState m_state = CardState::loading;
    std::optional<ArcaCredentials> m_record;
    std::optional<CsrOnboardingRecord> m_request;
    QString m_failure;
    quint64 m_loadSerial = 0;
    bool m_opening = false;
};

} // namespace tallyra
