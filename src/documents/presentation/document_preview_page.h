#pragma once

#include "documents/domain/document_types.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tallyra {

class PdfPreview;

// A bar with a back arrow and a one-line title over a page's body.
// Children: "documentsPageBack", "documentsPageTitle".
QWidget* makeDocumentsPageBar(const QString& title, std::function<void()> onBack, QWidget* parent);

// A PDF document inside the application: the pages only (no printing, sharing or page set-up).
// The file is read off the UI thread; one that cannot be read or is no PDF shows an error.
// Children: "documentPreviewLoading", "documentPreviewView" (QPdfView), "documentPreviewError".
class DocumentPreviewPage final : public QWidget {
    Q_OBJECT
public:
    DocumentPreviewPage(DocumentFile document, std::function<void()> onBack, QWidget* parent = nullptr);
    ~DocumentPreviewPage() override;

    const DocumentFile& document() const { return m_document; }
    PdfPreview* preview() const { return m_preview; }

Q_SIGNALS:
    // The pages are shown (true) or the error is (false).
    void ready(bool ok);

private:
    QCoro::Task<void> load();
    // Shows the pages or the error once the document has loaded or failed.
    void settle();
    void showError(const QString& reason);

    DocumentFile m_document;
    QStackedWidget* m_stack;
    PdfPreview* m_preview = nullptr;
    bool m_settled = false;
};

} // namespace tallyra
