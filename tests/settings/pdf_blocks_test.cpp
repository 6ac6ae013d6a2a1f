/*
 * Checks the building blocks of the PDF output in two ways. The first tests build elements and
 * walk the tree, casting nodes to their concrete type to compare texts, styles, gaps and margins.
 * The later ones put the blocks into whole documents, write them and read them back with the
 * command-line tools pdfinfo, pdftotext and pdftoppm, which must be on the search path. Writing in
 * parts and the text-only table rows are checked against a second document made the plain way, by
 * text and by image.
 */
#include "settings/pdf/pdf_blocks.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace tallyra {
namespace {

// The source literals hold accented letters and a middle dot, so they are decoded as UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QColor black(0, 0, 0);
const QColor grey616161(0x61, 0x61, 0x61);
const QColor grey757575(0x75, 0x75, 0x75);

// Casts to the expected type and throws on another, which fails the test instead of following a
// null pointer. The reference points into the element, so the element must be kept alive while it
// is used.
template <typename T>
const T& as(const pdf::ElementPtr& element)
{
    const T* typed = dynamic_cast<const T*>(element.get());
    if (!typed)
        throw std::runtime_error("unexpected element type");
    return *typed;
}

// The texts of a column, each with the gap above it.
struct Line {
    QString text;
    qreal gapAbove = 0;
    bool operator==(const Line&) const = default;
};
// Walks the column and adds up gaps until the next text, which takes the sum; the sum then starts
// again from 0. A name, a Gap of 2 and a CUIT line give {name, 0} and {CUIT, 2}. A gap after the
// last text is dropped, and a child that is neither gap nor text throws.
std::vector<Line> linesOf(const pdf::ElementPtr& block)
{
    std::vector<Line> lines;
    qreal gap = 0;
    for (const pdf::ElementPtr& child : as<pdf::Column>(block).children()) {
        if (const auto* g = dynamic_cast<const pdf::Gap*>(child.get())) {
            gap += g->size();
            continue;
        }
        lines.push_back({as<pdf::Text>(child).text(), gap});
        gap = 0;
    }
    return lines;
}

StudioSettings studio(const char* name)
{
    StudioSettings settings;
    settings.name = s(name);
    return settings;
}

const Cuit kCuit = Cuit::parse(s("20-12345678-6"));
const PhoneNumber kPhone = PhoneNumber::parse(s("11 1234-5678"));
// Written in mixed case, while the block is expected to print it in lower case.
const Email kEmail = Email::parse(s("Estudio@Example.com"));

StudioSettings fullStudio()
{
    StudioSettings settings = studio("Estudio Trelluz");
    settings.cuit = kCuit;
    settings.address = s("Av. Corrientes 1234, CABA");
    settings.phone = kPhone;
    settings.email = kEmail;
    return settings;
}

TEST(StudioBlockTest, PrintsEveryLineWhoseDataExist)
{
    StudioSettings blankName = fullStudio();
    // A blank name counts as empty and gives the fallback "Estudio Contable", while spaces around
    // a real name are printed as they are.
    blankName.name = s("   ");
    StudioSettings togglesOff = fullStudio();
    togglesOff.headerToggles = FiscalHeaderToggles{false, false, false, false, false, false, false, false};
    StudioSettings emptyAddress = studio("Estudio Trelluz");
    emptyAddress.address = QString();
    emptyAddress.email = kEmail;
    StudioSettings phoneOnly = studio("Estudio Trelluz");
    phoneOnly.phone = kPhone;

    // The contact parts share one line, joined by a middle dot. A part that is missing or empty
    // takes its separator with it, so an e-mail alone stands without one.
    const QString full = s("Av. Corrientes 1234, CABA · Tel: +54 11 1234-5678 · estudio@example.com");
    const struct {
        const char* label;
        StudioSettings settings;
        std::vector<Line> lines;
    } cases[] = {
        {"empty name", studio(""), {{s("Estudio Contable")}}},
        {"name only", studio("  Estudio Trelluz "), {{s("  Estudio Trelluz ")}}},
        {"phone only", phoneOnly, {{s("Estudio Trelluz")}, {s("Tel: +54 11 1234-5678"), 2}}},
        {"empty address", emptyAddress, {{s("Estudio Trelluz")}, {s("estudio@example.com"), 2}}},
        {"everything", fullStudio(), {{s("Estudio Trelluz")}, {s("CUIT: 20-12345678-6"), 2}, {full, 2}}},
        {"blank name", blankName, {{s("Estudio Contable")}, {s("CUIT: 20-12345678-6"), 2}, {full, 2}}},
        // The header toggles choose the lines of the report headers, not of this block.
        {"toggles off", togglesOff, {{s("Estudio Trelluz")}, {s("CUIT: 20-12345678-6"), 2}, {full, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(studioBlock(c.settings)), c.lines) << c.label;
}

TEST(StudioBlockTest, LineStyles)
{
    const pdf::ElementPtr block = studioBlock(fullStudio());
    const auto& children = as<pdf::Column>(block).children();
    // Three texts with a gap between neighbours, so the texts sit at 0, 2 and 4.
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(as<pdf::Text>(children[0]).style(), (pdf::TextStyle{16, true, black}));
    EXPECT_EQ(as<pdf::Text>(children[2]).style(), (pdf::TextStyle{10, false, black}));
    EXPECT_EQ(as<pdf::Text>(children[4]).style(), (pdf::TextStyle{9, false, grey616161}));
    for (const size_t i : {0, 2, 4})
        EXPECT_EQ(as<pdf::Text>(children[i]).align(), pdf::Text::Align::start);
}

TEST(RunningHeaderTextTest, StudioNameAtTheStartListTitleAtTheEnd)
{
    // A blank name leaves the start cell empty; the fallback name of the studio block does not
    // appear here.
    const struct {
        const char* name;
        const char* start;
    } cases[] = {{"Estudio Trelluz", "Estudio Trelluz"}, {"   ", ""}, {"", ""}};
    for (const auto& c : cases) {
        const pdf::ElementPtr header = runningHeaderText(studio(c.name));
        const auto& padded = as<pdf::Padded>(header);
        // QMarginsF takes left, top, right, bottom: the 10 is space below the header. The footer
        // has it on top.
        EXPECT_EQ(padded.margins(), QMarginsF(0, 0, 0, 10));
        const auto& cells = as<pdf::Row>(padded.child()).cells();
        ASSERT_EQ(cells.size(), 2u);
        const auto& start = as<pdf::Text>(cells[0].element);
        const auto& end = as<pdf::Text>(cells[1].element);
        EXPECT_EQ(start.text(), s(c.start)) << c.name;
        EXPECT_EQ(start.style(), (pdf::TextStyle{9, true, grey616161}));
        EXPECT_EQ(end.text(), s("Listado de clientes"));
        EXPECT_EQ(end.style(), (pdf::TextStyle{9, false, grey616161}));
        EXPECT_EQ(end.align(), pdf::Text::Align::end);
    }
}

TEST(PdfFooterTest, PageOfCountAtTheEnd)
{
    // The context is the page number, then the page count.
    const pdf::ElementPtr footer = pdfFooter({3, 7});
    const auto& padded = as<pdf::Padded>(footer);
    EXPECT_EQ(padded.margins(), QMarginsF(0, 10, 0, 0));
    const auto& cells = as<pdf::Row>(padded.child()).cells();
    ASSERT_EQ(cells.size(), 1u);
    const auto& text = as<pdf::Text>(cells[0].element);
    EXPECT_EQ(text.text(), s("Página 3 de 7"));
    EXPECT_EQ(text.style(), (pdf::TextStyle{9, false, grey757575}));
    EXPECT_EQ(text.align(), pdf::Text::Align::end);
}

TEST(PdfCellTest, OptionsChooseAlignmentAndWeight)
{
    const struct {
        PdfCellOptions options;
        pdf::Text::Align align;
        bool bold;
    } cases[] = {
        {{}, pdf::Text::Align::start, false},
        {{.alignRight = true}, pdf::Text::Align::end, false},
        {{.bold = true}, pdf::Text::Align::start, true},
        {{.alignRight = true, .bold = true}, pdf::Text::Align::end, true},
    };
    for (const auto& c : cases) {
        const pdf::ElementPtr element = pdfCell(s("1.234,56 $"), c.options);
        const auto& cell = as<pdf::Text>(element);
        EXPECT_EQ(cell.text(), s("1.234,56 $"));
        EXPECT_EQ(cell.align(), c.align);
        EXPECT_EQ(cell.style(), (pdf::TextStyle{9, c.bold, black}));
        EXPECT_EQ(cell.padding(), QMarginsF(6, 4, 6, 4));
    }
}

// A word wider than its column (a narrow table cell) breaks inside and takes more lines rather
// than being cut at the edge; words that fit still break only between each other.
TEST(PdfTextTest, AWordWiderThanItsColumnWrapsInsteadOfBeingCut)
{
    QImage page(10, 10, QImage::Format_ARGB32);
    // 2835 dots per metre times 0.0254 is about 72 dots per inch, which makes one pixel one point.
    page.setDotsPerMeterX(2835); // 72 dpi, as the document paints
    page.setDotsPerMeterY(2835);
    QPainter painter(&page);
    QFont font(s("Helvetica"));
    font.setPointSizeF(9);
    painter.setFont(font);
    const pdf::Text word(s("Recurrente"), pdf::TextStyle{9});
    // A width of 1000 is far more than the word needs and gives the height of a single line as the
    // measure for the rest.
    const qreal oneLine = word.height(painter, 1000);
    EXPECT_GT(word.height(painter, 24), oneLine * 1.5);
    const pdf::Text words(s("Responsable Inscripto"), pdf::TextStyle{9});
    // 1.4 times the longer word leaves room for either word alone but not for both, so the height
    // must be about two lines; a third line would mean that a word was broken as well.
    const qreal twoLines = words.height(painter, painter.fontMetrics().horizontalAdvance(s("Responsable")) * 1.4);
    EXPECT_GT(twoLines, oneLine * 1.5);
    EXPECT_LT(twoLines, oneLine * 2.5);
}

// --- A document made with the blocks, read back with poppler's tools ---------------------------

QString runTool(const QString& program, const QStringList& arguments)
{
    // A tool that is missing, runs past 30 seconds or exits with an error yields a marked text in
    // place of its output, so the caller's search fails and its message can show the reason.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pageText(const QString& path, int page)
{
    // First and last page are the same number, and the final dash sends the text to standard
    // output.
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                    QStringLiteral("-")});
}

// A clients list: the studio block on the first page, the running header on the others, the
// page count at every foot, and as many table rows as it takes.
pdf::Document clientsList(const StudioSettings& settings, int rows)
{
    pdf::Document document;
    document.title = s("Listado de clientes");
    // Settings are captured by value because the document runs this after clientsList has
    // returned. A null element means no header, which suits page 1 as it carries the studio block.
    document.header = [settings](const pdf::PageContext& page) {
        return page.pageNumber == 1 ? pdf::ElementPtr() : runningHeaderText(settings);
    };
    document.footer = pdfFooter;
    document.body.push_back(studioBlock(settings));
    document.body.push_back(std::make_shared<pdf::Gap>(12));
    // The shares 3, 2 and 2 repeat in the rows below; they must agree for the columns to line up.
    document.body.push_back(std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
        {pdfCell(s("Cliente"), {.bold = true}), 3},
        {pdfCell(s("CUIT"), {.bold = true}), 2},
        {pdfCell(s("Saldo"), {.alignRight = true, .bold = true}), 2},
    }));
    for (int i = 1; i <= rows; ++i) {
        document.body.push_back(std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
            {pdfCell(QStringLiteral("Cliente número %1").arg(i)), 3},
            {pdfCell(s("20-12345678-6")), 2},
            {pdfCell(QStringLiteral("%1,00 $").arg(i * 100)), 2},
        }));
    }
    return document;
}

int pagesOf(const pdf::Document& document)
{
    // Written to memory, since just the page count is wanted.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return pdf::writePdf(document, &buffer);
}

TEST(PdfDocumentTest, SevenPagesCountedAtEveryFoot)
{
    const StudioSettings settings = fullStudio();
    // Grow the table by less than a page at a time until it takes seven pages.
    int rows = 0;
    // A step larger than a page could jump from six pages to eight, and the assertion on the count
    // below would then fail.
    while (pagesOf(clientsList(settings, rows)) < 7)
        rows += 40;

    QTemporaryDir dir;
    const QString path = dir.filePath(s("clientes.pdf"));
    ASSERT_EQ(pdf::writePdf(clientsList(settings, rows), path), 7);

    const QString info = runTool(s("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(s("Pages:\\s+7\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(s("(A4)"))) << info.toStdString();

    const QString first = pageText(path, 1);
    for (const char* line : {"Estudio Trelluz", "CUIT: 20-12345678-6",
                             "Av. Corrientes 1234, CABA · Tel: +54 11 1234-5678 · estudio@example.com",
                             "Cliente número 1", "Página 1 de 7"})
        EXPECT_TRUE(first.contains(s(line))) << line << "\n" << first.toStdString();
    // The list title stands in the running header, which page 1 lacks; page 3 has it and lacks the
    // studio block.
    EXPECT_FALSE(first.contains(s("Listado de clientes")));

    const QString third = pageText(path, 3);
    EXPECT_TRUE(third.contains(s("Página 3 de 7"))) << third.toStdString();
    EXPECT_TRUE(third.contains(s("Listado de clientes"))) << third.toStdString();
    EXPECT_FALSE(third.contains(s("CUIT: 20-12345678-6")));

    const QString last = pageText(path, 7);
    EXPECT_TRUE(last.contains(QStringLiteral("Cliente número %1").arg(rows))) << last.toStdString();
    EXPECT_TRUE(last.contains(s("Página 7 de 7"))) << last.toStdString();
}

// A tool's standard output and error together, or why it could not run.
QString toolOutput(const QString& program, const QStringList& arguments)
{
    // Unlike runTool, this keeps what the tool wrote to standard error even when it succeeds, so a
    // complaint from poppler about a damaged file is seen.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAll()));
    return QString::fromUtf8(process.readAll());
}

// With one part this gives the reference file. `told`, when given, collects the progress values in
// the order they come. The file is closed before returning so that the tools read it complete; an
// empty path means it could not be opened.
QString writtenInParts(const pdf::Document& document, const QString& path, int parts, std::vector<int>* told = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    pdf::writePdfInParts(document, &file, parts, [told](int done) {
        if (told)
            told->push_back(done);
    });
    file.close();
    return path;
}

TEST(PdfDocumentTest, PagesPaintedInPartsAtOnceJoinIntoTheSameDocument)
{
    const StudioSettings settings = fullStudio();
    // About twenty pages: more than 512 elements, so measuring tells its progress too.
    const pdf::Document document = clientsList(settings, 800);
    QTemporaryDir dir;
    const QString whole = writtenInParts(document, dir.filePath(s("entero.pdf")), 1);
    std::vector<int> told;
    const QString joined = writtenInParts(document, dir.filePath(s("partes.pdf")), 3, &told);

    // A well-formed file for poppler (no repaired cross-references), the title kept.
    const QString info = toolOutput(s("pdfinfo"), {joined});
    const QRegularExpression pages(s("Pages:\\s+(\\d+)\\n"));
    // Without a match the capture is empty and converts to 0, which the next check catches.
    const int pageCount = pages.match(info).captured(1).toInt();
    EXPECT_GE(pageCount, 15) << info.toStdString();
    EXPECT_EQ(pages.match(toolOutput(s("pdfinfo"), {whole})).captured(1).toInt(), pageCount);
    EXPECT_FALSE(info.contains(s("Error"), Qt::CaseInsensitive)) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(s("Title:\\s+Listado de clientes\\n")))) << info.toStdString();

    // Page by page the same text, each page numbered within the whole document.
    const QString text = toolOutput(s("pdftotext"), {joined, s("-")});
    EXPECT_EQ(text, toolOutput(s("pdftotext"), {whole, s("-")}));
    // Looks at both ends and the middle: with 20 pages these are 1, 10, 11 and 20.
    for (const int page : {1, pageCount / 2, pageCount / 2 + 1, pageCount}) {
        const QString own = pageText(joined, page);
        EXPECT_TRUE(own.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pageCount))) << own.toStdString();
    }
    EXPECT_TRUE(text.contains(s("Cliente número 800")));
    // Every page is drawn: the joined file renders its last page like the single one.
    const QString rendered = dir.filePath(s("ultima"));
    // With -singlefile the tool adds just .png to the given name, so the two images become
    // ultimapartes.png and ultimaentero.png.
    for (const QString& file : {joined, whole})
        toolOutput(s("pdftoppm"), {s("-f"), QString::number(pageCount), s("-l"), QString::number(pageCount), s("-r"),
                                   s("30"), s("-png"), s("-singlefile"), file, rendered + QFileInfo(file).baseName()});
    const QImage fromJoined(rendered + s("partes.png"));
    EXPECT_FALSE(fromJoined.isNull());
    EXPECT_EQ(fromJoined, QImage(rendered + s("entero.png")));

    // The progress moves through measuring and painting, never back, and ends complete.
    ASSERT_FALSE(told.empty());
    // Progress ends at 1000: values below 300 belong to measuring and values above it to painting,
    // where writing in three parts must give at least three reports before the end.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 1000);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](int done) { return done > 0 && done < 300; }));
    EXPECT_GE(std::count_if(told.begin(), told.end(), [](int done) { return done > 300 && done < 1000; }), 3);
}

TEST(PdfDocumentTest, AProgressThatThrowsStopsEveryPart)
{
    const pdf::Document document = clientsList(fullStudio(), 800);
    // A type used nowhere else, so the exception that arrives must be the one from the progress
    // function.
    struct Stopped {};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Thrown once painting has begun: the parts on other threads stop and nothing is written.
    EXPECT_THROW(pdf::writePdfInParts(document, &buffer, 4,
                                      [](int done) {
                                          if (done > 300)
                                              throw Stopped{};
                                      }),
                 Stopped);
    // The buffer was empty before the call, so a size of 0 shows that no partial document was
    // written.
    EXPECT_EQ(buffer.size(), 0);
}

// Every page of a file as images, at a low resolution.
std::vector<QImage> pageImages(const QString& path, int pages)
{
    // A page that could not be drawn gives a null image in its place, so positions still match the
    // page numbers.
    std::vector<QImage> images;
    for (int page = 1; page <= pages; ++page) {
        const QString out = path + QStringLiteral("-%1").arg(page);
        toolOutput(s("pdftoppm"), {s("-f"), QString::number(page), s("-l"), QString::number(page), s("-r"), s("40"),
                                   s("-png"), s("-singlefile"), path, out});
        images.emplace_back(out + s(".png"));
    }
    return images;
}

// Builds the same table in two ways: as a tree of cell elements wrapped in Continued, and as
// TextGridRow, which holds bare texts and takes layout and header from a shared Table. Both
// documents must match in page count, text and pixels.
TEST(PdfDocumentTest, RowsOfTextsDrawAsGridRowsOfTextCells)
{
    // Plain names, one that wraps in its narrow column, letters a font may join, an empty cell
    // and an amount at the end of its column; over pages, so the header row repeats.
    const std::vector<std::vector<QString>> rows = {
        {s("Ganadera Sur SA"), s("Abono"), s("$ 1.234,56")},
        {s("Una razón social tan larga que no entra en su columna y sigue"), s("Liquidación"), s("$ 10,00")},
        {s("Oficina fiscal"), QString(), s("$ 0,00")},
    };
    // The elements are null, as just the widths are used: two columns share the free width equally
    // and the third is fixed at 80.
    const std::vector<pdf::Row::Cell> columns = {{nullptr, 1}, {nullptr, 1}, {nullptr, 0, 80}};
    const auto textCell = [](const QString& text, pdf::Text::Align align) {
        // Style and padding must be the same as the table's below, or the pixels would differ.
        return std::make_shared<pdf::Text>(text, pdf::TextStyle{9, false, black}, align, QMarginsF(6, 4, 6, 4));
    };
    const QColor line(0xE0, 0xE0, 0xE0);
    auto header = std::make_shared<pdf::GridRow>(
        std::vector<pdf::Row::Cell>{{textCell(s("Cliente"), pdf::Text::Align::start), 1},
                                    {textCell(s("Servicio"), pdf::Text::Align::start), 1},
                                    {textCell(s("Fee"), pdf::Text::Align::end), 0, 80}},
        line, 0.5, QColor(0xCF, 0xD8, 0xDC));
    auto table = std::make_shared<pdf::TextGridRow::Table>();
    table->columns = columns;
    table->aligns = {pdf::Text::Align::start, pdf::Text::Align::start, pdf::Text::Align::end};
    table->style = pdf::TextStyle{9, false, black};
    table->padding = QMarginsF(6, 4, 6, 4);
    table->lineColor = line;
    table->lineWidth = 0.5;
    table->header = header;

    pdf::Document cells;
    pdf::Document texts;
    cells.footer = texts.footer = pdfFooter;
    for (pdf::Document* document : {&cells, &texts})
        document->body.push_back(header);
    for (int i = 0; i < 150; ++i) {
        // Cycles through the three samples, 50 times each.
        const std::vector<QString>& row = rows[size_t(i) % rows.size()];
        std::vector<pdf::Row::Cell> own;
        for (size_t c = 0; c < row.size(); ++c)
            own.push_back({textCell(row[c], table->aligns[c]), columns[c].weight, columns[c].fixedWidth});
        // Continued carries the header to repeat when the rows run on to a new page; in the other
        // document the table carries it.
        cells.body.push_back(std::make_shared<pdf::Continued>(std::make_shared<pdf::GridRow>(own, line, 0.5), header));
        texts.body.push_back(std::make_shared<pdf::TextGridRow>(table, row));
    }

    QTemporaryDir dir;
    const QString fromCells = dir.filePath(s("celdas.pdf"));
    const QString fromTexts = dir.filePath(s("textos.pdf"));
    const int pages = pdf::writePdf(cells, fromCells);
    // The last check reads page 3, and a repeated header needs more than one page.
    ASSERT_GE(pages, 3);
    ASSERT_EQ(pdf::writePdf(texts, fromTexts), pages);
    EXPECT_EQ(toolOutput(s("pdftotext"), {fromTexts, s("-")}), toolOutput(s("pdftotext"), {fromCells, s("-")}));
    const std::vector<QImage> expected = pageImages(fromCells, pages);
    const std::vector<QImage> drawn = pageImages(fromTexts, pages);
    for (int page = 0; page < pages; ++page) {
        // Two null images would compare equal, so an undrawn page must be ruled out first.
        EXPECT_FALSE(drawn[size_t(page)].isNull());
        EXPECT_EQ(drawn[size_t(page)], expected[size_t(page)]) << "page " << page + 1;
    }
    // "Servicio" stands in the header row and in none of the samples, so finding it on page 3
    // shows that the header was repeated.
    EXPECT_TRUE(toolOutput(s("pdftotext"), {s("-f"), s("3"), s("-l"), s("3"), fromTexts, s("-")}).contains(s("Servicio")));
}

TEST(PdfDocumentTest, AnEmptyBodyIsOnePageAndAnUnwritablePathFails)
{
    pdf::Document document;
    document.footer = pdfFooter;
    EXPECT_EQ(pagesOf(document), 1);
    // The parent folder does not exist, so the file cannot be opened; the failure must come as an
    // exception and not as a page count.
    EXPECT_THROW(pdf::writePdf(document, s("/nonexistent-folder/x.pdf")), pdf::PdfWriteError);
}

} // namespace
} // namespace tallyra
