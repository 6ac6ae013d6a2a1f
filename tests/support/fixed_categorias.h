#pragma once

#include "categories/application/categoria_providers.h"

#include <QCoro/QCoroTask>

namespace tallyra::test {

// Subcategorías switched on, for good.
class FixedSubcategoriasPreference final : public EnableSubcategoriasPreference {
public:
    QCoro::Task<bool> getEnableSubcategorias() override { co_return true; }
    QCoro::Task<void> setEnableSubcategorias(bool) override { co_return; }
};

// No client and no flow depends on a subcategoría.
inline QCoro::Task<QList<SubcategoriaDependentClient>> noSubcategoriaClients()
{
    co_return QList<SubcategoriaDependentClient>{};
}

inline QCoro::Task<QList<SubcategoriaDependentFlow>> noSubcategoriaFlows()
{
    co_return QList<SubcategoriaDependentFlow>{};
}

// The dependency sources of a screen test: nothing depends on a subcategoría.
inline SubcategoriaDependencySources noSubcategoriaDependents()
{
    return SubcategoriaDependencySources{noSubcategoriaClients, noSubcategoriaFlows};
}

} // namespace tallyra::test
