#pragma once

#include "whatsapp/application/sign_up_session.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tallyra {

// The page over the whole window while the provider's sign-up runs in the system browser: a bar
// with the title "Conectar WhatsApp Business" and a close button ("Cancelar"), a spinner with a
// short explanation and a button that opens the browser again. When the browser cannot be opened
// it shows the failure view ("No se pudo cargar la página de conexión." and "Cancelar"). It ends
// with the session's one result, or with none when closed.
// Children: "signUpClose", "signUpWaiting", "signUpReopen", "signUpFailure", "signUpFailureCancel".
class SignUpPage final : public QDialog {
    Q_OBJECT
public:
    SignUpPage(std::unique_ptr<SignUpSession> session, QWidget* window);
    ~SignUpPage() override;

    // Shows the page and opens the sign-up.
    void begin(const QUrl& signUpUrl);
    // The result it ended with; none while it runs or when it was closed.
    const std::optional<OAuthWebViewResult>& result() const { return m_result; }
    SignUpSession* session() const { return m_session.get(); }
    bool showsFailure() const;

private:
    void finishWith(std::optional<OAuthWebViewResult> result);
    void showFailure();

    std::unique_ptr<SignUpSession> m_session;
    std::optional<OAuthWebViewResult> m_result;
    QStackedWidget* m_views;
};

} // namespace tallyra
