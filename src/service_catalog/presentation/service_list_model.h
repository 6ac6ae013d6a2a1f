#pragma once

#include "service_catalog/domain/service.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace tallyra {

// The catalogue's services in the order given (by code), one line each.
class ServiceListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, activeRole, periodicityRole };

    using QAbstractListModel::QAbstractListModel;

    void setServices(QList<Service> services);
    const QList<Service>& services() const { return m_services; }
    // The row of the service with that id, -1 when it is not listed.
    int rowOf(qint64 id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Service> m_services;
};

// A service's line: its name (in italics, with a neutral "inactivo" pill, when inactive) and
// under it the periodicity's label in a muted colour; long names are cut with an ellipsis.
class ServiceListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tallyra
