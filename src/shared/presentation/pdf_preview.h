#pragma once

#include <QByteArray>

#include <functional>

class QWidget;

namespace tallyra {

// A PDF shown page under page, fitted to its width, from bytes held in memory (Qt Pdf's view).
class PdfPreview {
public:
    enum class Status { loading, ready, failed };

    virtual ~PdfPreview() = default;
    // The view; its parent owns it and this preview with it.
    virtual QWidget* widget() = 0;
    virtual void setPageSpacing(int pixels) = 0;
    virtual void load(const QByteArray& bytes) = 0;
    virtual Status status() const = 0;
    virtual int pageCount() const = 0;
    // Qt Pdf's error code, for the log.
    virtual int errorCode() const = 0;
    // Called after each change of status.
    virtual void onStatusChanged(std::function<void()> changed) = 0;
};

PdfPreview* makePdfPreview(QWidget* parent);

} // namespace tallyra
