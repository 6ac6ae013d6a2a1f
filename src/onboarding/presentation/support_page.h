#pragma once

#include "onboarding/presentation/crash_prompt_dialog.h"
#include "onboarding/presentation/my_tickets_list.h"
#include "onboarding/presentation/new_ticket_dialog.h"

#include <QWidget>

namespace tallyra {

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

} // namespace tallyra
