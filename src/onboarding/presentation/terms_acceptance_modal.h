#pragma once

#include "onboarding/presentation/terms_screen_parts.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTextBrowser;

namespace tallyra {

class Spinner;

// The full-window prompt that asks for the current terms to be accepted; nothing else of the
// application can be reached while it shows. After a stored acceptance it runs `onAccepted`.
// Children: "termsPromptSpinner", "termsPromptError" (with "termsPromptRetry"), "termsPromptHeading",
// "termsPromptIntro", "termsText", "termsPromptCheck", "termsPromptErrorText", "termsPromptAccept".
class TermsAcceptanceModal final : public QWidget {
    Q_OBJECT
public:
    TermsAcceptanceModal(TermsScreenSources sources, std::function<void()> onAccepted, QWidget* parent = nullptr);

    bool isSaving() const { return m_saving; }

Q_SIGNALS:
    // An accept attempt ended (stored or not).
    void acceptFinished();

private:
    void refresh();
    void showTerms(const CurrentTerms& terms);
    void setSaving(bool saving);
    void setErrorText(const QString& text);
    void accept();
    static QCoro::Task<void> storeAcceptance(QPointer<TermsAcceptanceModal> self, QString version);

    TermsScreenSources m_sources;
    std::function<void()> m_onAccepted;
    QStackedLayout* m_stack;
    QWidget* m_spinnerPage;
    QWidget* m_errorPage;
    QWidget* m_termsPage;
    QLabel* m_intro;
    QTextBrowser* m_text;
    QCheckBox* m_check;
    QLabel* m_errorText;
    QPushButton* m_acceptButton;
    Spinner* m_buttonSpinner;
    QString m_version;
    bool m_saving = false;
};

} // namespace tallyra
