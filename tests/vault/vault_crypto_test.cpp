/*
 * Exercises the vault's Argon2id derivation, AES-256-GCM sealing and sub-key derivation. The
 * static functions that take every input explicitly are compared with published vectors, and
 * deriveKey, encryptField and decryptField are tied back to them or checked by round trip. Other
 * tests fix what must be refused, by error text or by type: bad salts, parameters outside their
 * bounds, altered ciphertext and keys of the wrong length. deriveKey returns a task, so its result
 * comes through runTask and its error through failureOf, while the sealing calls return directly.
 * The last test measures the event loop during a derivation.
 */
#include "vault_test_support.h"

#include "vault/domain/kdf_parameters.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::runTask;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

SecretKeyPtr keyOf(const QByteArray& bytes)
{
    // Adopts a local copy, so callers can pass a temporary or an array they go on using.
    QByteArray copy = bytes;
    return SecretKey::adopt(copy);
}

QByteArray patternSalt(char byte, int length = 32)
{
    return QByteArray(length, byte);
}

} // namespace

TEST(VaultCryptoTest, Argon2idMatchesTheRfc9106Vector)
{
    // RFC 9106, section 5.3: Argon2id, version 0x13, with secret and associated data.
    const QByteArray tag = CryptographyImpl::argon2id(QByteArray(32, '\x01'), QByteArray(16, '\x02'),
                                                      QByteArray(8, '\x03'), QByteArray(12, '\x04'), 3, 32, 4, 32);
    // toHex() writes lowercase digits, so expected values in this file must be lowercase too.
    EXPECT_EQ(tag.toHex(), QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST(VaultCryptoTest, DeriveKeyIsArgon2idOfTheUtf8PasswordWithoutSecretOrData)
{
    CryptographyImpl crypto;
    // The reference implementation's own Argon2id vector: "password", "somesalt", t=2, 64 MiB, p=1.
    const SecretKeyPtr key =
        runTask(crypto.deriveKey(SecretText::fromString(u"password"), QByteArray("somesaltsomesalt"), 2, 1024, 1));
    // The empty secret and data are the point here: equality shows that deriveKey mixes in nothing
    // besides the password, the salt and the three costs.
    const QByteArray expected = CryptographyImpl::argon2id(QByteArray("password"), QByteArray("somesaltsomesalt"), {},
                                                           {}, 2, 1024, 1, 32);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(key->data()), 32), expected);
    // Goes straight to argon2id because this salt has 8 bytes and deriveKey insists on at least
    // 16. The memory cost is in KiB, so 65536 is 64 MiB.
    EXPECT_EQ(CryptographyImpl::argon2id("password", "somesalt", {}, {}, 2, 65536, 1, 32).toHex(),
              QByteArray("09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"));
}

TEST(VaultCryptoTest, DerivationDependsOnEveryInput)
{
    CryptographyImpl crypto;
    const QByteArray salt = patternSalt('\x5a');
    // Copies the 32 bytes out, since the key is released when the lambda returns.
    auto derive = [&](const QString& password, const QByteArray& s, int t, int m, int p) {
        const SecretKeyPtr key = runTask(crypto.deriveKey(SecretText::fromString(password), s, t, m, p));
        return QByteArray(reinterpret_cast<const char*>(key->data()), 32);
    };
    // Each comparison below changes one input from this base; the first changes none and shows
    // that the result is repeatable.
    const QByteArray base = derive(QStringLiteral("contraseña"), salt, 1, 64, 1);
    EXPECT_EQ(derive(QStringLiteral("contraseña"), salt, 1, 64, 1), base);
    // Differs only in ñ against n, so a conversion that dropped accents or replaced them with
    // plain letters would be caught.
    EXPECT_NE(derive(QStringLiteral("contrasena"), salt, 1, 64, 1), base);
    EXPECT_NE(derive(QStringLiteral("contraseña"), patternSalt('\x5b'), 1, 64, 1), base);
    EXPECT_NE(derive(QStringLiteral("contraseña"), salt, 2, 64, 1), base);
    EXPECT_NE(derive(QStringLiteral("contraseña"), salt, 1, 128, 1), base);
    // Two lanes need at least 16 KiB, so 64 KiB stays valid and only the lane count differs.
    EXPECT_NE(derive(QStringLiteral("contraseña"), salt, 1, 64, 2), base);
}

TEST(VaultCryptoTest, DeriveKeyRefusesShortAndZeroSalts)
{
    CryptographyImpl crypto;
    EXPECT_EQ(failureOf(crypto.deriveKey(SecretText::fromString(u"x"), QByteArray(15, '\x01'), 1, 64, 1)),
              QStringLiteral("ArgumentError: deriveKey salt must be at least 16 bytes (got 15)"));
    // Sixteen bytes pass the length check, so this input reaches the check for zeros. The call
    // after it keeps the same length with nonzero bytes and must succeed, which fixes 16 as the
    // inclusive minimum.
    EXPECT_EQ(failureOf(crypto.deriveKey(SecretText::fromString(u"x"), QByteArray(16, '\0'), 1, 64, 1)),
              QStringLiteral("ArgumentError: deriveKey salt cannot be all zeros — likely a caller bug"));
    EXPECT_NE(runTask(crypto.deriveKey(SecretText::fromString(u"x"), QByteArray(16, '\x01'), 1, 64, 1)), nullptr);
}

TEST(VaultCryptoTest, ParametersOutOfBoundsAreRefusedBeforeDeriving)
{
    // Memory has a lower bound that grows with parallelism, 8 KiB per lane: 7 fails for one lane,
    // and 31 fails for four because they need 32. The row with 640 KiB has ample memory for 17
    // lanes, so it is refused for the lane count alone. 17 iterations and 262145 KiB are each one
    // past the largest accepted value.
    struct Case {
        int iterations;
        int memoryKiB;
        int parallelism;
    };
    // A stored row can carry anything: none of these may take memory or time.
    const Case cases[] = {{0, 64, 1},        {17, 64, 1},      {1, 7, 1},   {1, 31, 4}, {1, 262145, 1},
                          {1, 2097152, 4},   {1, 64, 0},       {1, 640, 17}, {-1, 64, 1}, {1, -1, 1},
                          {1000000, 64, 1}};
    CryptographyImpl crypto;
    for (const Case& c : cases) {
        QElapsedTimer elapsed;
        elapsed.start();
        const QString failure = failureOf(crypto.deriveKey(SecretText::fromString(u"x"), patternSalt('\x01'),
                                                           c.iterations, c.memoryKiB, c.parallelism));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("VaultKdfParametersError: ")))
            << c.iterations << " " << c.memoryKiB << " " << c.parallelism << ": " << failure.toStdString();
        // A coarse limit in milliseconds that matters for the huge costs, where deriving before
        // checking would be slow. For the small cases the error prefix is what proves the refusal.
        EXPECT_LT(elapsed.elapsed(), 10000);
    }
    EXPECT_NO_THROW(checkKdfParameters(KdfParameters::vault()));
    EXPECT_NO_THROW(checkKdfParameters(KdfParameters{3, 65536, 4}));
    // The upper bounds are inclusive, so all three at their maximum together must pass.
    EXPECT_NO_THROW(checkKdfParameters(KdfParameters{16, 262144, 16}));
}

TEST(VaultCryptoTest, SealingMatchesTheNistGcmVectors)
{
    struct Vector {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* sealed; // ciphertext then tag
    };
    // AES-256 cases of the published GCM test vectors (13, 14 and 15; no associated data).
    const Vector vectors[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0"
         "de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393b"
         "a7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    CryptographyImpl crypto;
    for (const Vector& v : vectors) {
        const SecretKeyPtr key = keyOf(hex(v.key));
        // A published vector fixes the nonce, which encryptField does not let the caller choose,
        // hence sealWithNonce. Decryption takes the same joined ciphertext and tag, so both
        // directions are held to one layout.
        EXPECT_EQ(CryptographyImpl::sealWithNonce(*key, hex(v.nonce), hex(v.plaintext)).toHex(), QByteArray(v.sealed));
        EXPECT_EQ(crypto.decryptField(*key, hex(v.nonce), hex(v.sealed)), hex(v.plaintext));
    }
}

TEST(VaultCryptoTest, FieldsRoundTripWithFreshNonces)
{
    CryptographyImpl crypto;
    const SecretKeyPtr key = keyOf(QByteArray(32, '\x11'));
    const SealedField empty = crypto.encryptField(*key, {});
    // GCM adds no padding: the output is as long as the input plus a 16-byte tag, so even an empty
    // field occupies 16 bytes and can be authenticated.
    EXPECT_EQ(empty.ciphertext.size(), 16);
    EXPECT_EQ(empty.nonce.size(), 12);
    EXPECT_EQ(crypto.decryptField(*key, empty.nonce, empty.ciphertext), QByteArray());

    const QByteArray text = QStringLiteral("Clave fiscal: ñandú €").toUtf8();
    const SealedField first = crypto.encryptField(*key, text);
    const SealedField second = crypto.encryptField(*key, text);
    // Sizes count UTF-8 bytes, not characters: this text has 21 characters but 25 bytes, giving 41
    // sealed bytes.
    EXPECT_EQ(first.ciphertext.size(), text.size() + 16);
    // Repeating a nonce under one key breaks GCM's secrecy and authentication, so sealing the same
    // text twice has to give a new nonce and therefore another ciphertext.
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_EQ(QString::fromUtf8(crypto.decryptField(*key, second.nonce, second.ciphertext)),
              QStringLiteral("Clave fiscal: ñandú €"));
}

TEST(VaultCryptoTest, AnyAlterationFailsAuthentication)
{
    CryptographyImpl crypto;
    const SecretKeyPtr key = keyOf(QByteArray(32, '\x11'));
    const SecretKeyPtr otherKey = keyOf(QByteArray(32, '\x12'));
    const SealedField sealed = crypto.encryptField(*key, QByteArray("usuario@estudio"));
    // True only for the authentication error with this exact text. A decryption that succeeds
    // gives false, and an exception of another type escapes and fails the test.
    auto fails = [&](const SecretKey& k, const QByteArray& nonce, const QByteArray& ciphertext) {
        try {
            crypto.decryptField(k, nonce, ciphertext);
        } catch (const DecryptionAuthError& error) {
            return error.toString() == QStringLiteral("DecryptionAuthError: GCM authentication tag mismatch");
        }
        return false;
    };
    EXPECT_TRUE(fails(*otherKey, sealed.nonce, sealed.ciphertext));
    QByteArray nonce = sealed.nonce;
    nonce[0] = char(nonce[0] ^ 0x01);
    EXPECT_TRUE(fails(*key, nonce, sealed.ciphertext));
    // Every bit of the data and of the tag.
    for (int bit = 0; bit < sealed.ciphertext.size() * 8; ++bit) {
        // Starts from the intact value each time, so exactly one bit differs. The sealed value is
        // 15 + 16 = 31 bytes, which makes 248 rounds; bit 9, for example, flips mask 2 in byte 1.
        QByteArray altered = sealed.ciphertext;
        altered[bit / 8] = char(altered[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_TRUE(fails(*key, sealed.nonce, altered)) << "bit " << bit;
    }
    // Fifteen bytes cannot even hold the tag. Truncated and empty input must give the same error
    // as a failed tag, not a different one or a read past the end.
    EXPECT_TRUE(fails(*key, sealed.nonce, sealed.ciphertext.left(15)));
    EXPECT_TRUE(fails(*key, sealed.nonce, QByteArray()));
}

TEST(VaultCryptoTest, KeysOtherThan32BytesAreRefused)
{
    // One byte below and one above the required 32, so neither padding nor truncation can pass
    // unnoticed.
    QByteArray shortKey(31, '\x01');
    EXPECT_THROW(SecretKey::adopt(shortKey), ArgumentError);
    QByteArray longKey(33, '\x01');
    EXPECT_THROW(SecretKey::adopt(longKey), ArgumentError);
}

TEST(VaultCryptoTest, SubKeysDependOnKeyAndSalt)
{
    const SecretKeyPtr key = keyOf(QByteArray(32, '\x21'));
    const SecretKeyPtr other = keyOf(QByteArray(32, '\x22'));
    auto bytes = [](const SecretKeyPtr& k) { return QByteArray(reinterpret_cast<const char*>(k->data()), 32); };
    // The same key and salt must give the same sub-key again, or data sealed under it could not be
    // opened later. Changing either input must change the result.
    const QByteArray a = bytes(deriveSubKey(*key, patternSalt('\x01')));
    EXPECT_EQ(bytes(deriveSubKey(*key, patternSalt('\x01'))), a);
    EXPECT_NE(bytes(deriveSubKey(*key, patternSalt('\x02'))), a);
    EXPECT_NE(bytes(deriveSubKey(*other, patternSalt('\x01'))), a);
    // The sub-key must also differ from the key it came from.
    EXPECT_NE(a, bytes(key));
}

// The derivation with the vault's stored parameters runs on a worker: the window's event loop
// keeps turning meanwhile.
TEST(VaultCryptoTest, DerivationWithTheVaultParametersLeavesTheEventLoopFree)
{
    CryptographyImpl crypto;
    const KdfParameters vault = KdfParameters::vault();
    QTimer ticker;
    ticker.setInterval(5);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    // restart() returns the milliseconds since the previous tick and begins the next interval, so
    // each gap is measured once. The stretch after the last tick is not recorded.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    // Must start before the ticker, because restart() on a QElapsedTimer that was never started is
    // undefined.
    sinceTick.start();
    ticker.start();
    const SecretKeyPtr key = runTask(crypto.deriveKey(SecretText::fromString(u"maestra-1234"), freshSalt(),
                                                      vault.iterations, vault.memoryKiB, vault.parallelism));
    const qint64 derivationMs = elapsed.elapsed();
    ticker.stop();
    ASSERT_NE(key, nullptr);
    std::cout << "[          ] derivation (t=2, 32 MiB, p=4): " << derivationMs << " ms; " << ticks
              << " event-loop turns, longest gap " << longestGap << " ms" << std::endl;
    RecordProperty("derivation_ms", int(derivationMs));
    RecordProperty("longest_event_loop_gap_ms", int(longestGap));
    // With a tick due every 5 ms, a shorter derivation gives too few to judge by. The tick count
    // is checked as well because a loop blocked throughout may record no gap at all. The allowed
    // gap is half the derivation but at least 40 ms: 40 for a 60 ms run, 100 for a 200 ms one.
    if (derivationMs >= 50) {
        // A blocked loop would show one gap as long as the derivation.
        EXPECT_GT(ticks, 1);
        EXPECT_LT(longestGap, std::max<qint64>(derivationMs / 2, 40));
    }
}
