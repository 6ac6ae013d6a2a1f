#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The fields of a subcategoría, passed by name.
struct SubcategoriaFields {
    qint64 id = 0;
    qint64 categoriaId = 0;
    QString nombre{};
    std::optional<QString> codigoAfip{};
    std::optional<double> alicuotaIva{};
    std::optional<double> topeFacturacion{};
    std::optional<QString> descripcion{};
    bool activa = true;
    qint64 orden = 0;
    QDateTime createdAt{};
    QDateTime updatedAt{};
};

// An optional subdivision of one categoría (the monotributo bands "A" to "K"). An immutable
// value, validated on construction (SubcategoriaValidationException).
class Subcategoria {
public:
    explicit Subcategoria(SubcategoriaFields fields);

    qint64 id() const { return m_fields.id; }
    // The parent categoría; at least 1.
    qint64 categoriaId() const { return m_fields.categoriaId; }
    // Never blank; unique within its categoría (the table's unique key).
    const QString& nombre() const { return m_fields.nombre; }
    const std::optional<QString>& codigoAfip() const { return m_fields.codigoAfip; }
    // Own VAT rate in percent; absent: the parent's default applies. Never below 0.
    const std::optional<double>& alicuotaIva() const { return m_fields.alicuotaIva; }
    // Billing cap in pesos (a plain number, not cents); above 0 when present.
    const std::optional<double>& topeFacturacion() const { return m_fields.topeFacturacion; }
    const std::optional<QString>& descripcion() const { return m_fields.descripcion; }
    bool activa() const { return m_fields.activa; }
    qint64 orden() const { return m_fields.orden; }
    const QDateTime& createdAt() const { return m_fields.createdAt; }
    const QDateTime& updatedAt() const { return m_fields.updatedAt; }

    const SubcategoriaFields& fields() const { return m_fields; }
    Subcategoria copyWith(qint64 id) const;

    bool operator==(const Subcategoria& other) const;

    // "Subcategoria(id=3, cat=1, nombre=C, activa=true)"
    QString toString() const;

private:
    SubcategoriaFields m_fields;
};

} // namespace tallyra
