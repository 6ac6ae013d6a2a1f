/*
 * Shows a calendar in a dialog and passes the confirmed day to a callback. The function returns as
 * soon as the dialog is open, so the answer arrives later through the accepted signal.
 */
#include "reports/presentation/widgets/report_day_picker.h"

#include "design_system/components/form_dialog_parts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

void pickReportDay(QWidget* context, const QString& title, QDate first, QDate last, QDate selected,
                   std::function<void(QDate)> onPicked)
{
    auto* dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("asOfDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("asOfCalendar"));
    // The limits are set before the selection because setting a limit can itself move the selected
    // day.
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(selected);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    keepEnterForDefaultButton(dialog);
    // The context widget is also the receiver of the connection, so once it is destroyed the
    // callback, which may use it, is not run. A cancel emits rejected and never gets here.
    QPointer<QWidget> guard(context);
    QObject::connect(dialog, &QDialog::accepted, context, [guard, calendar, onPicked = std::move(onPicked)] {
        if (guard)
            onPicked(calendar->selectedDate());
    });
    dialog->open();
}

} // namespace tallyra
