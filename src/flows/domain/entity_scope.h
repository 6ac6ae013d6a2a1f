#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace tallyra {

// What one stored result is about, read from its scope text.
struct GlobalScope {
    bool operator==(const GlobalScope&) const = default;
};
struct ClientScope {
    qint64 clientId = 0;
    bool operator==(const ClientScope&) const = default;
};
struct ClientAssignmentScope {
    qint64 clientId = 0;
    qint64 assignmentId = 0;
    bool operator==(const ClientAssignmentScope&) const = default;
};
struct UnknownScope {
    QString text;
    bool operator==(const UnknownScope&) const = default;
};
using EntityScope = std::variant<GlobalScope, ClientScope, ClientAssignmentScope, UnknownScope>;

// No text and "global" are global; "client:<id>" and "client:<id>:assignment:<id>" name a client
// and an assignment of it; anything else is kept as it was.
EntityScope parseEntityScope(const std::optional<QString>& text);

} // namespace tallyra
