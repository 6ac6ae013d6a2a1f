#include "shared/pdf/pdf_document.h"

#include "platform/memory_retention.h"
#include "shared/pdf/pdf_join.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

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

// The device every part and every measure is made on: points, A4, no margins of its own.
void setUp(QPdfWriter& writer, const Document& document)
{
    writer.setResolution(72); // one device unit is one point
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(document.title);
    writer.setCreator(QStringLiteral("Tallyra"));
}

void begin(QPainter& painter, QPdfWriter& writer, const Document& document)
{
    if (!painter.begin(&writer))
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
    QFont font = document.font;
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

QRectF contentOf(const QPdfWriter& writer, const Document& document)
{
    const QRectF page(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size());
    return page.marginsRemoved(document.margins);
}

constexpr int kMeasured = 300;
constexpr int kPainted = 980; // the rest is joining the parts

struct Layout {
    QRectF content;
    std::vector<qreal> bodyHeights;
    Pages pages;
};

// Measures the body and breaks it into pages (again, until the page count the headers and
// footers were given is the real one), on a device of its own: the pages may be painted on
// several.
Layout layOut(const Document& document, const ProgressCallback& progress)
{
    QByteArray scratch;
    QBuffer buffer(&scratch);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUp(writer, document);
    QPainter painter;
    begin(painter, writer, document);
    Layout layout;
    layout.content = contentOf(writer, document);
    const size_t bodySize = document.body.size();
    layout.bodyHeights.reserve(bodySize);
    for (size_t i = 0; i < bodySize; ++i) {
        layout.bodyHeights.push_back(document.body[i]->height(painter, layout.content.width()));
        if (progress && i % 512 == 511)
            progress(int(kMeasured * qint64(i) / qint64(bodySize)));
    }
    if (progress)
        progress(kMeasured);
    int pageCount = 1;
    layout.pages = paginate(document, layout.bodyHeights, pageCount, painter, layout.content.size());
    for (int attempt = 0; attempt < 4 && int(layout.pages.size()) != pageCount; ++attempt) {
        pageCount = int(layout.pages.size());
        layout.pages = paginate(document, layout.bodyHeights, pageCount, painter, layout.content.size());
    }
    painter.end();
    return layout;
}

// Pages [first, last) of the layout as a PDF of their own, numbered as in the whole document.
// Stops early (its bytes are then of no use) once `stop` is set; `afterPage` runs after each page.
QByteArray paintPart(const Document& document, const Layout& layout, size_t first, size_t last,
                     const std::atomic<bool>& stop, std::atomic<int>& painted,
                     const std::function<void()>& afterPage = {})
{
    const MeasureScope measures;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUp(writer, document);
    QPainter painter;
    begin(painter, writer, document);
    const int pageCount = int(layout.pages.size());
    for (size_t i = first; i < last && !stop.load(std::memory_order_relaxed); ++i) {
        if (i > first)
            writer.newPage();
        paintPage(document, layout.pages[i], layout.bodyHeights, PageContext{int(i) + 1, pageCount}, painter,
                  layout.content);
        painted.fetch_add(1, std::memory_order_relaxed);
        if (afterPage)
            afterPage();
    }
    if (!painter.end())
        throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
    buffer.close();
    return bytes;
}

// One part per core, each of a few dozen pages at least: a short document stays in one.
int partsWorthIt(int pageCount)
{
    constexpr int kPagesPerPart = 40;
    constexpr int kMostParts = 8;
    return std::clamp(std::min(pageCount / kPagesPerPart, QThread::idealThreadCount()), 1, kMostParts);
}

} // namespace

int writePdf(const Document& document, QIODevice* device, const ProgressCallback& progress)
{
    return writePdfInParts(document, device, 0, progress);
}

int writePdfInParts(const Document& document, QIODevice* device, int parts, const ProgressCallback& progress)
{
    const MeasureScope measures;
    const Layout layout = layOut(document, progress);
    const int pageCount = int(layout.pages.size());
    parts = std::clamp(parts > 0 ? parts : partsWorthIt(pageCount), 1, pageCount);

    std::atomic<bool> stop = false;
    std::atomic<int> painted = 0;
    if (parts == 1) {
        // One part: painted straight onto the device, telling the progress as it goes.
        QPdfWriter writer(device);
        setUp(writer, document);
        QPainter painter;
        begin(painter, writer, document);
        for (int i = 0; i < pageCount; ++i) {
            if (i > 0)
                writer.newPage();
            paintPage(document, layout.pages[size_t(i)], layout.bodyHeights, PageContext{i + 1, pageCount}, painter,
                      layout.content);
            if (progress && i % 16 == 15)
                progress(kMeasured + int((1000 - kMeasured) * qint64(i + 1) / qint64(pageCount)));
        }
        if (!painter.end())
            throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
        if (progress)
            progress(1000);
        return pageCount;
    }

    // Several parts painted at once, the first on this thread and each other one on a thread of
    // its own (the PDF engine draws on one thread per device), then joined. Each page's
    // compression takes and gives back large buffers: kept for reuse meanwhile instead of being
    // mapped and unmapped page after page on every thread.
    const FreedMemoryKept kept;
    std::vector<QByteArray> outputs(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
    const auto range = [pageCount, parts](int p) {
        return std::pair{size_t(qint64(pageCount) * p / parts), size_t(qint64(pageCount) * (p + 1) / parts)};
    };
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(size_t(parts));
    for (int p = 1; p < parts; ++p) {
        const auto [first, last] = range(p);
        threads.emplace_back(QThread::create([&, p, first, last] {
            try {
                outputs[size_t(p)] = paintPart(document, layout, first, last, stop, painted);
            } catch (...) {
                failures[size_t(p)] = std::current_exception();
                stop = true;
            }
        }));
        threads.back()->start();
    }
    // The progress is stopping here, on the caller's thread, with the pages of every part: whatever
    // it throws stops them all.
    int lastTold = -1;
    const auto tell = [&] {
        const int now = painted.load(std::memory_order_relaxed);
        if (!progress || now == lastTold)
            return;
        lastTold = now;
        progress(kMeasured + int((kPainted - kMeasured) * qint64(now) / qint64(pageCount)));
    };
    std::exception_ptr stopping;
    try {
        const auto [first, last] = range(0);
        outputs[0] = paintPart(document, layout, first, last, stop, painted, tell);
    } catch (...) {
        stopping = std::current_exception();
        stop = true;
    }
    for (const std::unique_ptr<QThread>& thread : threads) {
        while (!thread->wait(QDeadlineTimer(50))) {
            if (stopping)
                continue;
            try {
                tell();
            } catch (...) {
                stopping = std::current_exception();
                stop = true;
            }
        }
    }
    if (stopping)
        std::rethrow_exception(stopping);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    if (progress)
        progress(kPainted);
    joinPdfs(outputs, device);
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
