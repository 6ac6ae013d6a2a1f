#pragma once

#include "settings/presentation/settings_section.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace tallyra {

// Which frame a route's page sits in: the application shell, or the settings frame inside it.
enum class RouteShell { app, settings };

// One entry of the route table. `page` names the screen the route builds; a child route names
// its parent, and its page shows above the parent's, so going back returns to the parent.
struct RouteDef {
    QString page;
    QString pattern; // the full path, parameters written ":name"
    QString parentPattern; // empty for a top-level route
    RouteShell shell = RouteShell::app;
    // Settings pages only: the section the page opens (none shows the studio data).
    std::optional<SettingsSection> section;
};

// Every route of the application, in the order they are tried.
const QList<RouteDef>& routeTable();

// A location split into its path and its query.
struct Location {
    QString path;
    QUrlQuery query;
    // The whole location as it was given (path and query).
    QString text;

    static Location parse(const QString& text);
};

struct RouteMatch {
    const RouteDef* route = nullptr;
    Location location;
    QHash<QString, QString> params;

    // The query parameter's text, none when missing.
    std::optional<QString> queryValue(const QString& name) const;
    // A path parameter read as a decimal integer; none when it is not one.
    std::optional<qint64> decimalParam(const QString& name) const;
    // The routes from the outermost to this one: more than one means there is a page to go back to.
    QList<const RouteDef*> stack() const;
    // Where going back from this page leads (the parent's path with this page's parameters).
    std::optional<QString> parentLocation() const;
};

// The first route whose pattern matches the location's path; none when no route does.
std::optional<RouteMatch> matchRoute(const QString& location);

// The rail item that belongs to a location (its path with any query), by prefix; none for the
// locations no item stands for.
std::optional<QString> railSelectionFor(const QString& location);

// The settings section of a location path: the first prefix that matches wins, anything else
// (also "/settings" itself) is the studio.
SettingsSection settingsSectionFromPath(const QString& path);

// A decimal integer, optionally signed; none for anything else.
std::optional<qint64> parseDecimal(const QString& text);

} // namespace tallyra
