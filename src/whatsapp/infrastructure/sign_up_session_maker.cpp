/*
 * Makes the sign-up session through a factory looked up by name, and takes ownership of the raw
 * pointer the factory returns.
 */
#include "whatsapp/infrastructure/sign_up_session_maker.h"

#include "platform/deferred_parts.h"

namespace tallyra {

std::unique_ptr<SignUpSession> makeLoopbackSignUpSession(std::shared_ptr<UrlOpener> opener, QString administrationHost)
{
    return std::unique_ptr<SignUpSession>(deferredPartAs<MakeLoopbackSignUpSession>("loopbackSignUpSession")(
        std::move(opener), std::move(administrationHost)));
}

} // namespace tallyra
