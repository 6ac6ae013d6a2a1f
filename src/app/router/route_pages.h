#pragma once

#include "app/router/route_table.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

class Providers;
class Router;

// A titled page for a screen that a later version brings: never a blank page.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString comingLine =
        QStringLiteral("Esta sección todavía no está disponible en esta versión de Tallyra.");

    PlaceholderPage(const QString& title, const QString& detail, QWidget* parent = nullptr);
};

// Shown outside the shell for a location no route matches.
class NotFoundPage : public QWidget {
    Q_OBJECT
public:
    NotFoundPage(Router& router, const QString& location, QWidget* parent = nullptr);
};

// What a page is built with.
struct PageContext {
    Router* router = nullptr;
    // None in tests that only look at the route table.
    Providers* providers = nullptr;
};

// The page of a matched route, named after the screen (its object name) and carrying what it
// read from the path and the query as properties.
QWidget* buildRoutePage(const RouteMatch& match, const PageContext& context);

// The page of a settings section: the settings area's own page over the composition root, or
// a titled placeholder when there is none to build it with.
QWidget* settingsSectionPage(SettingsSection section, const PageContext& context);

// The value's name ("studio", "flujos", …).
QString settingsSectionName(SettingsSection section);

} // namespace tallyra
