#pragma once

#include "core/error.h"

namespace tallyra {

// Failures of the categorías feature. Their text forms are shown to the user after "Error: ".

// Refusal of the Categoria constructor: "CategoriaValidationException: <message>".
TALLYRA_DECLARE_ERROR(CategoriaValidationException, Error)
// Refusal of the Subcategoria constructor: "SubcategoriaValidationException: <message>".
TALLYRA_DECLARE_ERROR(SubcategoriaValidationException, Error)

// "DuplicateCategoriaException: nombre "<nombre>" already exists"
class DuplicateCategoriaException : public Error {
public:
    explicit DuplicateCategoriaException(QString nombre);
    const QString& nombre() const { return m_nombre; }
    QString typeName() const override { return QStringLiteral("DuplicateCategoriaException"); }

private:
    QString m_nombre;
};

// "CategoriaNotFoundException: id <id> not found"
class CategoriaNotFoundException : public Error {
public:
    explicit CategoriaNotFoundException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("CategoriaNotFoundException"); }

private:
    qint64 m_id;
};

// "SubcategoriaNotFoundException: id <id> not found"
class SubcategoriaNotFoundException : public Error {
public:
    explicit SubcategoriaNotFoundException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("SubcategoriaNotFoundException"); }

private:
    qint64 m_id;
};

// "BaseCategoriaNotDeletableException: categoria id <id> is base (esBase=true)"
class BaseCategoriaNotDeletableException : public Error {
public:
    explicit BaseCategoriaNotDeletableException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("BaseCategoriaNotDeletableException"); }

private:
    qint64 m_id;
};

// "SubcategoriaCategoriaMismatchException: subcategoria <id> belongs to categoria <actual>, expected <expected>"
class SubcategoriaCategoriaMismatchException : public Error {
public:
    SubcategoriaCategoriaMismatchException(qint64 subcategoriaId, qint64 expectedCategoriaId,
                                           qint64 actualCategoriaId);
    qint64 subcategoriaId() const { return m_subcategoriaId; }
    qint64 expectedCategoriaId() const { return m_expectedCategoriaId; }
    qint64 actualCategoriaId() const { return m_actualCategoriaId; }
    QString typeName() const override { return QStringLiteral("SubcategoriaCategoriaMismatchException"); }

private:
    qint64 m_subcategoriaId;
    qint64 m_expectedCategoriaId;
    qint64 m_actualCategoriaId;
};

// What still refers to a categoría or subcategoría that someone wants to delete.
struct CategoriaUsage {
    qint64 clients = 0;
    qint64 subcategorias = 0;
    qint64 priceRows = 0;
    qint64 ledgerEntries = 0;

    bool isEmpty() const { return clients == 0 && subcategorias == 0 && priceRows == 0 && ledgerEntries == 0; }
};

// Deleting a categoría still in use would drop its clients from every report by categoría:
// refused. "CategoriaInUseException: No se puede eliminar la categoría porque está en uso (…)…"
class CategoriaInUseException : public Error {
public:
    CategoriaInUseException(qint64 id, CategoriaUsage usage);
    qint64 id() const { return m_id; }
    const CategoriaUsage& usage() const { return m_usage; }
    QString typeName() const override { return QStringLiteral("CategoriaInUseException"); }

private:
    qint64 m_id;
    CategoriaUsage m_usage;
};

// The same refusal for a subcategoría still named by clients, price rows or ledger entries.
class SubcategoriaInUseException : public Error {
public:
    SubcategoriaInUseException(qint64 id, CategoriaUsage usage);
    qint64 id() const { return m_id; }
    const CategoriaUsage& usage() const { return m_usage; }
    QString typeName() const override { return QStringLiteral("SubcategoriaInUseException"); }

private:
    qint64 m_id;
    CategoriaUsage m_usage;
};

} // namespace tallyra
