/*
 * Wraps a message and its kind in a snack bar request and queues it on the host found from
 * `context`.
 */
#include "whatsapp/presentation/chat_snack_bar.h"

#include "design_system/feedback/snack_bar.h"

namespace tallyra {

void showChatSnackBar(QWidget* context, const QString& message, SnackBarKind kind)
{
    SnackBarRequest request;
    request.message = message;
    request.kind = kind;
    SnackBarHost::of(context)->enqueue(std::move(request));
}

} // namespace tallyra
