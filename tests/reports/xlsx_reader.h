#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tallyra::test {

// One cell of a workbook as the file stores it.
struct XlsxCell {
    bool isNumber = false;
    QString text;   // the string, or the number's text
    bool bold = false;
    QString fill;   // "FFE0E0E0" style ARGB of a solid fill, empty without one
    QString numberFormat; // custom format code, empty without one
};

// The first sheet of an .xlsx file, read with the unzip tool and Qt's XML reader (not the
// library that wrote it). Cells are keyed "A1", "B10", …
struct XlsxSheet {
    QStringList sheetNames;
    QMap<QString, XlsxCell> cells;

    const XlsxCell& at(const QString& ref) const;
    // The texts of one row (0-based), columns A.. up to the last cell present.
    QStringList row(int row) const;
};

XlsxSheet readXlsx(const QString& path);

} // namespace tallyra::test
