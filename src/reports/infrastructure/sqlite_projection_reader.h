#pragma once

#include "reports/domain/projection_reader.h"

#include <QSet>
#include <QString>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

// The projection as one statement: the assignments are joined to their clients and services once,
// numbered in display order and joined to the months bound as a VALUES list; the rows are put in
// order by those numbers.
class SqliteProjectionReader final : public ProjectionReader {
public:
    explicit SqliteProjectionReader(db::Executor& database) : m_database(&database) {}

    QCoro::Task<QList<ProjectionRow>> projectedFees(QList<ReportMonth> months) override;

    // The statement for `monthCount` months (also run bare by the benchmark), and its
    // parameters: per month its code and its first day.
    static QString sql(qsizetype monthCount);
    static QStringList parameters(const QList<ReportMonth>& months);
    // The tables a projection is made from: a commit to any of them changes what it would say
    // (the categorías too, whose removal reaches the prices and the clients of that categoría).
    static QSet<QString> tablesRead();

private:
    db::Executor* m_database;
};

} // namespace tallyra
