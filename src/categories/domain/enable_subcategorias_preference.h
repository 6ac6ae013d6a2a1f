#pragma once

#include <QCoro/QCoroTask>

namespace tallyra {

// The application preference behind the subcategorías switch. The composition root adapts
// the application preferences store to it.
class EnableSubcategoriasPreference {
public:
    virtual ~EnableSubcategoriasPreference() = default;

    // The stored switch; true when the preferences row does not exist yet.
    virtual QCoro::Task<bool> getEnableSubcategorias() = 0;
    virtual QCoro::Task<void> setEnableSubcategorias(bool value) = 0;
};

} // namespace tallyra
