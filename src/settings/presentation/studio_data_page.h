#pragma once

#include "onboarding/application/change_retry.h"
#include "onboarding/application/studio_data_service.h"
#include "onboarding/domain/profile.h"
#include "settings/application/studio_settings_service.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tallyra {

template <typename T>
class CachedFuture;

class FilePicker;
class ProfileUpdateService;

struct StudioDataPageDeps {
    // Stores the studio's data here and, with an account session, sends a changed name or e-mail
    // there too; without one (or when the account fails) the data is still stored here.
    std::shared_ptr<StudioDataService> studioData;
    // The shared studio settings, and how to drop them after a save.
    std::function<QCoro::Task<StudioSettings>()> loadSettings;
    std::function<void()> invalidateSettings;
    std::shared_ptr<FilePicker> filePicker;
    // The user's account, for the pending e-mail change's cancel.
    std::shared_ptr<ProfileUpdateService> profile;
    // The e-mail change waiting for its code (the chip under the e-mail field).
    CachedFuture<std::optional<PendingEmailChange>>* pendingEmail = nullptr;
    // Asks for the code mailed to the new address: true confirmed, false expired, none cancelled.
    std::function<QCoro::Task<std::optional<bool>>(QWidget* parent, QString newEmail)> confirmEmailChange;
};

// The "Estudio" section: the studio's own data as it heads the exported PDFs, the header
// lines those PDFs show, and the logo. The form is filled once from the stored settings and
// saved only by "Guardar datos del estudio".
class StudioDataPage : public QWidget {
    Q_OBJECT
public:
    enum class Field { name, cuit, address, phone, email, sitioWeb };

    explicit StudioDataPage(StudioDataPageDeps deps, QWidget* parent = nullptr);

    // "##-########-#" and "+54 ## ####-####": '#' takes a digit.
    static QString cuitMask();
    static QString phoneMask();
    static const QStringList& ivaChoices();

    QLineEdit* field(Field field) const;
    QPlainTextEdit* legendField() const { return m_legend; }
    QComboBox* ivaBox() const { return m_iva; }
    // The message under a field; empty when it passed.
    QString fieldError(Field field) const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* headerCardToggle() const { return m_headerToggle; }
    QWidget* headerTogglesBody() const { return m_headerBody; }
    QList<QCheckBox*> headerSwitches() const { return m_headerSwitches; }
    QPushButton* pickLogoButton() const { return m_pickLogo; }
    QPushButton* removeLogoButton() const { return m_removeLogo; }
    QLabel* logoPreview() const { return m_logoPreview; }
    // A picked logo is being read.
    bool isReadingLogo() const { return m_readingLogo; }
    QWidget* pendingEmailChip() const { return m_pendingChip; }
    QLabel* pendingEmailText() const { return m_pendingText; }
    QPushButton* cancelEmailChangeButton() const { return m_cancelEmailChange; }
    bool isSaving() const { return m_saving; }
    // 0 loading, 1 error, 2 form.
    int shownState() const;

    // Runs the form's checks and shows their messages; true when all pass.
    bool validate();

private:
    static QCoro::Task<void> load(QPointer<StudioDataPage> self);
    class AccountQuestions;
    static QCoro::Task<void> save(QPointer<StudioDataPage> self);
    StudioDataChange typedChange() const;
    // The local step of a save, under the page's overlay; false when it failed (the dialog said
    // why) or the page is gone.
    static QCoro::Task<bool> storeHere(QPointer<StudioDataPage> self, StudioDataChange change, bool signedIn);
    // A row the save stored becomes the one the next save starts from.
    void takeStored(const std::optional<StudioSettings>& stored);
    static QString savedMessage(const StudioAccountSync& synced);
    static QCoro::Task<void> loadPendingEmail(QPointer<StudioDataPage> self);
    static QCoro::Task<void> cancelEmailChange(QPointer<StudioDataPage> self);
    // Asks first: the last cancel left without an answer and may be done already.
    static QCoro::Task<void> confirmAndCancelEmailChange(QPointer<StudioDataPage> self);
    // The chip's button and the failed cancel's retry: asks first once a cancel may have arrived.
    void requestCancelEmailChange();
    void refreshPendingChip();
    void hydrate(const StudioSettings& settings);
    StudioSettings formSettings() const;
    void setSaving(bool saving);
    void renderLogo();
    // Reads the stored copy at `path` for the preview, off the window's thread.
    void startStoredLogoRead(const QString& path);
    static QCoro::Task<void> readStoredLogo(QPointer<StudioDataPage> self, QString path, quint64 read);
    void pickLogo();
    // Reads the picked file off the window's thread; a file that cannot be the logo is refused
    // with a message naming it, and the earlier choice stays.
    static QCoro::Task<void> readLogo(QPointer<StudioDataPage> self, QString path);
    void removeLogo();

    StudioDataPageDeps m_deps;
    std::optional<StudioSettings> m_loaded;
    QStackedWidget* m_states;
    QLineEdit* m_fields[6] = {};
    QLabel* m_errors[6] = {};
    QPlainTextEdit* m_legend;
    QComboBox* m_iva;
    QPushButton* m_headerToggle;
    QWidget* m_headerBody;
    QList<QCheckBox*> m_headerSwitches;
    QLabel* m_logoPreview;
    QPushButton* m_pickLogo;
    QPushButton* m_removeLogo;
    QPushButton* m_save;
    QWidget* m_pendingChip;
    QLabel* m_pendingText;
    QPushButton* m_cancelEmailChange;
    std::optional<PickedLogo> m_newLogo;
    // The stored logo's preview, read for the path it names; why it cannot be shown otherwise.
    struct StoredLogo {
        QString path;
        QImage image;
        QString problem;
        bool reading = false;
    };
    StoredLogo m_storedLogo;
    // Counts the reads of the stored logo: only the last one's outcome is shown.
    quint64 m_storedLogoReads = 0;
    bool m_readingLogo = false;
    bool m_removeLogoFlag = false;
    bool m_saving = false;
    // A cancel left and no usable answer came: the change may be cancelled already.
    bool m_cancelOutcomeUnknown = false;
};

} // namespace tallyra
