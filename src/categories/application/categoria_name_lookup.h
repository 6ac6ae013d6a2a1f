#pragma once

#include "categories/domain/categoria_repository.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

// Given a categoría id, its nombre; nothing on any failure (a missing row included). The
// subcategoría audit decorator describes its events with it and never fails because of it.
using CategoriaNameLookup = std::function<QCoro::Task<std::optional<QString>>(qint64 categoriaId)>;

CategoriaNameLookup makeCategoriaNameLookup(std::shared_ptr<CategoriaReader> categorias, db::Executor& database);

} // namespace tallyra
