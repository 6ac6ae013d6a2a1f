#pragma once

#include "core/error.h"
#include "settings/domain/studio_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>

namespace tallyra {

// The format a user picks on a report screen.
enum class ReportFormat { pdf, csv, xlsx };
// "pdf", "csv" or "xlsx": what the audit event records.
QString nameOf(ReportFormat format);
// "ReportFormat.pdf".
QString toString(ReportFormat format);

// An export the user stopped before its file was written.
TALLYRA_DECLARE_ERROR(ExportCancelledError, Error)

// How far a rendering has come, written by the thread that renders and read by the screen that
// shows it; the screen may ask the rendering to stop.
class ExportProgress {
public:
    void report(int done, int total)
    {
        m_total.store(total, std::memory_order_relaxed);
        m_done.store(done, std::memory_order_relaxed);
    }
    int done() const { return m_done.load(std::memory_order_relaxed); }
    int total() const { return m_total.load(std::memory_order_relaxed); } // 0 while unknown
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Throws ExportCancelledError once cancel() was called.
    void checkpoint() const;

private:
    std::atomic<int> m_done{0};
    std::atomic<int> m_total{0};
    std::atomic<bool> m_cancelled{false};
};

// Inputs of the port that no exporter reads (each uses its own defaults).
struct ExportOptions {
    std::optional<QByteArray> logoBytes{};
    std::optional<QDateTime> generatedAt{};
};

// Writes one report of type T to a file. One implementation per report and format; each writes
// its own format whatever `format` says.
template <typename T>
class ReportExporter {
public:
    virtual ~ReportExporter() = default;
    // Writes the file at `path` (created, or replaced when it exists) and gives its path.
    virtual QCoro::Task<QString> exportReport(ReportFormat format, T report, StudioSettings settings, QString path,
                                              ExportOptions options = {}) = 0;
};

// An exporter that renders the whole file in memory, then writes it in one go under a
// temporary name renamed when complete.
template <typename T>
class RenderingExporter : public ReportExporter<T> {
public:
    QCoro::Task<QString> exportReport(ReportFormat format, T report, StudioSettings settings, QString path,
                                      ExportOptions options = {}) override
    {
        writeRendered(path, render(report, settings));
        co_return path;
    }
    virtual QByteArray render(const T& report, const StudioSettings& settings) const = 0;
    // The same, telling `progress` how far it has come and stopping when asked; an exporter
    // that renders in one short step only checks before it starts.
    virtual QByteArray renderTracked(const T& report, const StudioSettings& settings, ExportProgress& progress) const
    {
        progress.checkpoint();
        return render(report, settings);
    }

private:
    static void writeRendered(const QString& path, const QByteArray& bytes);
};

// The write step of every rendering exporter.
void writeExportFile(const QString& path, const QByteArray& bytes);

template <typename T>
void RenderingExporter<T>::writeRendered(const QString& path, const QByteArray& bytes)
{
    writeExportFile(path, bytes);
}

} // namespace tallyra
