#pragma once

#include "platform/secure_store.h"

#include <QHash>

namespace tallyra {

// A secure store that forgets everything at the end of the process; for tests.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

} // namespace tallyra
