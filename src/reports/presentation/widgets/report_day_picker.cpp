#include "reports/presentation/widgets/report_day_picker.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

void pickReportDay(QWidget* anchor, const QString& title, QDate first, QDate last, QDate selected,
                   std::function<void(QDate)> picked)
{
    auto* dialog = new QDialog(anchor->window());
    dialog->setObjectName(QStringLiteral("dayPickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("dayPickerCalendar"));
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
    QPointer<QWidget> guard(anchor);
    QObject::connect(dialog, &QDialog::accepted, anchor, [guard, calendar, picked = std::move(picked)] {
        if (guard)
            picked(calendar->selectedDate());
    });
    dialog->open();
}

} // namespace tallyra
