#pragma once

#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/template_variable_text.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tallyra {

class ButtonsBuilder;
class Clock;
class Spinner;
class TemplatePreview;
class VariablesManager;

struct TemplateEditorPageDeps {
    // Reads the stored template of an id afresh (nothing when no template has it).
    std::function<QCoro::Task<std::optional<MessageTemplate>>(QString id)> loadTemplate;
    // Validates, sends for approval and stores; gives the stored template.
    std::function<QCoro::Task<MessageTemplate>(MessageTemplate)> submit;
    // After a successful submission: whoever shows the catalogue reads it again.
    std::function<void()> templatesChanged;
    // Leaves the page (the back control, and after a successful submission).
    std::function<void()> close;
    std::shared_ptr<const Clock> clock;
};

// What a failed submission shows: the text, and whether the snack bar stays until "OK".
struct SubmissionErrorNotice {
    QString text;
    bool persistent = true;
};
// The snack bar of a failed submission, by the error's kind.
SubmissionErrorNotice submissionErrorNotice(const std::exception_ptr& error);

// The five languages the editor offers: code and label.
struct TemplateLanguageOption {
    QString code;
    QString label;
};
const QList<TemplateLanguageOption>& templateLanguageOptions();

// The screen where a template is written and sent for approval: the form at the left, the live
// preview at the right. With an id it reads that template from the store when it opens; a read
// that fails shows the error with "Reintentar" and the back control, never an endless spinner.
// The only action that stores anything is "Mandar a aprobar".
// Children: "templateEditorLoading", "templateEditorError" (an ErrorState), "templateEditorBack",
// "templateEditorTitle", "templateStatusBanner" (with "templateStatusText", "templateStatusReason"),
// "templateReadOnlyBanner", "templateName", "templateNameHelper", "templateNameError",
// "templateCategory", "templateLanguage", "templateHeaderToggle", "templateHeader",
// "templateHeaderError", "templateBody", "templateBodyError", "variablesManager",
// "templateProhibitedWarning", "templateFooterToggle", "templateFooter", "templateFooterError",
// "templateButtonsToggle", "buttonsBuilder", "templateSubmit", "templatePreview".
class TemplateEditorPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, loadFailed, editing };

    TemplateEditorPage(TemplateEditorPageDeps deps, std::optional<QString> id, bool forceDraft,
                       QWidget* parent = nullptr);
    ~TemplateEditorPage() override;

    // "/templates/<id>" and "/templates/<id>?forceDraft=true".
    static QString routeForId(const QString& id);
    static QString routeForIdForceDraft(const QString& id);

    Shown shown() const { return m_shown; }
    bool isReadOnly() const;
    bool isSubmitting() const { return m_submitting; }
    const std::optional<MessageTemplate>& loadedTemplate() const { return m_loaded; }
    const VariableLabels& variableLabels() const { return m_labels; }
    QString language() const { return m_language; }
    TemplateCategory category() const { return m_category; }
    const QList<TemplateButton>& buttons() const { return m_buttons; }
    // The template the form would submit now.
    MessageTemplate templateFromForm() const;

    // "Mandar a aprobar" (the tests drive it too).
    void submit();
    // Reads the template again after a failed read.
    void retryLoad();

Q_SIGNALS:
    // The read of the template has ended (filled, not found or failed).
    void loadSettled();
    // A submission has ended (either way).
    void submissionSettled();

private:
    static QCoro::Task<void> load(QPointer<TemplateEditorPage> self);
    static QCoro::Task<void> runSubmission(QPointer<TemplateEditorPage> self);

    QWidget* buildEditor();
    QWidget* buildAppBar(QWidget* parent);
    QWidget* buildStatusBanner();
    QWidget* buildReadOnlyBanner();
    QWidget* buildProhibitedWarning();
    void showState(Shown shown, const QString& loadError = {});
    void fill(const MessageTemplate& loaded);
    void validate();
    void render();
    void renderStatusBanner();
    void renderPreview();
    bool canSubmit() const;
    bool needsConfirmation() const;
    void insertVariable(const QString& token, const QString& label);
    void replaceBody(const QString& body);
    void variableDeleted(qint64 number);
    void buttonsChanged(const QList<TemplateButton>& buttons);
    void resizeBody();
    void refreshIcons();

    TemplateEditorPageDeps m_deps;
    std::optional<QString> m_id;
    bool m_forceDraft;
    Shown m_shown = Shown::loading;
    std::optional<MessageTemplate> m_loaded;
    bool m_submitting = false;
    bool m_bodyTouched = false;
    bool m_settingBody = false;
    QString m_language = QStringLiteral("es_AR");
    TemplateCategory m_category = TemplateCategory::utility;
    QList<TemplateButton> m_buttons;
    VariableLabels m_labels;
    std::optional<QString> m_nameError;
    std::optional<QString> m_bodyError;
    std::optional<QString> m_footerError;
    std::optional<QString> m_headerError;
    std::optional<QString> m_prohibitedWarning;

    QStackedWidget* m_stack;
    QWidget* m_loadingPage;
    QWidget* m_errorPage = nullptr;
    QWidget* m_editor;
    QLabel* m_title = nullptr;
    QWidget* m_statusBanner = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_statusReason = nullptr;
    QWidget* m_readOnlyBanner = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameHelper = nullptr;
    QLabel* m_nameErrorLabel = nullptr;
    QComboBox* m_categoryBox = nullptr;
    QComboBox* m_languageBox = nullptr;
    QLineEdit* m_header = nullptr;
    QLabel* m_headerErrorLabel = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QLabel* m_bodyErrorLabel = nullptr;
    VariablesManager* m_variables = nullptr;
    QWidget* m_prohibited = nullptr;
    QLineEdit* m_footer = nullptr;
    QLabel* m_footerErrorLabel = nullptr;
    ButtonsBuilder* m_buttonsBuilder = nullptr;
    QPushButton* m_submit = nullptr;
    Spinner* m_submitSpinner = nullptr;
    TemplatePreview* m_preview = nullptr;
    QList<std::function<void()>> m_iconRefreshers;
};

} // namespace tallyra
