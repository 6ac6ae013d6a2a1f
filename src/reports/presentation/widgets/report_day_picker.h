#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QWidget;

namespace tallyra {

// Opens a day picker over the window of `anchor` (days from `first` to `last`, `selected`
// preselected); a chosen day reaches `picked`, a cancel changes nothing.
// Children of the dialog: "dayPickerCalendar".
void pickReportDay(QWidget* anchor, const QString& title, QDate first, QDate last, QDate selected,
                   std::function<void(QDate)> picked);

} // namespace tallyra
