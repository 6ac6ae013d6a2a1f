#pragma once

#include "reports/export/report_exporter.h"
#include "reports/presentation/report_screens_deps.h"

#include <QDateTime>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tallyra {

// The optional date range of a statement export; days are held as 00:00 UTC.
struct ExportRange {
    std::optional<QDateTime> from;
    bool preview = false;
    std::optional<QDateTime> to;
};

// "Exportar extracto": an optional first and last day, and whether to see the PDF first.
// Children: "desde_button", "desde_clear", "hasta_button", "hasta_clear", "range_error_text",
// "vista_previa_button", "aceptar_button".
class ExportRangeDialog final : public QDialog {
    Q_OBJECT
public:
    ExportRangeDialog(bool previewAllowed, QDate today, QWidget* parent = nullptr);
    // Set when the dialog was confirmed.
    const std::optional<ExportRange>& result() const { return m_result; }
    void setFrom(std::optional<QDate> day);
    void setTo(std::optional<QDate> day);

private:
    void refresh();
    void pickDay(bool first);
    QDate m_today;
    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    std::optional<ExportRange> m_result;
    QPushButton* m_desde;
    QPushButton* m_desdeClear;
    QPushButton* m_hasta;
    QPushButton* m_hastaClear;
    QLabel* m_error;
    QPushButton* m_preview = nullptr;
    QPushButton* m_accept;
};

// The "Exportar" button of a client's current account: the statement as PDF (with an optional
// preview), CSV or Excel into the client's folder, or its balance sent by WhatsApp.
// Children: "statementExportMenu" (the button) and its actions "PDF", "CSV", "Excel (xlsx)",
// "Enviar por WhatsApp".
class StatementExportMenu final : public QWidget {
    Q_OBJECT
public:
    StatementExportMenu(ReportScreensDeps deps, qint64 clientId, std::function<void()> viewDocuments,
                        QWidget* parent = nullptr);
    // The export after the range dialog (the tests skip the dialog).
    QCoro::Task<void> exportWith(ReportFormat format, ExportRange range);
    QCoro::Task<void> sendByWhatsApp();
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    void rangeDialogShown(ExportRangeDialog* dialog);
    void previewShown(QDialog* dialog);
    void finished();

private:
    QCoro::Task<void> exportAs(ReportFormat format);
    ReportScreensDeps m_deps;
    qint64 m_clientId;
    std::function<void()> m_viewDocuments;
    QPushButton* m_button;
    bool m_running = false;
};

} // namespace tallyra
