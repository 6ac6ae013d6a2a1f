/*
 * Decides whether a client passes a filter made of a text query, four sets and one assigned
 * service. The checks run one after another and the first that fails rejects the client, so facets
 * combine with AND while the values inside one set are alternatives. Changes go through copyWith,
 * which leaves the original untouched. Equality and qHash cover the same seven fields, so a field
 * added to one has to be added to the other. The mode functions keep the displayed label apart
 * from the name used for lookup.
 */
#include "client/domain/clients_list_filter.h"

#include "shared/domain/spanish_text.h"

#include "shared/domain/cuit.h"
#include "shared/domain/phone_number.h"

namespace tallyra {

QString labelOf(ServiceFilterMode mode)
{
    switch (mode) {
    case ServiceFilterMode::todos:
        return QStringLiteral("Todos");
    case ServiceFilterMode::activos:
        return QStringLiteral("Activos");
    // Leaves the switch so that the return after it also covers a value outside the enum.
    case ServiceFilterMode::inactivos:
        break;
    }
    return QStringLiteral("Inactivos");
}

QString nameOf(ServiceFilterMode mode)
{
    switch (mode) {
    case ServiceFilterMode::todos:
        return QStringLiteral("todos");
    case ServiceFilterMode::activos:
        return QStringLiteral("activos");
    case ServiceFilterMode::inactivos:
        return QStringLiteral("inactivos");
    }
    return {};
}

std::optional<ServiceFilterMode> serviceFilterModeByName(QStringView name)
{
    // Comparing with nameOf keeps the names in one place, and the match is case-sensitive:
    // "activos" is found, "Activos" is not. A new mode must join this list or its name will not be
    // recognised.
    for (const ServiceFilterMode mode :
         {ServiceFilterMode::todos, ServiceFilterMode::activos, ServiceFilterMode::inactivos}) {
        if (name == nameOf(mode))
            return mode;
    }
    return std::nullopt;
}

QString toString(ServiceFilterMode mode)
{
    return QStringLiteral("ServiceFilterMode.") + nameOf(mode);
}

ClientsListFilter::ClientsListFilter(QString textQuery, QSet<qint64> categoriaIds, QSet<qint64> subcategoriaIds,
                                     QSet<ClientTipo> tipos, QSet<ClientStatus> statuses,
                                     std::optional<qint64> serviceIdHas, ServiceFilterMode serviceMode)
    : m_textQuery(std::move(textQuery))
    , m_categoriaIds(std::move(categoriaIds))
    , m_subcategoriaIds(std::move(subcategoriaIds))
    , m_tipos(std::move(tipos))
    , m_statuses(std::move(statuses))
    , m_serviceIdHas(serviceIdHas)
    , m_serviceMode(serviceMode)
{
}

const ClientsListFilter& ClientsListFilter::defaults()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const ClientsListFilter filter;
    return filter;
}

bool ClientsListFilter::isEmpty() const
{
    // The mode is left out because matches reads it only when a service is set.
    return m_textQuery.isEmpty() && m_categoriaIds.isEmpty() && m_subcategoriaIds.isEmpty() && m_tipos.isEmpty()
        && m_statuses.isEmpty() && !m_serviceIdHas;
}

bool ClientsListFilter::matchesText(const Client& client) const
{
    // A query of blanks alone trims to an empty needle, which every name contains, so such a query
    // accepts every client.
    const QString needle = m_textQuery.trimmed().toLower();
    const QString digits = Cuit::asciiDigitsOnly(needle);
    const std::optional<PhoneNumber> queryPhone = PhoneNumber::tryParse(m_textQuery);
    const QString cuitDigits = client.cuit() ? client.cuit()->digits() : QString();
    const QString phoneDigits = client.phone() ? client.phone()->digits() : QString();

    // Accents and case do not matter: "gonzalez" finds "González".
    if (client.businessName().toLower().contains(needle) || matchesSearch(client.businessName(), needle))
        return true;
    // Without the emptiness test, a query with no digits would match every client, since any
    // string contains the empty one.
    if (!digits.isEmpty() && cuitDigits.contains(digits))
        return true;
    // Compares whole numbers after parsing, which can match a phone even when the digits as typed
    // are not a contiguous part of the client's.
    if (queryPhone && queryPhone->digits() == phoneDigits)
        return true;
    return !digits.isEmpty() && phoneDigits.contains(digits);
}

bool ClientsListFilter::matches(const Client& client, const QSet<qint64>& openServiceIds,
                                const QSet<qint64>& endedServiceIds) const
{
    if (!m_textQuery.isEmpty() && !matchesText(client))
        return false;
    if (!m_categoriaIds.isEmpty() && !m_categoriaIds.contains(client.categoriaId()))
        return false;
    // Once a subcategory is chosen, a client that has none is rejected; the presence test must
    // come before the dereference.
    if (!m_subcategoriaIds.isEmpty()
        && (!client.subcategoriaId() || !m_subcategoriaIds.contains(*client.subcategoriaId())))
        return false;
    if (!m_tipos.isEmpty() && !m_tipos.contains(client.tipo()))
        return false;
    if (!m_statuses.isEmpty() && !m_statuses.contains(client.status()))
        return false;
    // With no service chosen, the mode and both id sets have no effect.
    if (!m_serviceIdHas)
        return true;
    const qint64 serviceId = *m_serviceIdHas;
    switch (m_serviceMode) {
    case ServiceFilterMode::todos:
        return openServiceIds.contains(serviceId) || endedServiceIds.contains(serviceId);
    case ServiceFilterMode::activos:
        return openServiceIds.contains(serviceId);
    case ServiceFilterMode::inactivos:
        return endedServiceIds.contains(serviceId);
    }
    return false;
}

ClientsListFilter ClientsListFilter::copyWith(const Changes& changes) const
{
    // Starting from a full copy is what carries over the text query and each field the caller left
    // absent.
    ClientsListFilter copy = *this;
    if (changes.categoriaIds)
        copy.m_categoriaIds = *changes.categoriaIds;
    if (changes.subcategoriaIds)
        copy.m_subcategoriaIds = *changes.subcategoriaIds;
    if (changes.tipos)
        copy.m_tipos = *changes.tipos;
    if (changes.statuses)
        copy.m_statuses = *changes.statuses;
    if (changes.serviceMode)
        copy.m_serviceMode = *changes.serviceMode;
    // The outer optional says whether to replace and the inner one is the new value, so an engaged
    // outer holding an empty inner clears the service.
    if (changes.serviceIdHas)
        copy.m_serviceIdHas = *changes.serviceIdHas;
    return copy;
}

bool ClientsListFilter::operator==(const ClientsListFilter& other) const
{
    // The text is compared as stored, without trimming or folding case, so "Ana" and "ana" make
    // different filters.
    return m_textQuery == other.m_textQuery && m_categoriaIds == other.m_categoriaIds
        && m_subcategoriaIds == other.m_subcategoriaIds && m_tipos == other.m_tipos
        && m_statuses == other.m_statuses && m_serviceIdHas == other.m_serviceIdHas
        && m_serviceMode == other.m_serviceMode;
}

size_t qHash(const ClientsListFilter& filter, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, filter.textQuery());
    // Equal sets may iterate in different orders, so the range hash must not depend on order;
    // otherwise equal filters could get different hashes and be missed in a hash table.
    seed = combine(seed, qHashRangeCommutative(filter.categoriaIds().begin(), filter.categoriaIds().end()));
    seed = combine(seed, qHashRangeCommutative(filter.subcategoriaIds().begin(), filter.subcategoriaIds().end()));
    seed = combine(seed, qHashRangeCommutative(filter.tipos().begin(), filter.tipos().end()));
    seed = combine(seed, qHashRangeCommutative(filter.statuses().begin(), filter.statuses().end()));
    // A fixed value stands for no service. If some id hashes to the same number, operator== still
    // tells the filters apart.
    seed = combine(seed, filter.serviceIdHas() ? ::qHash(*filter.serviceIdHas()) : size_t(-1));
    seed = combine(seed, filter.serviceMode());
    return seed;
}

} // namespace tallyra
