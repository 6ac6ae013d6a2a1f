/*
 * Implements the client value: changes are made by copying the fields, altering the copy and
 * building a new Client from it, so the source object stays as it was. Equality and hash cover the
 * same sixteen fields, and a field added to one must be added to the other.
 */
#include "client/domain/client.h"

namespace tallyra {

namespace {

// Mixes in -1 for a missing value, so an absent optional still takes its place in the sequence of
// hashed fields.
template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    QtPrivate::QHashCombine combine;
    return value ? combine(seed, *value) : combine(seed, -1);
}

} // namespace

Client::Client(ClientFields fields) : m_fields(std::move(fields)) {}

Client Client::copyWith(std::optional<qint64> categoriaId, std::optional<qint64> subcategoriaId,
                        std::optional<ClientTipo> tipo) const
{
    // The whole field set is copied, including the stored CUIT, phone and e-mail texts, so a later
    // update of the copy still has them.
    ClientFields fields = m_fields;
    if (categoriaId)
        fields.categoriaId = *categoriaId;
    // With categoría 3 and subcategoría 7, copyWith(5) gives 5 and 7, while withCategoria(5, none)
    // gives 5 and no subcategoría.
    if (subcategoriaId)
        fields.subcategoriaId = subcategoriaId;
    if (tipo)
        fields.tipo = *tipo;
    return Client(std::move(fields));
}

Client Client::withCategoria(qint64 categoriaId, std::optional<qint64> subcategoriaId) const
{
    ClientFields fields = m_fields;
    fields.categoriaId = categoriaId;
    // Assigned without a check, so none overwrites the old subcategoría instead of leaving one
    // chosen under the former categoría.
    fields.subcategoriaId = subcategoriaId;
    return Client(std::move(fields));
}

QString Client::toString() const
{
    // A missing CUIT or parent prints as the word null, which keeps every label followed by a
    // value.
    const QString cuitText = m_fields.cuit ? m_fields.cuit->toString() : QStringLiteral("null");
    const QString parentText = m_fields.parentId ? QString::number(*m_fields.parentId) : QStringLiteral("null");
    return QStringLiteral("Client(id=") + QString::number(m_fields.id) + QStringLiteral(", name=")
        + m_fields.businessName + QStringLiteral(", cuit=") + cuitText + QStringLiteral(", tipo=")
        + codeOf(m_fields.tipo) + QStringLiteral(", status=") + codeOf(m_fields.status)
        + QStringLiteral(", parentId=") + parentText + QStringLiteral(", consent=")
        + codeOf(m_fields.whatsappConsentState) + QStringLiteral(")");
}

bool Client::operator==(const Client& other) const
{
    const ClientFields& a = m_fields;
    const ClientFields& b = other.m_fields;
    // Clients differing only in their stored column texts compare equal, so this cannot tell
    // whether those texts changed.
    return a.id == b.id && a.businessName == b.businessName && a.cuit == b.cuit && a.categoriaId == b.categoriaId
        && a.subcategoriaId == b.subcategoriaId && a.tipo == b.tipo && a.phone == b.phone && a.email == b.email
        && a.address == b.address && a.status == b.status && a.notes == b.notes && a.parentId == b.parentId
        && a.whatsappConsentState == b.whatsappConsentState && a.whatsappConsentDate == b.whatsappConsentDate
        && a.whatsappConsentMethod == b.whatsappConsentMethod && a.ownerUserId == b.ownerUserId;
}

size_t qHash(const Client& client, size_t seed) noexcept
{
    // The stored texts are left out here too; hashing them would give equal clients different
    // hashes and break lookups in a QSet or QHash.
    const ClientFields& f = client.fields();
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.id);
    seed = combine(seed, f.businessName);
    seed = hashOptional(f.cuit, seed);
    seed = combine(seed, f.categoriaId);
    seed = hashOptional(f.subcategoriaId, seed);
    seed = combine(seed, f.tipo);
    seed = hashOptional(f.phone, seed);
    seed = hashOptional(f.email, seed);
    seed = combine(seed, f.address);
    seed = combine(seed, f.status);
    seed = combine(seed, f.notes);
    seed = hashOptional(f.parentId, seed);
    seed = combine(seed, f.whatsappConsentState);
    seed = hashOptional(f.whatsappConsentDate, seed);
    seed = hashOptional(f.whatsappConsentMethod, seed);
    seed = hashOptional(f.ownerUserId, seed);
    return seed;
}

} // namespace tallyra
