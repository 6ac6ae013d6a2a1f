#pragma once

#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_page_shell.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace tallyra {

// One age bracket: its label, "<n> cliente(s) · <total>" and, while expanded, its debtors
// ("Cliente", "Días", "Saldo") or "Sin deudores en este rango.". Starts expanded.
// Children: "bucketHead", "bucketTitle", "bucketSubtitle", "bucketContent".
class AgingBucketTile final : public QFrame {
    Q_OBJECT
public:
    // `rows`: the bracket's debtors as agingRows gives them.
    AgingBucketTile(const AgingBucket& bucket, QList<QStringList> rows, QWidget* parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    void toggle();
    QString subtitle() const;
    QWidget* content() const { return m_content; }

private:
    QToolButton* m_arrow;
    QWidget* m_content;
    QString m_subtitle;
    bool m_expanded = true;
};

// A bracket's table rows: client, days, balance.
QList<QStringList> agingRows(const AgingBucket& bucket);

// "/reports/aging" ("Mora con Aging"): the clients owing money as of a day, in four brackets
// (0-30, 31-60, 61-90 and 90+ días), with the overdue total; exported as "mora_<date>".
// Children: the shell's, "asOfText", "changeAsOf", "agingTotal", "agingBucket" ×4.
class AgingPage final : public ReportPageShell {
    Q_OBJECT
public:
    explicit AgingPage(ReportScreensDeps deps, QWidget* parent = nullptr);
    const QDateTime& asOf() const { return m_asOf; }
    // The picked day: the report as of 23:59:59 UTC of it.
    void setAsOfDay(const QDate& day);
    const AgingReport* report() const { return m_loaded ? &m_loaded->report : nullptr; }
    QList<AgingBucketTile*> tiles() const;

    // A report with each bracket's rows, formatted off the UI thread.
    struct Formatted {
        AgingReport report;
        QList<QList<QStringList>> bucketRows;
    };

protected:
    QWidget* buildDataBody(QWidget* parent) override;
    ExportWrite exportWrite(ReportFormat format) override;

private:
    void load();
    void pickDay();

    QDateTime m_asOf;
    std::optional<Formatted> m_loaded;
    QLabel* m_asOfText;
};

} // namespace tallyra
