#pragma once

#include "design_system/feedback/screen_write.h"
#include "onboarding/domain/support_ticket.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

namespace tallyra {

class Clock;
class CrashReportFlag;
class DeleteMyTicketUseCase;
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

// What the sent tickets and a ticket's detail work with.
struct TicketListSources {
    MyTicketsNotifier* tickets = nullptr;
    std::shared_ptr<DeleteMyTicketUseCase> remove;
};

// What the offer to report an unclean end works with.
struct CrashReportSources {
    std::shared_ptr<SubmitTicketUseCase> submit;
    MyTicketsNotifier* tickets = nullptr;
    CrashReportFlag* crash = nullptr;
    std::shared_ptr<const Clock> clock;
};

// What the support page hands its parts; the app wires it.
struct SupportScreenSources {
    std::shared_ptr<SubmitTicketUseCase> submit;
    std::shared_ptr<DeleteMyTicketUseCase> remove;
    MyTicketsNotifier* tickets = nullptr;
    CrashReportFlag* crash = nullptr;
    std::function<QCoro::Task<StudioSettings>()> studioSettings;
    std::shared_ptr<const Clock> clock;

    NewTicketSources newTicket() const { return {submit, tickets, studioSettings}; }
    TicketListSources ticketList() const { return {tickets, remove}; }
    CrashReportSources crashReport() const { return {submit, tickets, crash, clock}; }
};

// "#" ids: the first 8 characters of a longer id.
QString shortTicketId(const QString& id);
// 1023 B, 1.0 KB, 1.0 MB.
QString formatTicketBytes(qint64 bytes);
// "dd/MM/yyyy HH:mm" in local time.
QString ticketTime(const QDateTime& time);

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

// The tickets this installation sent, from the cache. Children: "ticketsNotRefreshed" (with
// "ticketsRefreshRetry", while the desk did not answer), "ticketsSpinner", "ticketsEmpty",
// "ticketsError" (with "retry_button"), "ticketsView".
class MyTicketsList final : public QWidget {
    Q_OBJECT
public:
    MyTicketsList(TicketListSources sources, QWidget* parent = nullptr);
    QListView* view() const { return m_view; }
    // 0 loading, 1 empty, 2 error, 3 tickets.
    int shownState() const;
    // Opens the detail of the row.
    void openDetail(int row);

Q_SIGNALS:
    void detailOpened(QDialog* dialog);

private:
    void render();

    TicketListSources m_sources;
    QWidget* m_notRefreshed;
    QStackedWidget* m_states;
    QListView* m_view;
    QStandardItemModel* m_model;
};

// One ticket: its fields, the status and "Eliminar ticket". Children: "ticketDetailRows",
// "deleteTicketError" (with "deleteTicketRetry"), "delete_ticket_button", "ticketDetailClose".
class TicketDetailDialog final : public QDialog {
    Q_OBJECT
public:
    TicketDetailDialog(TicketListSources sources, MyTicketSummary ticket, QWidget* parent = nullptr);
    const MyTicketSummary& ticket() const { return m_ticket; }

Q_SIGNALS:
    // A delete ended with the dialog still open.
    void deleteFinished();

private:
    static QCoro::Task<void> confirmDelete(QPointer<TicketDetailDialog> self);
    // "Reintentar": after a delete that left without an answer, asks before sending it again.
    static QCoro::Task<void> retryDelete(QPointer<TicketDetailDialog> self);
    static QCoro::Task<void> remove(QPointer<TicketDetailDialog> self);

    TicketListSources m_sources;
    MyTicketSummary m_ticket;
    QWidget* m_deleteError;
    QLabel* m_deleteErrorText;
    QPushButton* m_delete;
    // The last delete left without an answer: the desk may have deleted the ticket already.
    bool m_outcomeUnknown = false;
};

// The support section of the settings: the new-ticket card, the sent tickets and, after an
// unclean end of the previous run, the offer to report it. Children: "openNewTicket",
// "crashBanner" ("crashBannerReport", "crashBannerIgnore").
class SupportPage final : public QWidget {
    Q_OBJECT
public:
    SupportPage(SupportScreenSources sources, QWidget* parent = nullptr);
    MyTicketsList* ticketsList() const { return m_list; }
    QWidget* crashBanner() const { return m_crashBanner; }

Q_SIGNALS:
    void dialogOpened(QDialog* dialog);

private:
    void openNewTicketDialog();
    void openCrashPromptDialog();

    SupportScreenSources m_sources;
    MyTicketsList* m_list;
    QWidget* m_crashBanner;
};

// Sets the list loading and reloads it from the use case.
void reloadMyTickets(MyTicketsNotifier* tickets);
// What a support screen says of a failure: a SupportError's own message, else `fallback`.
QString supportFailureText(const std::exception_ptr& failure, const QString& fallback);
// What another attempt at a failed support call would do: nothing new (a refused ticket, the
// daily limit, an unknown ticket), run again (the request never left, or the desk answered), or,
// after a change that left without an answer (a timeout, a dropped connection), perhaps do it
// twice: then the user is asked first.
enum class SupportRetry { none, again, askFirst };
SupportRetry supportRetryOf(const std::exception_ptr& failure);
// A support call's screen write: a failure reads as the SupportError's own message (else
// `errorText`) and notes in `retry` what another attempt would do; the caller's onError shows it.
ScreenWrite supportWrite(QString context, QString errorText, std::shared_ptr<SupportRetry> retry);
// The question before sending again a ticket whose last send got no answer; true to send.
QCoro::Task<bool> confirmTicketResend(QWidget* parent);
// The question before deleting again a ticket whose last delete got no answer; true to delete.
QCoro::Task<bool> confirmTicketDeleteAgain(QWidget* parent);
// A small spinner that takes the place of the button's text and icon while it is busy.
Spinner* addButtonSpinner(QPushButton* button);

} // namespace tallyra
