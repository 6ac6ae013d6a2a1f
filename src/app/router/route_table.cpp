/*
 * Keeps the ordered table of route patterns and turns a location text into a match. matchRoute
 * cuts off the query, tries the patterns in table order and returns the first fitting route with
 * its decoded parameters; the match then reads numbers and query values from itself and walks up
 * to its parent pages. Parents are linked by pattern text within the same table, so a parent
 * pattern must equal another entry's pattern exactly. The rail item and the settings section are
 * found apart from the table, by comparing prefixes.
 */
#include "app/router/route_table.h"

#include <QStringList>
#include <QUrl>

namespace tallyra {

namespace {

// Without a parent the route is top-level: stack() holds just this route and parentLocation()
// gives none.
RouteDef appRoute(const char* page, const char* pattern, const char* parent = "")
{
    return RouteDef{QString::fromLatin1(page), QString::fromLatin1(pattern), QString::fromLatin1(parent),
                    RouteShell::app, std::nullopt};
}

// The parent stays empty even for deep paths such as "/settings/flows/:id/runs", so
// Router::canPop() is false on settings pages.
RouteDef settingsRoute(const char* page, const char* pattern, std::optional<SettingsSection> section)
{
    return RouteDef{QString::fromLatin1(page), QString::fromLatin1(pattern), QString(), RouteShell::settings,
                    section};
}

// Order decides only between patterns with the same number of segments, since matchPattern rejects
// other lengths first. A fixed word must come before a parameter in the same place:
// "/settings/flows/new" stands before "/settings/flows/:id" for this reason.
QList<RouteDef> buildTable()
{
    QList<RouteDef> table;
    table << appRoute("ClientsListPage", "/clients")
          << appRoute("ClientDetailPage", "/clients/:id", "/clients")
          << appRoute("MasterFeePage", "/master-fee")
          << appRoute("ReportsPage", "/reports")
          << appRoute("ReportsCatalogPage", "/reports/catalog", "/reports")
          << appRoute("CollectionsPage", "/reports/collections", "/reports")
          << appRoute("AccrualsPage", "/reports/accruals", "/reports")
          << appRoute("BalancesPage", "/reports/balances", "/reports")
          << appRoute("TopDebtorsPage", "/reports/top-debtors", "/reports")
          << appRoute("ClientStatementPage", "/reports/client-statement", "/reports")
          << appRoute("MonthlySummaryPage", "/reports/monthly-summary", "/reports")
          << appRoute("AgingPage", "/reports/aging", "/reports")
          << appRoute("AuditTrailPage", "/reports/audit-trail", "/reports")
          << appRoute("ProjectionPage", "/reports/projection", "/reports")
          << appRoute("GroupReportPage", "/reports/group-report", "/reports")
          << appRoute("DocumentsHomePage", "/documents")
          << appRoute("ClientDocumentsSection", "/documents/client/:clientId", "/documents")
          << appRoute("DocumentPreviewPage", "/documents/preview", "/documents")
          << appRoute("TemplatesListPage", "/templates")
          // "new" is declared before ":id", so it is never read as a template id.
          << appRoute("TemplateEditorPage", "/templates/new", "/templates")
          << appRoute("TemplateEditorPage", "/templates/:id", "/templates");
    // The settings routes are siblings: none shows above another.
    table << settingsRoute("SettingsPage", "/settings", std::nullopt)
          << settingsRoute("SettingsPage", "/settings/whatsapp", SettingsSection::whatsapp)
          << settingsRoute("SettingsPage", "/settings/apariencia", SettingsSection::apariencia)
          << settingsRoute("SettingsPage", "/settings/general", SettingsSection::general)
          << settingsRoute("SettingsPage", "/settings/backup", SettingsSection::backup)
          << settingsRoute("SettingsPage", "/settings/categorias", SettingsSection::categorias)
          << settingsRoute("SettingsPage", "/settings/audit", SettingsSection::audit)
          << settingsRoute("SettingsPage", "/settings/credenciales", SettingsSection::credenciales)
          << settingsRoute("SettingsPage", "/settings/terminos", SettingsSection::terminos)
          << settingsRoute("ArcaSettingsPage", "/settings/arca", SettingsSection::arca)
          << settingsRoute("SettingsPage", "/settings/flows", SettingsSection::flujos)
          << settingsRoute("FlowEditPage", "/settings/flows/new", std::nullopt)
          << settingsRoute("FlowEditPage", "/settings/flows/:id", std::nullopt)
          << settingsRoute("FlowRunsListPage", "/settings/flows/:id/runs", std::nullopt)
          << settingsRoute("FlowRunDetailPage", "/settings/flows/:id/runs/:runId", std::nullopt)
          << settingsRoute("SettingsPage", "/settings/soporte", SettingsSection::support);
    return table;
}

QStringList segmentsOf(const QString& path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    // A leading slash gives an empty first segment; one trailing slash is tolerated.
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    // The size check keeps a lone empty segment: "/" splits into two empty parts, loses the first
    // and stays as one empty segment, which equals no one-word pattern. "/reports/aging/" becomes
    // "reports", "aging".
    if (segments.size() > 1 && segments.last().isEmpty())
        segments.removeLast();
    return segments;
}

// Gives none when the path does not fit and an empty hash when it fits a pattern without
// parameters, so callers must test the optional, not the hash.
std::optional<QHash<QString, QString>> matchPattern(const QString& pattern, const QString& path)
{
    // Without this check "clients" would split into the same segments as "/clients" and match it.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList wanted = segmentsOf(pattern);
    const QStringList given = segmentsOf(path);
    if (wanted.size() != given.size())
        return std::nullopt;
    QHash<QString, QString> params;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted[i].startsWith(QLatin1Char(':'))) {
            // "/clients//" loses one trailing slash and still has an empty second segment; it must
            // not open a client with an empty id.
            if (given[i].isEmpty())
                return std::nullopt;
            // Decoding comes after the split, so an encoded slash stays inside its parameter:
            // "/clients/a%2Fb" gives id "a/b". Fixed segments are compared undecoded and
            // case-sensitively.
            params.insert(wanted[i].mid(1), QUrl::fromPercentEncoding(given[i].toUtf8()));
        } else if (wanted[i] != given[i]) {
            return std::nullopt;
        }
    }
    return params;
}

// Compares the pattern texts themselves and fills in no parameters. The pointer leads into the
// static table, so it stays valid after the call.
const RouteDef* routeByPattern(const QString& pattern)
{
    for (const RouteDef& route : routeTable()) {
        if (route.pattern == pattern)
            return &route;
    }
    return nullptr;
}

} // namespace

const QList<RouteDef>& routeTable()
{
    // Built on the first call and not changed afterwards. RouteMatch keeps pointers to the
    // entries, so the list must not grow or be rebuilt while the application runs.
    static const QList<RouteDef> table = buildTable();
    return table;
}

Location Location::parse(const QString& text)
{
    Location location;
    location.text = text;
    // Only the first "?" divides: "/clients/7?tab=a" gives path "/clients/7" and query "tab=a",
    // and a later "?" belongs to the query. The path is still percent-encoded here.
    const qsizetype mark = text.indexOf(QLatin1Char('?'));
    location.path = mark < 0 ? text : text.left(mark);
    if (mark >= 0)
        location.query = QUrlQuery(text.mid(mark + 1));
    return location;
}

std::optional<QString> RouteMatch::queryValue(const QString& name) const
{
    // queryItemValue returns an empty text for a missing name, so presence is asked first: "?tab="
    // gives an empty value, while a location without "tab" gives none.
    if (!location.query.hasQueryItem(name))
        return std::nullopt;
    return location.query.queryItemValue(name, QUrl::FullyDecoded);
}

// The pattern accepts any non-empty text as a parameter, so "/clients/abc" does match its route
// and only this read gives none. Callers have to handle that case.
std::optional<qint64> RouteMatch::decimalParam(const QString& name) const
{
    const auto it = params.constFind(name);
    if (it == params.constEnd())
        return std::nullopt;
    return parseDecimal(*it);
}

QList<const RouteDef*> RouteMatch::stack() const
{
    QList<const RouteDef*> chain;
    // Climbs from the matched route and prepends, so the outermost page comes first: "/clients/7"
    // gives "/clients", then "/clients/:id". A parent pattern that is not in the table ends the
    // climb, and a chain of parents must not lead back to itself or the loop would not end.
    for (const RouteDef* at = route; at; at = at->parentPattern.isEmpty() ? nullptr : routeByPattern(at->parentPattern))
        chain.prepend(at);
    return chain;
}

std::optional<QString> RouteMatch::parentLocation() const
{
    if (!route || route->parentPattern.isEmpty())
        return std::nullopt;
    QStringList segments = segmentsOf(route->parentPattern);
    for (QString& segment : segments) {
        // A parent's parameter takes its value from this match by name, so parent and child must
        // use the same parameter name. The query is not carried over: "/clients/7?tab=a" leads
        // back to "/clients".
        if (segment.startsWith(QLatin1Char(':')))
            segment = params.value(segment.mid(1));
    }
    return QStringLiteral("/") + segments.join(QLatin1Char('/'));
}

std::optional<RouteMatch> matchRoute(const QString& text)
{
    Location location = Location::parse(text);
    for (const RouteDef& route : routeTable()) {
        // The location is moved out inside the loop, which is sound only because the function
        // returns in the same statement.
        if (auto params = matchPattern(route.pattern, location.path))
            return RouteMatch{&route, std::move(location), std::move(*params)};
    }
    return std::nullopt;
}

std::optional<QString> railSelectionFor(const QString& location)
{
    // No prefix here begins another, so their order has no effect. The id can differ from the
    // path: "/master-fee" selects "services".
    static const std::pair<const char*, const char*> prefixes[] = {
        {"/settings", "settings"}, {"/templates", "templates"}, {"/reports", "reports"},
        {"/master-fee", "services"}, {"/documents", "documents"}, {"/clients", "clients"},
    };
    for (const auto& [prefix, id] : prefixes) {
        if (location.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(id);
    }
    return std::nullopt;
}

SettingsSection settingsSectionFromPath(const QString& path)
{
    // Deeper paths keep their section: "/settings/flows/3/runs" gives flujos, although that
    // route's own table entry names no section.
    static const std::pair<const char*, SettingsSection> prefixes[] = {
        {"/settings/whatsapp", SettingsSection::whatsapp},
        {"/settings/apariencia", SettingsSection::apariencia},
        {"/settings/general", SettingsSection::general},
        {"/settings/backup", SettingsSection::backup},
        {"/settings/categorias", SettingsSection::categorias},
        {"/settings/audit", SettingsSection::audit},
        {"/settings/terminos", SettingsSection::terminos},
        {"/settings/credenciales", SettingsSection::credenciales},
        {"/settings/flows", SettingsSection::flujos},
        {"/settings/arca", SettingsSection::arca},
        {"/settings/soporte", SettingsSection::support},
    };
    for (const auto& [prefix, section] : prefixes) {
        if (path.startsWith(QLatin1String(prefix)))
            return section;
    }
    return SettingsSection::studio;
}

std::optional<qint64> parseDecimal(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong skips surrounding white space, so comparing with the trimmed text is what rejects
    // " 7". Empty text and values beyond 64 bits already fail through ok; "-5" gives -5.
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return value;
}

} // namespace tallyra
