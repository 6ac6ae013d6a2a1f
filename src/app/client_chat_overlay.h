#pragma once

#include "client/presentation/client_page_context.h"

namespace tallyra {

class Providers;

// The WhatsApp chat over the client page, from the composition root.
ClientOverlayFactory clientChatOverlay(Providers& providers);

} // namespace tallyra
