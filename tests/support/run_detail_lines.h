#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <QTreeView>

namespace tallyra::test {

// The rows of a run detail's results view: each group's title, then its members as
// "label | subtitle".
inline QStringList resultLines(QTreeView* view)
{
    QStringList lines;
    QAbstractItemModel* model = view->model();
    for (int group = 0; group < model->rowCount(); ++group) {
        const QModelIndex header = model->index(group, 0);
        lines << header.data().toString();
        for (int row = 0; row < model->rowCount(header); ++row) {
            const QModelIndex item = model->index(row, 0, header);
            lines << item.data().toString() + QStringLiteral(" | ") + item.data(Qt::UserRole + 1).toString();
        }
    }
    return lines;
}

} // namespace tallyra::test
