#pragma once

#include "client/domain/client.h"
#include "shared/domain/money.h"

#include <QString>

#include <optional>

namespace tallyra {

// One row of the clients list as the list exports take it.
struct ClientListRow {
    Client client;
    Money balance{0}; // the client's current-account balance
    bool balanceUnreadable = false; // its entries cannot be summed; `balance` means nothing then
    QString categoriaName;
    std::optional<QString> subcategoriaName;
};

} // namespace tallyra
