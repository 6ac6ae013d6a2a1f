#pragma once

#include "categories/domain/enable_subcategorias_preference.h"
#include "settings/application/feature_switch_notifier.h"

#include <memory>

namespace tallyra {

// The app-wide subcategorías switch: on while nothing is stored or loaded yet.
class EnableSubcategoriasNotifier : public FeatureSwitchNotifier {
public:
    explicit EnableSubcategoriasNotifier(std::shared_ptr<EnableSubcategoriasPreference> preference,
                                         QObject* parent = nullptr);
};

} // namespace tallyra
