#pragma once

#include "whatsapp/domain/sign_up_result.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace tallyra {

// The provider's sign-up, shown outside the application's own widgets. It reports exactly one
// result through finished(), unless the caller drops it first.
class SignUpSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SignUpSession() override = default;

    // Shows the sign-up at `signUpUrl` (https only); false when it cannot be shown.
    virtual bool start(const QUrl& signUpUrl) = 0;
    // Shows the same sign-up again (the user closed it by mistake); false when it cannot.
    virtual bool reopen() = 0;

Q_SIGNALS:
    void finished(const tallyra::OAuthWebViewResult& result);
};

using SignUpSessionFactory = std::function<std::unique_ptr<SignUpSession>()>;

} // namespace tallyra
