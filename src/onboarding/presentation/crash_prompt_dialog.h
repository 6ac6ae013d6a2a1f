#pragma once

#include "onboarding/domain/support_ticket.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace tallyra {

class Clock;
class CrashReportFlag;
class MyTicketsNotifier;
class Spinner;
class SubmitTicketUseCase;

// What the offer to report an unclean end works with.
struct CrashReportSources {
    std::shared_ptr<SubmitTicketUseCase> submit;
    MyTicketsNotifier* tickets = nullptr;
    CrashReportFlag* crash = nullptr;
    std::shared_ptr<const Clock> clock;
};

// Offers to report the unclean end of the previous run as a bug ticket. Children:
// "crash_consent_checkbox", "crashNote", "crash_ignore_button", "crash_report_button".
class CrashPromptDialog final : public QDialog {
    Q_OBJECT
public:
    CrashPromptDialog(CrashReportSources sources, QWidget* parent = nullptr);
    bool isSubmitting() const { return m_submitting; }

    // The ticket's description for a note as typed.
    static QString describe(const QString& note);

Q_SIGNALS:
    // A report ended with the dialog still open.
    void submitFinished();

private:
    void submit();
    static QCoro::Task<void> confirmAndSubmit(QPointer<CrashPromptDialog> self);
    void startSend();
    static QCoro::Task<void> send(QPointer<CrashPromptDialog> self, SupportTicketDraft draft);
    void setSubmitting(bool submitting);

    CrashReportSources m_sources;
    QCheckBox* m_consent;
    QPlainTextEdit* m_note;
    QPushButton* m_ignore;
    QPushButton* m_report;
    Spinner* m_spinner;
    bool m_submitting = false;
    // The last send left without an answer: the desk may hold the report already.
    bool m_outcomeUnknown = false;
};

// At start-up, when the previous run ended uncleanly and the offer is still open: shows the
// prompt over `parent` and completes when it closes. Otherwise completes at once.
QCoro::Task<void> offerCrashReport(QPointer<QWidget> parent, CrashReportSources sources);

} // namespace tallyra
