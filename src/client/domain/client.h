#pragma once

#include "client/domain/client_tipo.h"
#include "client/domain/whatsapp_consent.h"
#include "shared/domain/client_status.h"
#include "shared/domain/cuit.h"
#include "shared/domain/email.h"
#include "shared/domain/phone_number.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The plain fields of a client, used to build one:
//   Client(ClientFields{.businessName = ..., .categoriaId = ...}).
struct ClientFields {
    qint64 id = 0; // 0 until stored
    QString businessName{};
    std::optional<Cuit> cuit{};
    qint64 categoriaId = 0;
    std::optional<qint64> subcategoriaId{};
    ClientTipo tipo = ClientTipo::recurring;
    std::optional<PhoneNumber> phone{};
    std::optional<Email> email{};
    QString address{}; // "" when none
    ClientStatus status = ClientStatus::active;
    QString notes{}; // "" when none
    std::optional<qint64> parentId{};
    WhatsAppConsentState whatsappConsentState = WhatsAppConsentState::notAsked;
    std::optional<QDateTime> whatsappConsentDate{}; // UTC
    std::optional<WhatsAppConsentMethod> whatsappConsentMethod{};
    std::optional<QString> ownerUserId{};

    // The column texts as last read from storage. A stored CUIT, phone or e-mail that no
    // longer parses reads as none; keeping its text lets an update of other fields write it
    // back instead of erasing it. Not part of equality.
    std::optional<QString> storedCuitText{};
    std::optional<QString> storedPhoneText{};
    std::optional<QString> storedEmailText{};
};

// One client of the studio; an immutable value compared over its sixteen fields.
class Client {
public:
    Client() = default;
    explicit Client(ClientFields fields);

    qint64 id() const { return m_fields.id; }
    const QString& businessName() const { return m_fields.businessName; }
    const std::optional<Cuit>& cuit() const { return m_fields.cuit; }
    qint64 categoriaId() const { return m_fields.categoriaId; }
    std::optional<qint64> subcategoriaId() const { return m_fields.subcategoriaId; }
    ClientTipo tipo() const { return m_fields.tipo; }
    const std::optional<PhoneNumber>& phone() const { return m_fields.phone; }
    const std::optional<Email>& email() const { return m_fields.email; }
    const QString& address() const { return m_fields.address; }
    ClientStatus status() const { return m_fields.status; }
    const QString& notes() const { return m_fields.notes; }
    std::optional<qint64> parentId() const { return m_fields.parentId; }
    WhatsAppConsentState whatsappConsentState() const { return m_fields.whatsappConsentState; }
    const std::optional<QDateTime>& whatsappConsentDate() const { return m_fields.whatsappConsentDate; }
    std::optional<WhatsAppConsentMethod> whatsappConsentMethod() const { return m_fields.whatsappConsentMethod; }
    const std::optional<QString>& ownerUserId() const { return m_fields.ownerUserId; }

    const std::optional<QString>& storedCuitText() const { return m_fields.storedCuitText; }
    const std::optional<QString>& storedPhoneText() const { return m_fields.storedPhoneText; }
    const std::optional<QString>& storedEmailText() const { return m_fields.storedEmailText; }

    const ClientFields& fields() const { return m_fields; }

    // Each argument given replaces its field; none keeps the current value, so this never
    // clears the subcategoría (use withCategoria for that).
    Client copyWith(std::optional<qint64> categoriaId = std::nullopt, std::optional<qint64> subcategoriaId = std::nullopt,
                    std::optional<ClientTipo> tipo = std::nullopt) const;
    // A categoría change: sets both, clearing the subcategoría when none is given.
    Client withCategoria(qint64 categoriaId, std::optional<qint64> subcategoriaId) const;

    // "Client(id=…, name=…, cuit=…, tipo=…, status=…, parentId=…, consent=…)".
    QString toString() const;

    bool operator==(const Client& other) const;

private:
    ClientFields m_fields;
};

size_t qHash(const Client& client, size_t seed = 0) noexcept;

} // namespace tallyra

// Moved as bytes when a list of clients grows (its fields are Qt strings and instants, and
// optionals of them).
Q_DECLARE_TYPEINFO(tallyra::Client, Q_RELOCATABLE_TYPE);
