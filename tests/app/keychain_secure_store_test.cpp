#include "platform/keychain_secure_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QUuid>

using namespace tallyra;

namespace {

// Whatever the machine offers (a keyring or none at all), a secret never lands in the
// plaintext settings file QtKeychain would otherwise fall back to.
TEST(KeychainSecureStoreTest, NeverFallsBackToPlaintextAndRoundTripsWhenAKeyringExists)
{
    const QString service = QStringLiteral("tallyra-test-") + QUuid::createUuid().toString(QUuid::Id128);
    KeychainSecureStore store(service);
    const QString key = QStringLiteral("account.bearer_token");
    const QString secret = QStringLiteral("secreto-") + QUuid::createUuid().toString(QUuid::Id128);

    bool stored = false;
    try {
        test::runTask(store.write(key, secret));
        stored = true;
    } catch (const SecureStoreException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(key)) << error.what();
    }

    QSettings fallback(service);
    EXPECT_TRUE(fallback.allKeys().isEmpty()) << fallback.fileName().toStdString();
    EXPECT_FALSE(QFile::exists(fallback.fileName()));

    if (stored) {
        EXPECT_EQ(test::runTask(store.read(key)), std::optional<QString>(secret));
        test::runTask(store.remove(key));
        EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
        // Removing what is not there is not an error.
        test::runTask(store.remove(key));
    } else {
        EXPECT_THROW(test::runTask(store.read(key)), SecureStoreException);
    }
}

} // namespace
