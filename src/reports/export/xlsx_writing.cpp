/*
 * Turns finished reports into XLSX bytes. A render method opens a workbook, writes the studio
 * block, the column labels and the data rows, and returns what encode() gives. Cells go through
 * text() and money(), which get their look from format(), and stay in the library until the
 * workbook is closed. encode() closes it into a temporary file and reads that back, so it must
 * come last and once: sheet and formats are gone afterwards.
 */
#include "reports/export/xlsx_writing.h"

#include "documents/domain/document_types.h"
#include "platform/loaded_library.h"
#include "reports/export/csv_writing.h"
#include "shared/domain/date_functions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>

#include <xlsxwriter.h>

namespace tallyra {

namespace {

// Opened on the first export: the program does not link it.
LoadedLibrary& xlsxWriterLibrary()
{
    static LoadedLibrary library(TALLYRA_XLSXWRITER_SONAME, QStringLiteral("la biblioteca de planillas XLSX"));
    return library;
}

// fiscalHeader() fills rows 0 to 6, row 7 stays blank and the column labels stand in row 8, so
// data starts in row 9.
constexpr int kFirstDataRow = 9;

// The library takes C strings and a workbook is XML, which cannot hold a NUL at all: one would
// end the cell there. The text is kept whole without it.
QByteArray utf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.removeIf([](char c) { return c == '\0'; });
    return bytes;
}

std::uint32_t alternating(int index)
{
    return index % 2 == 0 ? kXlsxRowBg : kXlsxAltRowBg;
}

// The workbook is built in the temporary folder before its bytes reach the export's own: a full
// or read-only disk there is told as such, naming that folder.
[[noreturn]] void throwTemporaryWriteFailure(const QString& what, int systemError)
{
    throw DocumentWriteError(what, QDir::tempPath(), systemError);
}

QString cuitText(const std::optional<Cuit>& cuit)
{
    return cuit ? cuit->toString() : QString();
}

} // namespace

XlsxWorkbook::XlsxWorkbook(const QString& sheetName)
{
    QTemporaryFile reserved(QDir(QDir::tempPath()).filePath(QStringLiteral("tallyra-xlsx-XXXXXX.xlsx")));
    // Cleared first, so that a value found after a failure does not come from earlier work; the
    // library calls below do the same.
    errno = 0;
    if (!reserved.open())
        throwTemporaryWriteFailure(QStringLiteral("No se pudo preparar el libro XLSX: ") + reserved.errorString(),
                                   errno);
    // The file must outlive this object, because the library writes to it by name later; the
    // workbook's destructor removes it instead.
    reserved.setAutoRemove(false);
    m_file = reserved.fileName();
    reserved.close();
    // The library's own part files go to the same folder, not to whatever tmpfile() picks.
    const QByteArray temporaryFolder = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(temporaryFolder.constData());
    errno = 0;
    m_workbook =
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), workbook_new_opt)(QFile::encodeName(m_file).constData(), &options);
    if (!m_workbook)
        throwTemporaryWriteFailure(QStringLiteral("No se pudo crear el libro XLSX"), errno);
    // The library gives no sheet for a name Excel forbids, such as one over 31 characters or with
    // a slash.
    m_sheet = TALLYRA_LOADED_CALL(xlsxWriterLibrary(), workbook_add_worksheet)(m_workbook, utf8(sheetName).constData());
    if (!m_sheet)
        throw StateError(QStringLiteral("Nombre de hoja no válido: ") + sheetName);
}

XlsxWorkbook::~XlsxWorkbook()
{
    // Still set when encode() did not run, as after an exception in a render method. Closing frees
    // the library's memory but also writes the file, so the removal has to follow it.
    if (m_workbook)
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), workbook_close)(m_workbook);
    QFile::remove(m_file);
}

// Makes one format per pair of style and background on first use, so a long report does not add
// one per cell. The workbook owns the formats and frees them when closed; the map only borrows
// them.
lxw_format* XlsxWorkbook::format(std::optional<XlsxStyle> style, XlsxBackground background)
{
    if (!style && !background)
        return nullptr;
    // -1 stands for an absent style or background and cannot clash with a colour, which is
    // unsigned: money on 0xFAFAFA gives {2, 16448250}, money alone {2, -1}.
    const std::pair<int, std::int64_t> key{style ? int(*style) : -1, background ? std::int64_t(*background) : -1};
    const auto found = m_formats.find(key);
    if (found != m_formats.end())
        return found->second;
    lxw_format* created = TALLYRA_LOADED_CALL(xlsxWriterLibrary(), workbook_add_format)(m_workbook);
    if (style == XlsxStyle::bold)
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), format_set_bold)(created);
    if (style == XlsxStyle::money) {
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), format_set_num_format)(created, kXlsxMoneyFormat);
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), format_set_align)(created, LXW_ALIGN_RIGHT);
    }
    if (background) {
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), format_set_pattern)(created, LXW_PATTERN_SOLID);
        TALLYRA_LOADED_CALL(xlsxWriterLibrary(), format_set_bg_color)(created, *background);
    }
    m_formats.emplace(key, created);
    return created;
}

void XlsxWorkbook::text(int row, int column, const QString& value, std::optional<XlsxStyle> style,
                        XlsxBackground background)
{
    const auto write = TALLYRA_LOADED_CALL(xlsxWriterLibrary(), worksheet_write_string);
    // The bytes from utf8() live until the end of this statement, long enough for the call. An
    // empty value with a format becomes a blank formatted cell; without one the library writes
    // nothing.
    write(m_sheet, lxw_row_t(row), lxw_col_t(column), utf8(value).constData(), format(style, background));
}

void XlsxWorkbook::money(int row, int column, Money amount, XlsxBackground background)
{
    const auto write = TALLYRA_LOADED_CALL(xlsxWriterLibrary(), worksheet_write_number);
    // Cents become a decimal here: 123456 is written as the number 1234.56, and a negative amount
    // keeps its sign.
    write(m_sheet, lxw_row_t(row), lxw_col_t(column), double(amount.cents()) / 100.0,
          format(XlsxStyle::money, background));
}

int XlsxWorkbook::fiscalHeader(const FiscalHeaderData& data, const QString& title, bool nameOnly)
{
    text(0, 0, title, XlsxStyle::bold, kXlsxHeaderBg);
    QStringList lines;
    if (data.name)
        lines << *data.name;
    if (!nameOnly) {
        if (data.cuit)
            lines << QStringLiteral("CUIT: ") + data.cuit->toString();
        if (data.address)
            lines << *data.address;
        if (data.condicionIva)
            lines << *data.condicionIva;
        if (data.phone)
            lines << QStringLiteral("Tel: ") + *data.phone;
        if (data.email)
            lines << *data.email;
    }
    // Six rows match the six possible lines, so a seventh line would need another row here and a
    // lower table. With only a name and a phone, they take rows 1 and 2, and rows 3 to 6 get empty
    // shaded cells.
    for (int row = 1; row <= 6; ++row)
        text(row, 0, row - 1 < lines.size() ? lines[row - 1] : QString(), XlsxStyle::plain, kXlsxHeaderBg);
    return 7;
}

void XlsxWorkbook::headerRow(int row, const QStringList& labels)
{
    for (int column = 0; column < labels.size(); ++column)
        text(row, column, labels[column], XlsxStyle::bold, kXlsxTableHeaderBg);
}

// Closing is what writes the workbook to disk. A failed close with a system error throws
// DocumentWriteError; a failed close without one, or a file that is empty or cannot be read, ends
// in the StateError below.
QByteArray XlsxWorkbook::encode()
{
    errno = 0;
    const lxw_error closed = TALLYRA_LOADED_CALL(xlsxWriterLibrary(), workbook_close)(m_workbook);
    // What the failed write or close left: ENOSPC on a full disk, EROFS, EACCES.
    const int closeError = errno;
    // The library frees the workbook even when closing fails, so the pointer is dropped before
    // anything can throw; otherwise the destructor would close it a second time.
    m_workbook = nullptr;
    if (closed != LXW_NO_ERROR && closeError != 0)
        throwTemporaryWriteFailure(
            QStringLiteral("Encoding the workbook failed (%1)")
                .arg(QString::fromUtf8(TALLYRA_LOADED_CALL(xlsxWriterLibrary(), lxw_strerror)(closed))),
            closeError);
    QFile file(m_file);
    QByteArray bytes;
    if (closed == LXW_NO_ERROR && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (bytes.isEmpty())
        throw StateError(QStringLiteral("Encoding the workbook returned nothing (%1)")
                             .arg(QString::fromUtf8(TALLYRA_LOADED_CALL(xlsxWriterLibrary(), lxw_strerror)(closed))));
    return bytes;
}

QString monthlySheetName(const QString& title)
{
    // The filter drops characters Excel forbids in sheet names, such as slashes and brackets, and
    // accented letters with them: "Año 1/2" becomes "Ao 12". It does not cut the length, so at
    // most 31 characters may remain.
    QString name;
    for (const QChar c : title) {
        if ((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c.isSpace())
            name += c;
    }
    return name.trimmed();
}

QByteArray MonthlyXlsxExporter::render(const MonthlyReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(monthlySheetName(m_title));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles), m_title);
    book.headerRow(8, {QStringLiteral("Mes"), m_amountLabel});
    int row = kFirstDataRow;
    for (const MonthBucket& bucket : report.buckets) {
        book.text(row, 0, bucket.month.code());
        book.money(row, 1, bucket.total);
        ++row;
    }
    // The loop leaves row just past the last month: two months fill rows 9 and 10 and the total
    // goes in 11. With no months it takes row 9.
    book.text(row, 0, QStringLiteral("Total"), XlsxStyle::bold);
    book.money(row, 1, report.total, kXlsxTableHeaderBg);
    return book.encode();
}

QByteArray BalanceXlsxExporter::render(const BalanceReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Saldos"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Saldos al ") + cutOffDayText(report.asOf));
    book.headerRow(8,
                   {QStringLiteral("Cliente"), QStringLiteral("CUIT"), QStringLiteral("Categoría"),
                    QStringLiteral("Estado"), QStringLiteral("Saldo")});
    int row = kFirstDataRow;
    for (const BalanceSnapshot& snapshot : report.rows) {
        const std::uint32_t background = alternating(row - kFirstDataRow);
        book.text(row, 0, snapshot.businessName, XlsxStyle::plain, background);
        book.text(row, 1, cuitText(snapshot.cuit), XlsxStyle::plain, background);
        book.text(row, 2, snapshot.categoriaNombre, XlsxStyle::plain, background);
        book.text(row, 3, labelOf(snapshot.status), XlsxStyle::plain, background);
        // A debtor's balance cell trades the row shade for the debt colour, used here as a fill
        // and not as a text colour.
        book.money(row, 4, snapshot.balance, snapshot.isDebtor() ? kXlsxColorDebt : background);
        ++row;
    }
    book.text(row, 0, QStringLiteral("Total deuda cartera"), XlsxStyle::bold);
    for (int column = 1; column <= 3; ++column)
        book.text(row, column, QString());
    book.money(row, 4, report.totalDebt(), kXlsxTableHeaderBg);
    return book.encode();
}

QByteArray TopDebtorsXlsxExporter::render(const BalanceReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Top Deudores"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Top ") + QString::number(m_n) + QStringLiteral(" Deudores"));
    book.headerRow(8,
                   {QStringLiteral("Posición"), QStringLiteral("Cliente"), QStringLiteral("CUIT"),
                    QStringLiteral("Categoría"), QStringLiteral("Saldo")});
    int row = kFirstDataRow;
    // topDebtors() decides who is listed and in what order; the position is the place in that
    // list, row 9 giving 1 and row 10 giving 2.
    for (const BalanceSnapshot& snapshot : report.topDebtors(m_n)) {
        const std::uint32_t background = alternating(row - kFirstDataRow);
        book.text(row, 0, QString::number(row - kFirstDataRow + 1), XlsxStyle::plain, background);
        book.text(row, 1, snapshot.businessName, XlsxStyle::plain, background);
        book.text(row, 2, cuitText(snapshot.cuit), XlsxStyle::plain, background);
        book.text(row, 3, snapshot.categoriaNombre, XlsxStyle::plain, background);
        book.money(row, 4, snapshot.balance, kXlsxColorDebt);
        ++row;
    }
    return book.encode();
}

QByteArray ClientStatementXlsxExporter::render(const ClientStatement& statement, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Extracto"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Extracto de cuenta corriente - ") + statement.clientName);
    book.headerRow(8,
                   {QStringLiteral("Fecha"), QStringLiteral("Tipo"), QStringLiteral("Descripción"),
                    QStringLiteral("Débito"), QStringLiteral("Crédito"), QStringLiteral("Saldo")});
    int row = kFirstDataRow;
    // A zero opening balance gets no row, and the entries start in row 9. Otherwise it takes row 9
    // and they start in row 10.
    if (statement.openingBalance != Money(0)) {
        book.text(row, 0, QString(), XlsxStyle::plain);
        book.text(row, 1, QString(), XlsxStyle::plain);
        book.text(row, 2, openingBalanceLabel(statement), XlsxStyle::bold);
        book.text(row, 3, QString(), XlsxStyle::plain);
        book.text(row, 4, QString(), XlsxStyle::plain);
        book.money(row, 5, statement.openingBalance, kXlsxTableHeaderBg);
        ++row;
    }
    for (const StatementFileLine& listed : statementFileLines(statement)) {
        const LedgerEntry& entry = listed.line->entry;
        book.text(row, 0, formatDateForExport(entry.occurredAt), XlsxStyle::plain, kXlsxRowBg);
        book.text(row, 1, labelOf(entry.type), XlsxStyle::plain, kXlsxRowBg);
        book.text(row, 2, entry.description, XlsxStyle::plain, kXlsxRowBg);
        // The sign picks the column: 5000 cents go to Débito as 50.00, -5000 to Crédito as 50.00
        // with the sign turned. A zero amount shows as 0.00 under Crédito. The unused column gets
        // an empty cell with the same fill.
        if (entry.amount > Money(0)) {
            book.money(row, 3, entry.amount, kXlsxRowBg);
            book.text(row, 4, QString(), XlsxStyle::plain, kXlsxRowBg);
        } else {
            book.text(row, 3, QString(), XlsxStyle::plain, kXlsxRowBg);
            book.money(row, 4, -entry.amount, kXlsxRowBg);
        }
        book.money(row, 5, listed.balance, kXlsxRowBg);
        ++row;
    }
    book.text(row, 0, QStringLiteral("Saldo final"), XlsxStyle::bold);
    for (int column = 1; column <= 4; ++column)
        book.text(row, column, QString());
    // Taken from the statement as given; the rows above are not added up here.
    book.money(row, 5, statement.closingBalance, kXlsxTableHeaderBg);
    return book.encode();
}

} // namespace tallyra
