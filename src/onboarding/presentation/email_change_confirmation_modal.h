#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

class ProfileUpdateService;
class Spinner;

// Asks for the six-digit code mailed to the new address and confirms it with the account.
// Children: "emailCodeField", "emailCodeError", "emailCodeCancel", "emailCodeConfirm".
class EmailChangeConfirmationModal final : public QDialog {
    Q_OBJECT
public:
    // The dialog's result for an expired code; Accepted is a confirmed one, Rejected cancelled.
    static constexpr int kExpired = 2;

    EmailChangeConfirmationModal(std::shared_ptr<ProfileUpdateService> profile, const QString& newEmail,
                                 QWidget* parent = nullptr);

    // Opens it over `parent`: true confirmed, false expired, none cancelled.
    static QCoro::Task<std::optional<bool>> show(QWidget* parent, std::shared_ptr<ProfileUpdateService> profile,
                                                 QString newEmail);

    QLineEdit* codeField() const { return m_code; }
    QString errorText() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isSubmitting() const { return m_submitting; }

Q_SIGNALS:
    // A submission ended without closing the dialog.
    void submitFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    void startConfirm(const QString& code);
    // Asks first: an earlier code may have reached the account and confirmed the change.
    static QCoro::Task<void> askAndConfirm(QPointer<EmailChangeConfirmationModal> self, QString code);
    static QCoro::Task<void> confirm(QPointer<EmailChangeConfirmationModal> self, QString code);
    void setSubmitting(bool submitting);
    void setErrorText(const QString& text);

    std::shared_ptr<ProfileUpdateService> m_profile;
    QLineEdit* m_code;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    Spinner* m_spinner;
    bool m_submitting = false;
    bool m_outcomeUnknown = false;
};

} // namespace tallyra
