/*
 * Shows a PDF as a multi-page view fitted to its width, behind the PdfPreview interface. One
 * object is both the widget and the interface; it owns the document, and load feeds that document
 * from memory. Each status change of the document reaches the host through a single callback,
 * after which status, pageCount and errorCode can be read.
 */
#include "shared/presentation/pdf_preview.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>

namespace tallyra {
namespace {

class QtPdfPreview final : public QPdfView, public PdfPreview {
public:
    explicit QtPdfPreview(QWidget* parent) : QPdfView(parent), m_document(new QPdfDocument(this))
    {
        QPdfView::setPageMode(PageMode::MultiPage);
        setZoomMode(ZoomMode::FitToWidth);
        setDocument(m_document);
        connect(m_document, &QPdfDocument::statusChanged, this, [this] {
            if (m_changed)
                m_changed();
        });
    }

    // The document goes first: closing, it tells the view, which must still be whole to hear it.
    ~QtPdfPreview() override
    {
        m_changed = nullptr;
        setDocument(nullptr);
        delete m_document;
    }

    QWidget* widget() override { return this; }
    // The class name in the call is needed: without it this override would call itself without
    // end.
    void setPageSpacing(int pixels) override { QPdfView::setPageSpacing(pixels); }

    void load(const QByteArray& bytes) override
    {
        // The document reads from the device after this call has returned, so the buffer is its
        // child and lives as long as it does.
        auto* buffer = new QBuffer(m_document);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        m_document->load(buffer);
    }

    Status status() const override
    {
        switch (m_document->status()) {
        case QPdfDocument::Status::Ready:
            return Status::ready;
        case QPdfDocument::Status::Error:
            return Status::failed;
        // Null, Loading and Unloading end up here, so a preview that was never given bytes reports
        // loading, not failed.
        default:
            return Status::loading;
        }
    }

    int pageCount() const override { return m_document->pageCount(); }
    int errorCode() const override { return static_cast<int>(m_document->error()); }
    void onStatusChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

private:
    QPdfDocument* m_document;
    std::function<void()> m_changed;
};

} // namespace

PdfPreview* makePdfPreview(QWidget* parent)
{
    return new QtPdfPreview(parent);
}

} // namespace tallyra
