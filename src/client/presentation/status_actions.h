#pragma once

#include "client/domain/client.h"
#include "client/presentation/client_page_context.h"
#include "design_system/components/pill.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

namespace tallyra {

// "Dar de baja": asks before a client is given baja, and names its secondary accounts, which
// the baja leaves unlinked. Children: "bajaText", "bajaCancel", "bajaConfirm".
class BajaConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    BajaConfirmDialog(const QString& businessName, qsizetype secondaries, QWidget* parent = nullptr);

    // "¿Confirmar baja del cliente …?" and, with secondaries, the sentence on their unlinking.
    static QString text(const QString& businessName, qsizetype secondaries);
};

// The answer to a baja: none when declined (or `context` went away); otherwise whether
// secondary accounts must be unlinked with it.
struct BajaAnswer {
    bool unlinkSecondaries = false;
};

// Reads the client's secondary accounts (only while account groups are on) and asks with
// BajaConfirmDialog: always when `alwaysAsk`, else only when there are secondaries to unlink.
// A failed read reaches the caller.
QCoro::Task<std::optional<BajaAnswer>> askBaja(QWidget* context, ClientPageDeps deps, Client client, bool alwaysAsk);

// The pill variant of a status: active success, suspended warning, baja neutral.
PillVariant statusPillVariant(ClientStatus status);

} // namespace tallyra
