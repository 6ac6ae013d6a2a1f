#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The fields of a categoría, passed by name: Categoria({.nombre = u"Monotributista"_s, .orden = 0}).
struct CategoriaFields {
    qint64 id = 0;
    QString nombre{};
    std::optional<QString> descripcion{};
    std::optional<QString> codigoAfip{};
    std::optional<double> alicuotaIvaDefault{};
    bool activa = true;
    qint64 orden = 0;
    bool esBase = false;
    QDateTime createdAt{};
    QDateTime updatedAt{};
};

// The fiscal category of a client. An immutable value, validated on construction
// (CategoriaValidationException); a categoría that breaks a rule is never built.
class Categoria {
public:
    explicit Categoria(CategoriaFields fields);

    // Row id; 0 while the categoría is not stored.
    qint64 id() const { return m_fields.id; }
    // Never blank; kept with its surrounding blanks.
    const QString& nombre() const { return m_fields.nombre; }
    const std::optional<QString>& descripcion() const { return m_fields.descripcion; }
    const std::optional<QString>& codigoAfip() const { return m_fields.codigoAfip; }
    // Default VAT rate in percent (21.0 is 21 %); never below 0.
    const std::optional<double>& alicuotaIvaDefault() const { return m_fields.alicuotaIvaDefault; }
    bool activa() const { return m_fields.activa; }
    qint64 orden() const { return m_fields.orden; }
    // Created with the database: can be deactivated, never deleted.
    bool esBase() const { return m_fields.esBase; }
    const QDateTime& createdAt() const { return m_fields.createdAt; }
    const QDateTime& updatedAt() const { return m_fields.updatedAt; }

    const CategoriaFields& fields() const { return m_fields; }
    // A copy with another id, validated again.
    Categoria copyWith(qint64 id) const;

    bool operator==(const Categoria& other) const;

    // "Categoria(id=1, nombre=Monotributista, activa=true, esBase=true)"
    QString toString() const;

private:
    CategoriaFields m_fields;
};

} // namespace tallyra
