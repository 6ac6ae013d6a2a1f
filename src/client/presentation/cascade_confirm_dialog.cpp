/*
 * Works out which services a client change would end and, if there are some, makes the user accept
 * that before the caller goes on. The coroutine collects the non-empty previews, hands them to the
 * dialog and turns its result into a yes or no. The dialog only displays what it is given and
 * reports accept or reject. The context widget may be destroyed during a wait, so it is tracked
 * from the start and checked again before it is used as a parent and before a yes is given.
 */
#include "client/presentation/cascade_confirm_dialog.h"

#include "client/application/client_cascade_service.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Falls back to the id when the service is not in the list, so an ending service still gets a
// line: id 12 without a match reads "servicio #12".
QString serviceLabel(qint64 serviceId, const QList<Service>& services)
{
    for (const Service& s : services)
        if (s.id() == serviceId)
            return s.name();
    return QStringLiteral("servicio #%1").arg(serviceId);
}

} // namespace

CascadeConfirmDialog::CascadeConfirmDialog(const QList<CascadePreview>& previews, const QList<Service>& services,
                                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("cascadeConfirmDialog"));
    setWindowTitle(QStringLiteral("Cambio con impacto en servicios"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Cambio con impacto en servicios"), this);
    setTextRole(title, TextRole::titleMedium);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    for (const CascadePreview& preview : previews) {
        // Every motivo other than kMotivoTipo gets the categoría heading, so a further kind of
        // preview would need its own case here.
        const bool tipo = preview.motivo() == ClientCascadeService::kMotivoTipo;
        auto* heading = new QLabel(tipo ? QStringLiteral("Cambio de tipo de cliente")
                                        : QStringLiteral("Cambio de categoría de cliente"),
                                   content);
        heading->setObjectName(QStringLiteral("cascadeHeading"));
        setTextRole(heading, TextRole::titleSmall);
        contentLayout->addWidget(heading);
        auto* hint = new QLabel(QStringLiteral("Estos servicios se darán de baja al confirmar:"), content);
        setTextTone(hint, TextTone::muted);
        contentLayout->addWidget(hint);
        // Each block lists its own assignments without comparing blocks: a service present in both
        // previews appears under both headings.
        for (const ServiceAssignment& a : preview.assignments()) {
            auto* line = new QLabel(QStringLiteral("• ") + serviceLabel(a.serviceId(), services), content);
            line->setObjectName(QStringLiteral("cascadeLine"));
            contentLayout->addWidget(line);
        }
        contentLayout->addSpacing(12);
    }
    auto* note = new QLabel(QStringLiteral("Si querés mantener los servicios activos, cancelá este cambio."), content);
    setTextRole(note, TextRole::bodySmall);
    note->setWordWrap(true);
    contentLayout->addWidget(note);
    contentLayout->addStretch(1);
    // The title and the buttons stay outside the scroll area, so a long list of services cannot
    // push them out of reach.
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cascadeCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* confirm = new QPushButton(QStringLiteral("Confirmar cambio"), this);
    confirm->setObjectName(QStringLiteral("cascadeConfirm"));
    setButtonVariant(confirm, ButtonVariant::filled);
    confirm->setProperty("danger", true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // A question: Enter answers neither way.
    keepEnterForDefaultButton(this);
}

// True means "go on": either nothing would end, or the user accepted. With a new tipo that ends
// nothing and a new categoría that ends two services, one block with two lines is shown. The
// service, list and change are taken by value because the coroutine's frame must keep them across
// its waits.
QCoro::Task<bool> askClientCascadeChange(QWidget* context, std::shared_ptr<ClientCascadeService> cascade,
                                         QList<Service> services, ClientCascadeChange change)
{
    // Taken before the first wait: the raw pointer would not show that the widget had been
    // destroyed meanwhile.
    QPointer<QWidget> guard = context;
    QList<CascadePreview> previews;
    if (change.tipo) {
        auto task = cascade->previewCambioTipoCliente(change.clientId, *change.tipo);
        CascadePreview preview = co_await std::move(task);
        // Empty previews are dropped here, so the dialog has no heading without services and is
        // skipped when both are empty.
        if (preview.isNotEmpty())
            previews.append(std::move(preview));
    }
    if (change.categoriaId) {
        auto task = cascade->previewCambioCategoriaCliente(change.clientId, *change.categoriaId);
        CascadePreview preview = co_await std::move(task);
        if (preview.isNotEmpty())
            previews.append(std::move(preview));
    }
    if (!previews.isEmpty()) {
        if (!guard)
            co_return false;
        // The dialog is a child of the context and also deletes itself on closing, so nothing here
        // frees it and it must not be used after the answer.
        QPointer<CascadeConfirmDialog> dialog = new CascadeConfirmDialog(previews, services, guard);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto answer = openAndWait(dialog.data());
        const int result = co_await std::move(answer);
        // Acceptance alone is not enough, since the context may have gone while the question was
        // open.
        if (result != QDialog::Accepted || !guard)
            co_return false;
    }
    // Also reached without a question, where the previews may have outlasted the context.
    co_return guard != nullptr;
}

} // namespace tallyra
