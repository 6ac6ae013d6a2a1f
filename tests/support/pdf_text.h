#pragma once

#include "shared/domain/money.h"

#include <QByteArray>
#include <QString>

namespace tallyra::test {

// The text of one page (or of all with 0) as the pdftotext tool lays it out, runs of blanks
// squeezed to one and non-breaking spaces made plain.
QString pdfText(const QByteArray& bytes, int page = 0);

// An amount as pdfText gives it back.
QString pesos(Money amount);
QString pesos(qint64 cents);

} // namespace tallyra::test
