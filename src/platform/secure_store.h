#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tallyra {

// Secrets kept by the operating system's secure store, one text per key.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // None when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that holds nothing is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace tallyra
