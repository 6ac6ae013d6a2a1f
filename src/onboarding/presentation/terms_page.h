#pragma once

#include "onboarding/presentation/terms_screen_parts.h"

#include <QWidget>

class QFrame;
class QLabel;
class QStackedLayout;
class QTextBrowser;

namespace tallyra {

// The read-only terms page of the settings: the current text and what this installation accepted.
// Children: "termsPageSpinner", "termsPageError" ("termsPageErrorTitle", "termsPageErrorText", "termsPageRetry"),
// "termsHeaderCard" ("termsHeaderTitle", "termsHeaderVersion", "termsAcceptanceText"), "termsText".
class TermsPage final : public QWidget {
    Q_OBJECT
public:
    explicit TermsPage(TermsScreenSources sources, QWidget* parent = nullptr);

    // Whether the header shows the colours of an acceptance of another version.
    bool showsMismatch() const { return m_mismatch; }

private:
    void refresh();
    void showError(const std::exception_ptr& failure);
    void showLoaded(const CurrentTerms& terms, const std::optional<TermsAcceptance>& accepted);
    void restyleHeader();

    TermsScreenSources m_sources;
    QStackedLayout* m_stack;
    QWidget* m_spinnerPage;
    QWidget* m_errorPage;
    QLabel* m_errorIcon;
    QLabel* m_errorTitle;
    QLabel* m_errorText;
    QWidget* m_loadedPage;
    QFrame* m_header;
    QLabel* m_headerIcon;
    QLabel* m_headerTitle;
    QLabel* m_headerVersion;
    QLabel* m_badgeIcon;
    QLabel* m_badgeText;
    QTextBrowser* m_text;
    bool m_mismatch = false;
    bool m_accepted = false;
};

} // namespace tallyra
