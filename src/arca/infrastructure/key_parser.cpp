/*
 * Turns PEM text into an RSA private key. KeyParser::parse picks a path by the PEM label, and the
 * paths nest: the encrypted form decrypts to a PrivateKeyInfo, which wraps an RSAPrivateKey, whose
 * integers become the key. Helpers report malformed input through fail as FormatException, which
 * parse turns into CertificateError::invalidFormat. Failures from the decryption step onwards are
 * reported as a wrong passphrase instead, so where a check stands decides which error the user
 * sees.
 */
#include "arca/infrastructure/key_parser.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "platform/crypto_library.h"
#include "shared/domain/format_exception.h"

#include <openssl/evp.h>

#include <memory>

namespace tallyra {

namespace {

// PBES2 names just the scheme; the key derivation and cipher OIDs sit in its parameters, so an
// encrypted key is matched against three of these in turn.
const QString oidRsaEncryption = QStringLiteral("1.2.840.113549.1.1.1");
const QString oidPbes2 = QStringLiteral("1.2.840.113549.1.5.13");
const QString oidPbkdf2 = QStringLiteral("1.2.840.113549.1.5.12");
const QString oidAes256Cbc = QStringLiteral("2.16.840.1.101.3.4.1.42");
const QString oidAes128Cbc = QStringLiteral("2.16.840.1.101.3.4.1.2");
// Also the required IV length for CBC and the largest pad value PKCS#7 allows here.
constexpr int aesBlockSize = 16;

[[noreturn]] void fail(const QString& message)
{
    throw FormatException(message);
}

// Call this from inside a catch block: elsewhere std::current_exception() is null and there is no
// failure to describe.
QString currentFailureText()
{
    return exceptionText(std::current_exception());
}

// Reads a PKCS#1 RSAPrivateKey: version, modulus, public exponent, private exponent, two primes,
// then three CRT values. The size check asks for all nine, but the key is built from elements 1 to
// 5 alone.
RsaPrivateKey decodeRsaPrivateKeySequence(const QByteArray& bytes)
{
    const der::Object key = der::decodeSequence(bytes);
    if (key.size() < 9)
        fail(QStringLiteral("RSAPrivateKey SEQUENCE has %1 elements, expected ≥9").arg(key.size()));
    if (key.at(0).isInteger()) {
        const QByteArray& version = key.at(0).content();
        // A qint64 holds eight bytes, so a longer version is refused here and shown as hex before
        // smallInteger is asked for it.
        if (version.size() > 8)
            fail(QStringLiteral("RSAPrivateKey version must be 0, got 0x") + QString::fromLatin1(version.toHex()));
        if (const qint64 value = key.at(0).smallInteger(); value != 0)
            fail(QStringLiteral("RSAPrivateKey version must be 0, got %1").arg(value));
    }
    for (const int index : {1, 2, 3, 4, 5}) {
        if (!key.at(index).isInteger())
            fail(QStringLiteral("Element %1 is not an INTEGER (tag: %2)").arg(index).arg(key.at(index).tag()));
    }
    // fromComponents can reject numbers that do not fit together; its reason is kept in the text,
    // but the type becomes FormatException like the other parse failures.
    try {
        return RsaPrivateKey::fromComponents(key.at(1).unsignedInteger(), key.at(2).unsignedInteger(),
                                             key.at(3).unsignedInteger(), key.at(4).unsignedInteger(),
                                             key.at(5).unsignedInteger());
    } catch (const std::exception&) {
        fail(QStringLiteral("RSA key params inconsistent: ") + currentFailureText());
    }
}

// Unwraps PKCS#8: element 1 names the algorithm and element 2 is an OCTET STRING whose content is
// itself a PKCS#1 SEQUENCE. More than three elements are accepted, since the format allows
// optional attributes after the key.
RsaPrivateKey unwrapPkcs8PrivateKeyInfo(const QByteArray& bytes)
{
    const der::Object info = der::decodeSequence(bytes);
    if (info.size() < 3)
        fail(QStringLiteral("PrivateKeyInfo SEQUENCE too short"));
    const der::Object& algorithm = info.at(1);
    if (!algorithm.isSequence() || algorithm.size() == 0)
        fail(QStringLiteral("AlgorithmIdentifier is not a SEQUENCE"));
    if (!algorithm.at(0).isOid())
        fail(QStringLiteral("AlgorithmIdentifier OID missing"));
    const QString oid = algorithm.at(0).oid();
    // A well-formed key of another kind, such as an EC key, stops here with a message about the
    // algorithm, before its content is misread as RSA integers.
    if (oid != oidRsaEncryption)
        throw CertificateError::invalidFormat(QStringLiteral("Non-RSA OID in PKCS#8 PrivateKeyInfo: ") + oid
                                              + QStringLiteral(". ARCA solo acepta claves RSA."));
    if (!info.at(2).isOctetString())
        fail(QStringLiteral("privateKey element is not an OCTET STRING"));
    return decodeRsaPrivateKeySequence(info.at(2).content());
}

// The OID that must open a SEQUENCE of at least two elements.
QString leadingOid(const der::Object& sequence, const QString& notSequenceMessage)
{
    // The callers go on to read at(1) for the parameters or the IV, so the two-element minimum
    // guards that access as well.
    if (!sequence.isSequence() || sequence.size() < 2)
        fail(notSequenceMessage);
    if (!sequence.at(0).isOid())
        fail(QStringLiteral("Expected OID as first element of SEQUENCE"));
    return sequence.at(0).oid();
}

// Derives keyLength bytes with PBKDF2-HMAC-SHA256. The passphrase goes in as UTF-8, so one with
// accents gives the right key if the file was encrypted from UTF-8 bytes too. OpenSSL writes
// straight into key, which must therefore have its full size beforehand.
QByteArray pbkdf2(const QString& passphrase, const QByteArray& salt, int iterations, int keyLength)
{
    const QByteArray secret = passphrase.toUtf8();
    QByteArray key(keyLength, '\0');
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), PKCS5_PBKDF2_HMAC)(
            secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
            int(salt.size()), iterations, TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_sha256)(), keyLength,
            reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        fail(QStringLiteral("PBKDF2 derivation failed"));
    return key;
}

// Drops the padding after checking all of it. For 32 bytes ending in five bytes of 5, pad is 5,
// the loop checks indexes 27 to 31, and the first 27 bytes are returned. A last block made of
// sixteen bytes of 16 is removed whole.
QByteArray removePkcs7Padding(const QByteArray& data)
{
    if (data.isEmpty())
        fail(QStringLiteral("Cannot unpad empty data"));
    const int pad = quint8(data.back());
    if (pad < 1 || pad > aesBlockSize || pad > data.size())
        fail(QStringLiteral("Invalid PKCS#7 pad byte: %1").arg(pad));
    for (qsizetype i = data.size() - pad; i < data.size(); ++i) {
        if (quint8(data.at(i)) != pad)
            fail(QStringLiteral("Invalid PKCS#7 padding: byte at %1 is %2, expected %3")
                     .arg(i)
                     .arg(quint8(data.at(i)))
                     .arg(pad));
    }
    return data.left(data.size() - pad);
}

// Lets unique_ptr release the context on each way out of aesCbcDecrypt, including when fail
// throws.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_free)(ctx); }
};

QByteArray aesCbcDecrypt(const QByteArray& ciphertext, const QByteArray& iv, const QByteArray& key)
{
    // CBC works on whole blocks: 48 bytes pass, 50 do not. Zero bytes pass this test too, but
    // cannot get through the unpadding, which refuses empty data.
    if (ciphertext.size() % aesBlockSize != 0)
        fail(QStringLiteral("Ciphertext length %1 is not a multiple of block size %2")
                 .arg(ciphertext.size())
                 .arg(aesBlockSize));
    // The key length picks the cipher, so the caller must pass 32 or 16 bytes; anything but 32 is
    // treated as AES-128.
    const EVP_CIPHER* cipher = key.size() == 32 ? TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_aes_256_cbc)()
                                                : TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_aes_128_cbc)();
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_new)());
    QByteArray plain(ciphertext.size(), '\0');
    // With OpenSSL's padding turned off, the update call puts out all whole blocks at once and
    // holds none back, so no final call is needed and written covers the full plaintext.
    int written = 0;
    // Padding is checked below, so the message names what was wrong.
    if (!ctx
        || TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DecryptInit_ex)(
               ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
               reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1
        || TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_set_padding)(ctx.get(), 0) != 1
        || TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DecryptUpdate)(
               ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
               reinterpret_cast<const unsigned char*>(ciphertext.constData()), int(ciphertext.size()))
            != 1)
        fail(QStringLiteral("AES-CBC decryption failed"));
    return removePkcs7Padding(plain.left(written));
}

RsaPrivateKey parsePkcs8Encrypted(const QString& pem, const std::optional<QString>& passphrase)
{
    // Checked before the PEM is decoded, so the user is asked for a passphrase even when the rest
    // of the file would not parse.
    if (!passphrase || passphrase->isEmpty())
        throw CertificateError::wrongPassphrase(QStringLiteral("Missing passphrase for PKCS#8 encrypted key."));
    const der::Object info = der::decodeSequence(der::derFromPem(pem));
    if (info.size() < 2)
        fail(QStringLiteral("EncryptedPrivateKeyInfo too short"));
    const der::Object& algorithm = info.at(0);
    if (!algorithm.isSequence() || algorithm.size() == 0)
        fail(QStringLiteral("EncryptionAlgorithmIdentifier not a SEQUENCE"));
    if (!algorithm.at(0).isOid())
        fail(QStringLiteral("Encryption algorithm OID missing"));
    const QString schemeOid = algorithm.at(0).oid();
    // Older schemes are refused by OID, with a command that exports the key again in a form this
    // parser reads.
    if (schemeOid != oidPbes2)
        throw CertificateError::invalidFormat(
            QStringLiteral("Unsupported key encryption OID: ") + schemeOid
            + QStringLiteral(". Re-exportá la clave con: openssl pkcs8 -topk8 -in key.pem -out key_enc.pem (usa "
                             "PBES2/AES-256-CBC por defecto en OpenSSL ≥ 3)."));
    if (algorithm.size() < 2)
        fail(QStringLiteral("PBES2 params missing"));
    const der::Object& params = algorithm.at(1);
    if (!params.isSequence() || params.size() < 2)
        fail(QStringLiteral("PBES2-params is not a SEQUENCE with 2 elements"));

    // PBES2 parameters hold two SEQUENCEs: the key derivation function first, the cipher second.
    // Each opens with its OID, followed by its own parameters.
    const QString kdfOid = leadingOid(params.at(0), QStringLiteral("keyDerivationFunc is not a SEQUENCE"));
    if (kdfOid != oidPbkdf2)
        throw CertificateError::invalidFormat(QStringLiteral("Unsupported KDF OID: ") + kdfOid
                                              + QStringLiteral(". Only PBKDF2 is supported."));
    const der::Object& kdfParams = params.at(0).at(1);
    if (!kdfParams.isSequence() || kdfParams.size() < 2)
        fail(QStringLiteral("PBKDF2-params is not a SEQUENCE"));
    if (!kdfParams.at(0).isOctetString())
        fail(QStringLiteral("PBKDF2 salt is not an OCTET STRING"));
    if (!kdfParams.at(1).isInteger())
        fail(QStringLiteral("PBKDF2 iterationCount is not an INTEGER"));
    const QByteArray salt = kdfParams.at(0).content();
    const der::UnsignedBigInt iterationValue = kdfParams.at(1).unsignedInteger();
    // The byte count is tested before smallInteger is called, so an oversized integer never
    // reaches it. A count of 2048 passes; 10,000,001 fits in three bytes but exceeds the limit and
    // is refused.
    if (iterationValue.isZero() || iterationValue.bytes().size() > 4
        || kdfParams.at(1).smallInteger() > KeyParser::maxPbkdf2Iterations)
        fail(QStringLiteral("PBKDF2 iterationCount 0x%1 outside 1..%2")
                 .arg(iterationValue.toHex())
                 .arg(KeyParser::maxPbkdf2Iterations));
    // The limit of 10,000,000 fits in an int, so this narrowing cannot overflow.
    const int iterations = int(kdfParams.at(1).smallInteger());

    const QString encOid = leadingOid(params.at(1), QStringLiteral("encryptionScheme is not a SEQUENCE"));
    int keyLength = 0;
    if (encOid == oidAes256Cbc)
        keyLength = 32;
    else if (encOid == oidAes128Cbc)
        keyLength = 16;
    else
        throw CertificateError::invalidFormat(QStringLiteral("Unsupported encryption OID: ") + encOid
                                              + QStringLiteral(". Only AES-128-CBC and AES-256-CBC are supported."));
    const QByteArray iv = params.at(1).at(1).content();
    // EVP_DecryptInit_ex takes no IV length and reads a full block, so a shorter IV would make it
    // read past the array.
    if (iv.size() != aesBlockSize)
        fail(QStringLiteral("AES-CBC IV must be 16 bytes, got %1").arg(iv.size()));
    if (!info.at(1).isOctetString())
        fail(QStringLiteral("encryptedData is not an OCTET STRING"));

    // The slow derivation comes after the structure checks, so a malformed envelope is refused
    // without paying for it.
    const QByteArray key = pbkdf2(*passphrase, salt, iterations, keyLength);
    QByteArray plain;
    // A wrong passphrase still derives a key, just not the right one, and shows up here as bad
    // padding.
    try {
        plain = aesCbcDecrypt(info.at(1).content(), iv, key);
    } catch (const std::exception&) {
        throw CertificateError::wrongPassphrase(QStringLiteral("AES-CBC decrypt failed — wrong passphrase: ")
                                                + currentFailureText());
    }
    // Bad plaintext can pass the padding check by chance, for example when its last byte is 1. It
    // then fails as DER, so failures here are also reported as a wrong passphrase.
    try {
        return unwrapPkcs8PrivateKeyInfo(plain);
    } catch (const std::exception&) {
        throw CertificateError::wrongPassphrase(currentFailureText());
    }
}

} // namespace

RsaPrivateKey KeyParser::parse(const QString& pem, const std::optional<QString>& passphrase)
{
    // A PEM without a recognisable header gives an empty optional, which equals none of the labels
    // below and ends in the final throw, shown as "missing".
    const std::optional<QString> label = der::pemHeaderType(pem);
    const QString labelText = label.value_or(QStringLiteral("missing"));
    try {
        if (label == QStringLiteral("RSA PRIVATE KEY"))
            return decodeRsaPrivateKeySequence(der::derFromPem(pem));
        if (label == QStringLiteral("PRIVATE KEY"))
            return unwrapPkcs8PrivateKeyInfo(der::derFromPem(pem));
        if (label == QStringLiteral("ENCRYPTED PRIVATE KEY"))
            return parsePkcs8Encrypted(pem, passphrase);
    } catch (const CertificateError&) {
        // Caught ahead of std::exception so that a wrong passphrase or unsupported algorithm keeps
        // its own kind instead of being rewrapped as invalidFormat.
        throw;
    } catch (const std::exception&) {
        throw CertificateError::invalidFormat(QStringLiteral("Key parse failed (header: ") + labelText
                                              + QStringLiteral("): ") + currentFailureText());
    }
    throw CertificateError::invalidFormat(QStringLiteral("Unrecognized PEM header: \"") + labelText
                                          + QStringLiteral("\". Expected \"RSA PRIVATE KEY\", \"PRIVATE KEY\", or "
                                                           "\"ENCRYPTED PRIVATE KEY\"."));
}

} // namespace tallyra
