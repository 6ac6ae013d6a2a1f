#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QWidget;

namespace tallyra {

// Asks for one day between `first` and `last` in a calendar dialog on the window of `context`,
// `selected` preselected; `onPicked` runs with the chosen day (not at all when cancelled, nor once
// `context` is gone). Children of the dialog: "asOfDialog", "asOfCalendar".
void pickReportDay(QWidget* context, const QString& title, QDate first, QDate last, QDate selected,
                   std::function<void(QDate)> onPicked);

} // namespace tallyra
