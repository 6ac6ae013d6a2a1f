/*
 * Reads back just enough of a workbook for the export tests to check it, without using the library
 * that wrote it. An xlsx file is a zip of XML parts, so each part is extracted with the unzip
 * command and parsed in turn: sheet names, styles, shared strings and finally the cells. Styles
 * and strings must be loaded before the cells, because a cell refers to both only by index. Cells
 * are read from the first worksheet alone.
 */
#include "xlsx_reader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <stdexcept>

namespace tallyra::test {

namespace {

// Needs unzip on the PATH; its -p option writes the part to standard output, so nothing is
// unpacked to disk. A failed start, a run over 20 seconds or a non-zero exit all throw.
QByteArray member(const QString& path, const QString& name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        throw std::runtime_error("unzip failed for " + name.toStdString());
    return unzip.readAllStandardOutput();
}

struct Style {
    bool bold = false;
    QString fill;
    QString format;
};

// Builds one entry per xf of cellXfs, in file order, since that position is what a cell's style
// index means. One pass is enough because the format puts number formats, fonts and fills ahead of
// cellXfs.
std::vector<Style> readStyles(const QByteArray& xml)
{
    QMap<int, QString> formats;
    std::vector<bool> fontsBold;
    std::vector<QString> fills;
    std::vector<Style> styles;
    QXmlStreamReader r(xml);
    // The last container opened. It keeps the xf elements of cellStyleXfs out of the result, which
    // would shift every index, and ignores fonts and fills nested in later parts of the file.
    QString section;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QString name = r.name().toString();
        if (name == QLatin1String("fonts") || name == QLatin1String("fills") || name == QLatin1String("cellXfs")
            || name == QLatin1String("cellStyleXfs"))
            section = name;
        else if (name == QLatin1String("numFmt"))
            formats[r.attributes().value(QLatin1String("numFmtId")).toInt()] =
                r.attributes().value(QLatin1String("formatCode")).toString();
        else if (name == QLatin1String("font") && section == QLatin1String("fonts"))
            fontsBold.push_back(false);
        else if (name == QLatin1String("b") && section == QLatin1String("fonts") && !fontsBold.empty())
            fontsBold.back() = true;
        else if (name == QLatin1String("fill") && section == QLatin1String("fills"))
            fills.emplace_back();
        else if (name == QLatin1String("fgColor") && section == QLatin1String("fills") && !fills.empty())
            fills.back() = r.attributes().value(QLatin1String("rgb")).toString();
        else if (name == QLatin1String("xf") && section == QLatin1String("cellXfs")) {
            Style style;
            const int font = r.attributes().value(QLatin1String("fontId")).toInt();
            const int fill = r.attributes().value(QLatin1String("fillId")).toInt();
            style.bold = font < int(fontsBold.size()) && fontsBold[std::size_t(font)];
            // A fill without an rgb foreground colour stays empty, and so does the format of a
            // built-in number format, which the file does not define.
            style.fill = fill < int(fills.size()) ? fills[std::size_t(fill)] : QString();
            style.format = formats.value(r.attributes().value(QLatin1String("numFmtId")).toInt());
            styles.push_back(style);
        }
    }
    return styles;
}

// Each si element is one string, kept even when empty so that the indexes still match. Formatted
// text is split over several t elements, which are joined here.
QStringList readSharedStrings(const QByteArray& xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("si"))
            strings << QString();
        else if (r.isStartElement() && r.name() == QLatin1String("t") && !strings.isEmpty())
            strings.back() += r.readElementText();
    }
    return strings;
}

// Turns a zero-based column into letters. There is no zero digit, hence the minus one at each
// step: 25 gives Z, and 26 starts with c = 27, adds A, goes on with c = 1 and adds another A,
// giving AA.
QString columnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

} // namespace

// An absent cell reads as a default one instead of failing, so a test for absence has to look in
// cells. The reference to a stored cell is valid only as long as the sheet.
const XlsxCell& XlsxSheet::at(const QString& ref) const
{
    static const XlsxCell none;
    const auto found = cells.find(ref);
    return found == cells.end() ? none : *found;
}

// Takes a zero-based row, so row(8) covers A9 onwards. The list ends at the last stored cell among
// the first 30 columns; gaps and stored cells without text give empty strings.
QStringList XlsxSheet::row(int row) const
{
    QStringList texts;
    const QString number = QString::number(row + 1);
    int last = -1;
    for (int column = 0; column < 30; ++column) {
        if (cells.contains(columnName(column) + number))
            last = column;
    }
    for (int column = 0; column <= last; ++column)
        texts << at(columnName(column) + number).text;
    return texts;
}

XlsxSheet readXlsx(const QString& path)
{
    XlsxSheet sheet;
    QXmlStreamReader workbook(member(path, QStringLiteral("xl/workbook.xml")));
    while (!workbook.atEnd()) {
        workbook.readNext();
        if (workbook.isStartElement() && workbook.name() == QLatin1String("sheet"))
            sheet.sheetNames << workbook.attributes().value(QLatin1String("name")).toString();
    }
    const std::vector<Style> styles = readStyles(member(path, QStringLiteral("xl/styles.xml")));
    QStringList strings;
    try {
        strings = readSharedStrings(member(path, QStringLiteral("xl/sharedStrings.xml")));
    } catch (const std::runtime_error&) {
        // A sheet without text cells has no shared strings.
    }
    QXmlStreamReader r(member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    XlsxCell cell;
    while (!r.atEnd()) {
        r.readNext();
        // The cell is stored as soon as it opens, so a shaded cell without a value still exists
        // with its fill and an empty text.
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            ref = r.attributes().value(QLatin1String("r")).toString();
            cell = XlsxCell();
            const QString type = r.attributes().value(QLatin1String("t")).toString();
            // A missing type means a number by the format's default.
            cell.isNumber = type.isEmpty() || type == QLatin1String("n");
            const int s = r.attributes().value(QLatin1String("s")).toInt();
            if (s < int(styles.size())) {
                cell.bold = styles[std::size_t(s)].bold;
                cell.fill = styles[std::size_t(s)].fill;
                cell.numberFormat = styles[std::size_t(s)].format;
            }
            sheet.cells[ref] = cell;
        } else if (r.isStartElement() && r.name() == QLatin1String("v")) {
            const QString value = r.readElementText();
            XlsxCell& stored = sheet.cells[ref];
            // A number keeps the raw text of the file, not its displayed form. For other cells the
            // value is an index into the shared strings, and an unknown index gives an empty text.
            stored.text = stored.isNumber ? value : strings.value(value.toInt());
        }
    }
    return sheet;
}

} // namespace tallyra::test
