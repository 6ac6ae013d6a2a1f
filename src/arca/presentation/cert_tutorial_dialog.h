#pragma once

#include "arca/domain/arca_types.h"
#include "arca/domain/csr_onboarding.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/modal_overlay.h"
#include "platform/ui/file_picker.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

namespace cert_wizard {
struct ErrorText;
}

class CertificateService;
class CsrOnboardingService;
class UrlOpener;

struct CertWizardDeps {
    std::shared_ptr<CertificateService> certificates;
    std::shared_ptr<CsrOnboardingService> onboarding;
    std::shared_ptr<FilePicker> files;
    std::shared_ptr<UrlOpener> urls;
    // The environment a new request is made for: the one the settings page shows.
    ArcaEnvironment environment = ArcaEnvironment::homo;
    // The user's documents folder: the file dialogs open there.
    QString documentsFolder{};
};

// The four views of the wizard.
enum class CertWizardBranch { selector, import, generate, resume };

// Asks whether the request in progress should go: its key becomes useless. True on "Descartar".
QCoro::Task<bool> confirmDiscardRequest(QWidget* parent);

// The agency's public site, shown by the portal guide.
extern const char* const kArcaPublicSite;

// "Configurar certificado ARCA": sets up the studio's certificate and key, either imported from
// files the studio holds or generated here (key and request, the request saved for the agency's
// portal, then the issued certificate brought back). A request left half-way is offered again.
// Closes accepted with the stored record after "Finalizar", rejected otherwise.
// Children: "wizardTitle", "wizardClose", "wizardError" with "wizardErrorText",
// "wizardErrorDetail" and "wizardErrorClose"; the form fields "cuitField", "cuitError",
// "studioNameField", "certNameField", "passphraseField", "passphraseReveal".
class CertTutorialDialog final : public ModalOverlay {
    Q_OBJECT
public:
    CertTutorialDialog(QWidget* context, CertWizardDeps deps);

    CertWizardBranch branch() const { return m_branch; }
    int step() const { return m_step; }
    QString title() const;
    bool closeShown() const;
    const QString& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& errorDetail() const { return m_errorDetail; }
    const std::optional<ArcaCredentials>& result() const { return m_result; }
    // Still asking whether a request is in progress.
    bool isCheckingRequest() const { return m_checking; }
    // A chosen file is still being read.
    bool isReadingFile() const { return m_readingFiles > 0; }

    // A path as the file chooser shows it: longer than 50 characters, "…" and its last 50.
    static QString shortenedPath(const QString& path);

private:
    // What the footer shows for the current view.
    struct FooterButton {
        QString label;
        bool enabled;
        bool filled;
        std::function<void()> action;
        bool danger = false;
    };

    QHBoxLayout* buildHeader();
    QWidget* buildErrorBox();
    void showTechnicalDetail();
    void buildFormFields();

    void render();
    QList<FooterButton> footerButtons();
    void moveTo(CertWizardBranch branch, int step);
    void next();
    void back();
    void setError(QString message, std::optional<QString> detail = std::nullopt);
    void clearError();
    // Logs the failure and shows what the error box says about it.
    void showError(const std::exception_ptr& failure, cert_wizard::ErrorText shown);
    bool generateFormReady() const;
    void refreshForm();
    void stowFields();
    void close(bool withResult);

    // The views (cert_wizard_steps.cpp).
    QWidget* buildBody();
    QWidget* selectorBody();
    QWidget* selectorCard(QWidget* body, Glyph icon, const QString& heading, const QString& subtitle,
                          const QString& name, CertWizardBranch target);
    QWidget* importBody();
    void addKeyStep(QWidget* body, QVBoxLayout* column);
    QWidget* generateBody();
    void addRequestForm(QWidget* body, QVBoxLayout* column);
    void addSaveRequestStep(QWidget* body, QVBoxLayout* column);
    void addPortalGuide(QWidget* body, QVBoxLayout* column);
    void addIssuedStep(QWidget* body, QVBoxLayout* column);
    QWidget* resumeBody();
    QWidget* successBody();
    QWidget* progressBody(const QString& text);
    QWidget* fileChooser(const QString& label, const QString& path, std::function<void()> choose);

    // The chosen files (cert_wizard_files.cpp).
    enum class ChosenFile { certificate, key, issued };
    void chooseCertificate();
    void chooseKey();
    void chooseIssued();
    void keepChosen(ChosenFile slot, const QString& path, QString text);

    void startImport();
    void startGenerate();
    void startSaveCsr();
    void startIngest();
    void startDiscard();

    static QCoro::Task<void> checkInProgress(QPointer<CertTutorialDialog> self,
                                             std::shared_ptr<CsrOnboardingService> onboarding);
    static QCoro::Task<void> runImport(QPointer<CertTutorialDialog> self,
                                       std::shared_ptr<CertificateService> certificates, QString certificate,
                                       QString key, std::optional<QString> passphrase);
    static QCoro::Task<void> runGenerate(QPointer<CertTutorialDialog> self,
                                         std::shared_ptr<CsrOnboardingService> onboarding, QString cuit,
                                         QString organization, QString commonName);
    static QCoro::Task<void> runSaveCsr(QPointer<CertTutorialDialog> self,
                                        std::shared_ptr<CsrOnboardingService> onboarding,
                                        std::optional<QString> csrPem, QString path);
    // Reads a chosen file off the window's thread; keeps it, or says what is wrong with it.
    static QCoro::Task<void> readChosen(QPointer<CertTutorialDialog> self, QString path, ChosenFile slot);
    static QCoro::Task<void> runIngest(QPointer<CertTutorialDialog> self,
                                       std::shared_ptr<CsrOnboardingService> onboarding, QString pem);
    static QCoro::Task<void> runDiscard(QPointer<CertTutorialDialog> self,
                                        std::shared_ptr<CsrOnboardingService> onboarding);
    static bool alive(const QPointer<CertTutorialDialog>& self) { return self && !self->m_closed; }

    CertWizardDeps m_deps;
    CertWizardBranch m_branch = CertWizardBranch::selector;
    int m_step = 0;
    bool m_closed = false;
    bool m_checking = true;
    int m_readingFiles = 0;

    QString m_certPath, m_certText, m_keyPath, m_keyText;
    bool m_certRead = false, m_keyRead = false;
    QLineEdit* m_cuit;
    QLabel* m_cuitError;
    QLineEdit* m_studioName;
    QLineEdit* m_certName;
    QLineEdit* m_passphrase;
    QToolButton* m_reveal;

    std::optional<CsrOnboardingRecord> m_generated;
    std::optional<CsrOnboardingRecord> m_resume;
    bool m_csrSaved = false;
    QString m_csrPath;
    QString m_issuedPath;
    QString m_issuedPem;
    bool m_issuedRead = false;
    bool m_ingesting = false;
    std::optional<ArcaCredentials> m_result;
    QString m_errorMessage;
    std::optional<QString> m_errorDetail;

    QLabel* m_title;
    QToolButton* m_close;
    QVBoxLayout* m_bodyHost;
    QWidget* m_body = nullptr;
    QWidget* m_errorBox;
    QLabel* m_errorText;
    QLabel* m_errorDetailLink;
    QHBoxLayout* m_footer;
    QList<QPushButton*> m_footerButtons;
};

// Shows the wizard over the window of `context` and gives the stored record when the user ended
// a successful path with "Finalizar", none when the wizard was closed.
QCoro::Task<std::optional<ArcaCredentials>> showCertTutorialDialog(QWidget* context, CertWizardDeps deps);

} // namespace tallyra
