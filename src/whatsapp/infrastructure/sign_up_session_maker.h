#pragma once

#include "whatsapp/application/sign_up_session.h"

#include <QString>

#include <memory>

namespace tallyra {

class UrlOpener;

// The sign-up session over a loopback server (Qt Network), made by the parts module, which it
// loads the first time a sign-up starts.
std::unique_ptr<SignUpSession> makeLoopbackSignUpSession(std::shared_ptr<UrlOpener> opener, QString administrationHost);

// What the module registers under "loopbackSignUpSession".
using MakeLoopbackSignUpSession = SignUpSession*(std::shared_ptr<UrlOpener> opener, QString administrationHost);

} // namespace tallyra
