/*
 * Shows one PDF through a stack of views: a spinner first, then either the pages or an error. The
 * load reads the bytes on the work pool, refuses a file that fails to read or lacks a PDF
 * signature, and passes the rest to the preview widget. The widget's status then decides the final
 * view, and m_settled keeps that decision to one per page, however often the status changes. Both
 * endings emit ready.
 */
#include "documents/presentation/document_preview_page.h"

#include "design_system/components/elided_text_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/work_pool.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/presentation/pdf_preview.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// What the worker hands back to the UI thread. An empty error means success, so an empty file is
// empty bytes without an error.
struct ReadBytes {
    QByteArray bytes;
    QString error;
};

ReadBytes readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    ReadBytes read{file.readAll(), {}};
    // readAll() returns whatever it got and reports no failure itself, so only the device's error
    // tells a broken read from a short file. Partial bytes stay in the result, which is why load()
    // looks at the error first.
    if (file.error() != QFileDevice::NoError)
        read.error = file.errorString();
    return read;
}

} // namespace

QWidget* makeDocumentsPageBar(const QString& title, std::function<void()> onBack, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    // An empty callback gives a bar with the title alone.
    if (onBack) {
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("documentsPageBack"));
        back->setAutoRaise(true);
        back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
        back->setIconSize(QSize(22, 22));
        back->setAccessibleName(QStringLiteral("Volver"));
        // The lambda holds its own copy of the callback, and with the bar as context the
        // connection ends when the bar is destroyed.
        QObject::connect(back, &QToolButton::clicked, bar, [onBack] { onBack(); });
        row->addWidget(back);
    }
    auto* heading = new ElidedTextLabel(title, bar);
    heading->setObjectName(QStringLiteral("documentsPageTitle"));
    setTextRole(heading, TextRole::titleLarge);
    row->addWidget(heading, 1);
    return bar;
}

DocumentPreviewPage::DocumentPreviewPage(DocumentFile document, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_document(std::move(document))
{
    setObjectName(QStringLiteral("documentPreviewPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeDocumentsPageBar(m_document.displayName, std::move(onBack), this));
    column->addWidget(makeDivider(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // The first widget added to a QStackedWidget becomes the current one, so the spinner shows
    // without being selected.
    m_stack->addWidget(centredSpinner(QStringLiteral("documentPreviewLoading"), m_stack));

    m_preview = makePdfPreview(m_stack);
    m_preview->widget()->setObjectName(QStringLiteral("documentPreviewView"));
    m_preview->setPageSpacing(12);
    m_stack->addWidget(m_preview->widget());
    // Started from the event loop: a quick read can settle the whole load at once, and `ready` must
    // not fire inside the constructor, before anyone could listen.
    QMetaObject::invokeMethod(this, [this] { fireAndForget(load()); }, Qt::QueuedConnection);
}

DocumentPreviewPage::~DocumentPreviewPage() = default;

QCoro::Task<void> DocumentPreviewPage::load()
{
    // The page can be destroyed while the file is being read. This pointer is then null, and the
    // coroutine ends before it touches a member.
    QPointer<DocumentPreviewPage> self = this;
    // Copied so that the worker's lambda owns its string and does not reach into the page from
    // another thread.
    const QString path = m_document.path;
    if (path.isEmpty()) {
        m_settled = true;
        showError(QStringLiteral("No se indicó qué documento mostrar."));
        co_return;
    }
    QFuture<ReadBytes> reading = runOnWorkPool([path] { return readWhole(path); });
    ReadBytes read = co_await std::move(reading);
    if (!self)
        co_return;
    if (!read.error.isEmpty()) {
        Logger::get(QStringLiteral("tallyra.documents.preview"))
            .warning(QStringLiteral("Could not read a document to preview it: ") + read.error);
        self->m_settled = true;
        self->showError(read.error);
        co_return;
    }
    // Without the PDF signature near the start the loader may wait for ever for more data; such a
    // file is refused at once. (Readers accept up to 1024 bytes of junk before the signature.)
    if (!read.bytes.left(1024).contains("%PDF-")) {
        Logger::get(QStringLiteral("tallyra.documents.preview"))
            .warning(QStringLiteral("A document to preview has no PDF signature: ") + path);
        self->m_settled = true;
        self->showError(QStringLiteral("El archivo no es un PDF válido o está dañado."));
        co_return;
    }
    // Registered before the load so that a status change during it is not missed. The direct
    // settle() afterwards covers a status that is already final; if both arrive, m_settled stops
    // the second.
    self->m_preview->onStatusChanged([page = self.data()] { page->settle(); });
    self->m_preview->load(read.bytes);
    self->settle();
}

void DocumentPreviewPage::settle()
{
    if (m_settled)
        return;
    const PdfPreview::Status status = m_preview->status();
    // A document that is ready but has 0 pages fails this test and gets the error below. While the
    // status is still loading neither branch runs, and the next status change calls settle()
    // again.
    if (status == PdfPreview::Status::ready && m_preview->pageCount() > 0) {
        m_settled = true;
        m_stack->setCurrentWidget(m_preview->widget());
        Q_EMIT ready(true);
    } else if (status != PdfPreview::Status::loading) {
        m_settled = true;
        Logger::get(QStringLiteral("tallyra.documents.preview"))
            .warning(QStringLiteral("A document to preview is no readable PDF (error %1)")
                         .arg(m_preview->errorCode()));
        showError(QStringLiteral("El archivo no es un PDF válido o está dañado."));
    }
}

// Adds a new error widget on each call, so callers set m_settled first. That also means listeners
// of ready(false) find the page already settled.
void DocumentPreviewPage::showError(const QString& reason)
{
    auto* error = new ErrorState(QStringLiteral("No se pudo mostrar el documento. ") + reason, {}, m_stack);
    error->setObjectName(QStringLiteral("documentPreviewError"));
    m_stack->addWidget(error);
    m_stack->setCurrentWidget(error);
    Q_EMIT ready(false);
}

} // namespace tallyra
