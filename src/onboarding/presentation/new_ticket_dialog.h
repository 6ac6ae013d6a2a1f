#pragma once

#include "onboarding/domain/support_ticket.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallyra {

class MyTicketsNotifier;
class Spinner;
class SubmitTicketUseCase;

// What the new-ticket form works with.
struct NewTicketSources {
    std::shared_ptr<SubmitTicketUseCase> submit;
    // Reloaded once a ticket is sent.
    MyTicketsNotifier* tickets = nullptr;
    // The studio's settings, to fill in the reporter's e-mail and name.
    std::function<QCoro::Task<StudioSettings>()> studioSettings;
};

// The new-ticket form. Children: "ticketSubject", "ticketCategory", "ticketDescription",
// "ticketEmail", "ticketName", "consent_checkbox", "ticketMissing", "ticketSendError" (with
// "ticketSendRetry"), "ticketCancel", "submit_button", "ticketClose".
class NewTicketDialog final : public QDialog {
    Q_OBJECT
public:
    NewTicketDialog(NewTicketSources sources, QWidget* parent = nullptr);

    // The items still missing, in the order the footer lists them.
    QStringList missingFields() const;
    bool canSubmit() const;
    bool isSubmitting() const { return m_submitting; }
    // The message a field check shows; empty when it passes.
    QString subjectError() const;
    QString descriptionError() const;

Q_SIGNALS:
    // A submission ended and the dialog is still open.
    void submitFinished();

private:
    void refreshFooter();
    void submit();
    // After a send whose outcome is unknown, asks before sending again.
    static QCoro::Task<void> confirmAndSubmit(QPointer<NewTicketDialog> self);
    void startSend();
    static QCoro::Task<void> send(QPointer<NewTicketDialog> self, SupportTicketDraft draft);
    static QCoro::Task<void> hydrate(QPointer<NewTicketDialog> self);
    void setSubmitting(bool submitting);
    void showSendError(const QString& text, bool retryable);

    NewTicketSources m_sources;
    QLineEdit* m_subject;
    QLabel* m_subjectCounter;
    QLabel* m_subjectError;
    QComboBox* m_category;
    QPlainTextEdit* m_description;
    QLabel* m_descriptionCounter;
    QLabel* m_descriptionError;
    QLineEdit* m_email;
    QLineEdit* m_name;
    QCheckBox* m_consent;
    QLabel* m_missing;
    // The last send's failure; stays until the next send, so the user can read it and retry.
    QLabel* m_sendError;
    // Sends again: shown with a failure that another attempt may get past.
    QPushButton* m_sendRetry;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    Spinner* m_spinner;
    bool m_submitting = false;
    // The last send left without an answer: the desk may hold the ticket already.
    bool m_outcomeUnknown = false;
};

} // namespace tallyra
