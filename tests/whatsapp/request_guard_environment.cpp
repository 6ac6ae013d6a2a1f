#include "support/request_guard.h"

// Every test of this executable runs under the rule.
[[maybe_unused]] static ::testing::Environment* const whatsAppRequestGuard =
    ::testing::AddGlobalTestEnvironment(new tallyra::test::RequestOutsideTransactions);
