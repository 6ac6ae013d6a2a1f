#pragma once

#include "client/domain/client.h"
#include "client/domain/client_tipo.h"
#include "shared/domain/client_status.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tallyra {

// Which assignments of the filtered service count. Never stored as a code; its JSON form is the
// value's name.
enum class ServiceFilterMode {
    todos,     // with or without an end date
    activos,   // without an end date
    inactivos, // with an end date
};

// "todos", "activos" or "inactivos".
QString nameOf(ServiceFilterMode mode);
// "Todos", "Activos" or "Inactivos": the chip a filter panel shows.
QString labelOf(ServiceFilterMode mode);
// The mode with that exact name, or nothing.
std::optional<ServiceFilterMode> serviceFilterModeByName(QStringView name);
// "ServiceFilterMode.<name>".
QString toString(ServiceFilterMode mode);

inline size_t qHash(ServiceFilterMode value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

// The one client filter: the clients list narrows its rows with it and the automation audiences
// keep one as JSON. It decides from the client's own fields and the ids of its assigned services.
// An empty set means no restriction for that facet.
class ClientsListFilter {
public:
    // The fields that copyWith may replace; an absent one is kept. `serviceIdHas` is doubly
    // optional so a caller can set it to none: {std::nullopt} clears it.
    struct Changes {
        std::optional<QSet<qint64>> categoriaIds{};
        std::optional<QSet<qint64>> subcategoriaIds{};
        std::optional<QSet<ClientTipo>> tipos{};
        std::optional<QSet<ClientStatus>> statuses{};
        std::optional<ServiceFilterMode> serviceMode{};
        std::optional<std::optional<qint64>> serviceIdHas{};
    };

    ClientsListFilter() = default;
    ClientsListFilter(QString textQuery, QSet<qint64> categoriaIds, QSet<qint64> subcategoriaIds,
                      QSet<ClientTipo> tipos, QSet<ClientStatus> statuses, std::optional<qint64> serviceIdHas,
                      ServiceFilterMode serviceMode);

    // Every field at its default; screens start from it and compare against it.
    static const ClientsListFilter& defaults();

    const QString& textQuery() const { return m_textQuery; }
    const QSet<qint64>& categoriaIds() const { return m_categoriaIds; }
    const QSet<qint64>& subcategoriaIds() const { return m_subcategoriaIds; }
    const QSet<ClientTipo>& tipos() const { return m_tipos; }
    const QSet<ClientStatus>& statuses() const { return m_statuses; }
    std::optional<qint64> serviceIdHas() const { return m_serviceIdHas; }
    ServiceFilterMode serviceMode() const { return m_serviceMode; }

    // No text (not even blanks), no facet and no service; the mode alone does not count.
    bool isEmpty() const;

    // Whether the client passes, given the services of its assignments without an end date
    // (open) and with one (ended), whatever today's date.
    bool matches(const Client& client, const QSet<qint64>& openServiceIds,
                 const QSet<qint64>& endedServiceIds) const;

    // The text query cannot be changed here; it only arrives through the JSON form.
    ClientsListFilter copyWith(const Changes& changes) const;

    // Sets compare as sets, whatever their insertion order.
    bool operator==(const ClientsListFilter& other) const;

private:
    bool matchesText(const Client& client) const;

    QString m_textQuery;
    QSet<qint64> m_categoriaIds;
    QSet<qint64> m_subcategoriaIds;
    QSet<ClientTipo> m_tipos;
    QSet<ClientStatus> m_statuses;
    std::optional<qint64> m_serviceIdHas;
    ServiceFilterMode m_serviceMode = ServiceFilterMode::todos;
};

size_t qHash(const ClientsListFilter& filter, size_t seed = 0) noexcept;

} // namespace tallyra
