/*
 * Connects the general feature switch to the stored subcategorías preference. Both lambdas copy
 * the shared pointer, so the preference lives as long as either callback.
 */
#include "categories/application/enable_subcategorias_notifier.h"

namespace tallyra {

EnableSubcategoriasNotifier::EnableSubcategoriasNotifier(std::shared_ptr<EnableSubcategoriasPreference> preference,
                                                         QObject* parent)
    : FeatureSwitchNotifier([preference] { return preference->getEnableSubcategorias(); },
                            [preference](bool value) { return preference->setEnableSubcategorias(value); },
                            true, parent)
{
}

} // namespace tallyra
