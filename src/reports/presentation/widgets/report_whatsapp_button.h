#pragma once

#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QDialog;
class QPushButton;

namespace tallyra {

class Spinner;

// The title and text of the dialog that explains why a template cannot be used yet.
struct BlockedTemplateText {
    QString title;
    QString text;
};
// None for an approved template.
std::optional<BlockedTemplateText> blockedTemplateText(const std::optional<TemplateStatus>& status);

// "WhatsApp": checks the template's status before the send; an approved template runs the send,
// any other explains itself in a dialog. A failed check goes to onError.
// Children: "reportWhatsAppButton", "reportWhatsAppSpinner"; the dialog "blockedTemplateDialog"
// with "blockedTemplateTitle", "blockedTemplateText" and "blockedTemplateOk".
class ReportWhatsAppButton final : public QWidget {
    Q_OBJECT
public:
    using StatusLoader = std::function<QCoro::Task<std::optional<TemplateStatus>>()>;
    // Without onSend the button is disabled.
    ReportWhatsAppButton(StatusLoader statusLoader, std::function<void()> onSend,
                         std::function<void(std::exception_ptr)> onError, QWidget* parent = nullptr);
    bool isBusy() const { return m_busy; }
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    // The blocked dialog was opened (tests close it through it).
    void blockedDialogShown(QDialog* dialog);

private:
    QCoro::Task<void> check();
    void setBusy(bool busy);

    StatusLoader m_statusLoader;
    std::function<void()> m_onSend;
    std::function<void(std::exception_ptr)> m_onError;
    QPushButton* m_button;
    Spinner* m_spinner;
    bool m_busy = false;
};

} // namespace tallyra
