#pragma once

#include "app/router/route_table.h"

#include <QObject>
#include <QVariant>

namespace tallyra {

// The application's one path router. Going to a location replaces the current one and builds
// its stack of pages from the route table; going back leaves the top page for its parent.
class Router : public QObject {
    Q_OBJECT
public:
    static inline const QString startLocation = QStringLiteral("/clients");

    explicit Router(QObject* parent = nullptr);

    // The current location, path and query, as given.
    const QString& location() const { return m_location; }
    // The route of the current location; none when no route matches it.
    const std::optional<RouteMatch>& match() const { return m_match; }
    // Data handed over with the navigation (the document of the preview page).
    const QVariant& extra() const { return m_extra; }

    void go(const QString& location, const QVariant& extra = {});
    // Whether the current page stands above a parent page.
    bool canPop() const;
    // Leaves the top page; does nothing when there is none to leave.
    void pop();

Q_SIGNALS:
    void locationChanged();

private:
    QString m_location;
    std::optional<RouteMatch> m_match;
    QVariant m_extra;
};

} // namespace tallyra
