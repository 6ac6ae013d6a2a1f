#pragma once

#include "settings/domain/studio_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The format a user picks on a report screen.
enum class ReportFormat { pdf, csv, xlsx };
// "pdf", "csv" or "xlsx": what the audit event records.
QString nameOf(ReportFormat format);
// "ReportFormat.pdf".
QString toString(ReportFormat format);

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
