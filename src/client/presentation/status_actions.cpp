/*
 * Settles whether a client may be given baja and what goes with it, and maps a client status to a
 * pill variant. askBaja is the way in: it counts the secondary accounts while the groups switch is
 * on, answers at once when there is nothing to ask, and otherwise awaits BajaConfirmDialog, whose
 * text carries that count. Nothing is stored here: the caller acts on the returned BajaAnswer, and
 * an empty optional tells it to leave the client as it is.
 */
#include "client/presentation/status_actions.h"

#include "client/application/client_group_service.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

BajaConfirmDialog::BajaConfirmDialog(const QString& businessName, qsizetype secondaries, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("bajaDialog"));
    setWindowTitle(QStringLiteral("Dar de baja"));
    setMaximumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Dar de baja"), this);
    setTextRole(heading, TextRole::titleLarge);
    layout->addWidget(heading);
    auto* message = new QLabel(text(businessName, secondaries), this);
    message->setObjectName(QStringLiteral("bajaText"));
    // The text holds a business name typed by people: with the label's default format, a name that
    // looks like markup would be rendered instead of shown.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("bajaCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* confirm = new QPushButton(QStringLiteral("Confirmar"), this);
    confirm->setObjectName(QStringLiteral("bajaConfirm"));
    setButtonVariant(confirm, ButtonVariant::filled);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // A question: Enter answers neither way.
    keepEnterForDefaultButton(this);
}

QString BajaConfirmDialog::text(const QString& businessName, qsizetype secondaries)
{
    QString text = QStringLiteral("¿Confirmar baja del cliente ") + businessName + QStringLiteral("?");
    if (secondaries > 0) {
        text += QStringLiteral("\n\nEsta cuenta tiene ") + formatCount(secondaries) + QLatin1Char(' ')
            + (secondaries == 1 ? QStringLiteral("cuenta secundaria vinculada")
                                : QStringLiteral("cuentas secundarias vinculadas"))
            + QStringLiteral(
                    ". Si confirmás, las cuentas secundarias quedarán sin vinculación (los datos no se pierden).");
    }
    return text;
}

// deps and client are taken by value because the coroutine frame must keep them across each
// co_await; context is only a raw pointer, hence the guard.
QCoro::Task<std::optional<BajaAnswer>> askBaja(QWidget* context, ClientPageDeps deps, Client client, bool alwaysAsk)
{
    // Turns null if the widget is destroyed while the coroutine is suspended, so it is tested
    // after each wait.
    QPointer<QWidget> guard = context;
    qsizetype secondaries = 0;
    // With the switch off or still loading, links are left as they are.
    if (deps.groupsSwitch && deps.groupsSwitch->value().value_or(false) && deps.groups) {
        auto read = deps.groups->getChildrenOf(client.id());
        const QList<Client> children = co_await std::move(read);
        secondaries = children.size();
    }
    if (!guard)
        co_return std::nullopt;
    // With 0 secondaries the flag is false and, unless alwaysAsk is set, this answer is returned
    // without a dialog; with 2 it is true and the dialog must be accepted first.
    std::optional<BajaAnswer> answer = BajaAnswer{.unlinkSecondaries = secondaries > 0};
    if (!alwaysAsk && secondaries == 0)
        co_return answer;
    auto* dialog = new BajaConfirmDialog(client.businessName(), secondaries, guard);
    // The dialog deletes itself on closing, so after the wait only the awaited result is read,
    // never the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto wait = openAndWait(dialog);
    const int result = co_await std::move(wait);
    if (result != QDialog::Accepted || !guard)
        co_return std::nullopt;
    co_return answer;
}

PillVariant statusPillVariant(ClientStatus status)
{
    switch (status) {
    case ClientStatus::active:
        return PillVariant::success;
    case ClientStatus::suspended:
        return PillVariant::warning;
    // Leaves the switch for the neutral return; with no default label, compilers can warn when a
    // new status is not handled.
    case ClientStatus::baja:
        break;
    }
    return PillVariant::neutral;
}

} // namespace tallyra
