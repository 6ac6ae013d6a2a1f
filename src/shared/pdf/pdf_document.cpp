#include "shared/pdf/pdf_document.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace tallyra::pdf {

namespace {

// The body elements of one page, as indexes into the document's body, and the table header it
// repeats first when it continues a table.
struct Page {
    std::vector<size_t> elements;
    ElementPtr repeatedHeader;
};
using Pages = std::vector<Page>;

qreal heightOf(const PageBuilder& builder, const PageContext& context, QPainter& painter, qreal width)
{
    if (!builder)
        return 0;
    const ElementPtr element = builder(context);
    return element ? element->height(painter, width) : 0;
}

Pages paginate(const Document& document, const std::vector<qreal>& bodyHeights, int pageCount, QPainter& painter,
               const QSizeF& content)
{
    Pages pages;
    size_t next = 0;
    do {
        const PageContext context{int(pages.size()) + 1, pageCount};
        const qreal available = content.height() - heightOf(document.header, context, painter, content.width())
            - heightOf(document.footer, context, painter, content.width());
        Page page;
        qreal used = 0;
        if (next < bodyHeights.size() && !pages.empty()) {
            page.repeatedHeader = document.body[next]->continuationHeader();
            if (page.repeatedHeader)
                used += page.repeatedHeader->height(painter, content.width());
        }
        while (next < bodyHeights.size() && (page.elements.empty() || used + bodyHeights[next] <= available)) {
            used += bodyHeights[next];
            page.elements.push_back(next++);
        }
        pages.push_back(std::move(page));
    } while (next < bodyHeights.size());
    return pages;
}

void paintPage(const Document& document, const Page& page, const std::vector<qreal>& bodyHeights,
               const PageContext& context, QPainter& painter, const QRectF& content)
{
    qreal top = content.top();
    if (document.header) {
        if (const ElementPtr header = document.header(context)) {
            const qreal h = header->height(painter, content.width());
            header->paint(painter, QRectF(content.left(), top, content.width(), h));
            top += h;
        }
    }
    if (page.repeatedHeader) {
        const qreal h = page.repeatedHeader->height(painter, content.width());
        page.repeatedHeader->paint(painter, QRectF(content.left(), top, content.width(), h));
        top += h;
    }
    for (const size_t index : page.elements) {
        document.body[index]->paint(painter, QRectF(content.left(), top, content.width(), bodyHeights[index]));
        top += bodyHeights[index];
    }
    if (document.footer) {
        if (const ElementPtr footer = document.footer(context)) {
            const qreal h = footer->height(painter, content.width());
            footer->paint(painter, QRectF(content.left(), content.bottom() - h, content.width(), h));
        }
    }
}

} // namespace

int writePdf(const Document& document, QIODevice* device, const ProgressCallback& progress)
{
    constexpr int kMeasured = 300;
    QPdfWriter writer(device);
    writer.setResolution(72); // one device unit is one point
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(document.title);
    writer.setCreator(QStringLiteral("Tallyra"));

    const MeasureScope measures;
    QPainter painter;
    if (!painter.begin(&writer))
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
    QFont font = document.font;
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF page(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size());
    const QRectF content = page.marginsRemoved(document.margins);

    std::vector<qreal> bodyHeights;
    bodyHeights.reserve(document.body.size());
    const size_t bodySize = document.body.size();
    for (size_t i = 0; i < bodySize; ++i) {
        bodyHeights.push_back(document.body[i]->height(painter, content.width()));
        if (progress && i % 512 == 511)
            progress(int(kMeasured * qint64(i) / qint64(bodySize)));
    }
    if (progress)
        progress(kMeasured);

    // Headers and footers may depend on the page count; lay out again until it holds.
    int pageCount = 1;
    Pages pages = paginate(document, bodyHeights, pageCount, painter, content.size());
    for (int attempt = 0; attempt < 4 && int(pages.size()) != pageCount; ++attempt) {
        pageCount = int(pages.size());
        pages = paginate(document, bodyHeights, pageCount, painter, content.size());
    }
    pageCount = int(pages.size());

    for (int i = 0; i < pageCount; ++i) {
        if (i > 0)
            writer.newPage();
        paintPage(document, pages[size_t(i)], bodyHeights, PageContext{i + 1, pageCount}, painter, content);
        if (progress && i % 16 == 15)
            progress(kMeasured + int((1000 - kMeasured) * qint64(i + 1) / qint64(pageCount)));
    }
    if (!painter.end())
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
    if (progress)
        progress(1000);
    return pageCount;
}

int writePdf(const Document& document, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF: ") + path);
    const int pages = writePdf(document, &file);
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF: ") + path);
    return pages;
}

} // namespace tallyra::pdf
