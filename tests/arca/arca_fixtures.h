/*
 * Builds RSA and EC keys, self-signed certificates and PEM key files for the tests through OpenSSL
 * calls. The PEM builders write into a memory BIO, and bioText copies the result into a QString
 * before the BIO is freed. Failing OpenSSL steps go through require, which throws, so a broken
 * fixture shows up as a failed test and not as a wrong expectation. The two RSA getters hand out
 * borrowed pointers to keys kept until the program ends, while newEcKey gives its caller
 * ownership.
 */
#pragma once

// Keys and certificates made at test time with OpenSSL's own API, so the project's parsers are
// checked against an independent encoder.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tallyra::arca_test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

// An exception can leave helpers that return a value, where GoogleTest's ASSERT macros cannot be
// used.
inline void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL fixture step failed: ") + what);
}

// One 2048-bit key shared by the tests: generating it costs more than everything else here.
inline EVP_PKEY* sharedRsaKey()
{
    // The static of an inline function is one object for the whole program, so the test files that
    // include this header get the same key. A failed generation leaves it null, and require then
    // throws on later calls too.
    static Pkey key(EVP_RSA_gen(2048));
    require(key != nullptr, "EVP_RSA_gen");
    // The static keeps ownership: putting this pointer into a Pkey would free the key twice.
    return key.get();
}

// A second RSA key, for certificates and signatures that must not match the shared one.
inline EVP_PKEY* otherRsaKey()
{
    static Pkey key(EVP_RSA_gen(2048));
    require(key != nullptr, "EVP_RSA_gen");
    return key.get();
}

inline Pkey newEcKey()
{
    Pkey key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EVP_EC_gen");
    return key;
}

inline QString bioText(BIO* bio)
{
    char* data = nullptr;
    // BIO_get_mem_data points data into the BIO's own buffer, without a terminating NUL, so the
    // size has to be passed on. fromLatin1 makes the copy; PEM is plain ASCII and loses nothing by
    // it.
    const long size = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, int(size));
}

// Subject attributes as (short name, value), in order, each in its own RDN.
using Subject = QList<QPair<QString, QString>>;

// Tests fill this by position, as in {subject, -3600, false, key}, so the order of the fields
// matters.
struct CertRecipe {
    Subject subject;
    // Counted from now: the default is 31,536,000 seconds ahead, and a negative value gives an
    // expired certificate. notBefore is fixed at one hour ago, so -3600 makes both ends equal.
    long notAfterOffsetSeconds = 365L * 24 * 3600;
    bool version1 = false;
    EVP_PKEY* key = nullptr; // the shared RSA key when null
};

inline QString makeCertificatePem(const CertRecipe& recipe, QByteArray* derOut = nullptr)
{
    EVP_PKEY* key = recipe.key ? recipe.key : sharedRsaKey();
    std::unique_ptr<X509, X509Free> cert(X509_new());
    require(cert != nullptr, "X509_new");
    require(X509_set_version(cert.get(), recipe.version1 ? X509_VERSION_1 : X509_VERSION_3) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242) == 1, "serial");
    const time_t now = std::time(nullptr);
    require(ASN1_TIME_set(X509_getm_notBefore(cert.get()), now - 3600) != nullptr, "notBefore");
    require(ASN1_TIME_set(X509_getm_notAfter(cert.get()), now + recipe.notAfterOffsetSeconds) != nullptr, "notAfter");
    // Points into the certificate and is no copy: entries added to it land in cert directly, and
    // it must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    for (const auto& [field, value] : recipe.subject) {
        const QByteArray utf8 = value.toUtf8();
        // Position -1 with set 0 is what appends the value as a new RDN. The length counts UTF-8
        // bytes, which are more than the characters when the text has accents.
        require(X509_NAME_add_entry_by_txt(name, field.toLatin1().constData(), MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()),
                                           -1, 0)
                    == 1,
                "subject entry");
    }
    // Copies the name as it stands, so it has to come after the loop; before it, the issuer would
    // be empty.
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    require(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
    // Signing comes last because the signature covers the fields set above. X509_sign returns the
    // signature's size, 256 bytes for a 2048-bit RSA key, hence the comparison with 0 and not with
    // 1.
    require(X509_sign(cert.get(), key, EVP_sha256()) > 0, "sign");
    if (derOut) {
        unsigned char* out = nullptr;
        // With out null, i2d_X509 allocates the buffer itself, which is why it goes back through
        // OPENSSL_free once copied.
        const int length = i2d_X509(cert.get(), &out);
        require(length > 0, "i2d_X509");
        *derOut = QByteArray(reinterpret_cast<const char*>(out), length);
        OPENSSL_free(out);
    }
    Bio bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), cert.get()) == 1, "PEM_write_bio_X509");
    return bioText(bio.get());
}

inline QString pkcs1Pem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "traditional PEM");
    return bioText(bio.get());
}

inline QString legacyEncryptedPkcs1Pem(EVP_PKEY* key, const char* passphrase)
{
    Bio bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_128_cbc(),
                                                 reinterpret_cast<const unsigned char*>(passphrase),
                                                 int(strlen(passphrase)), nullptr, nullptr)
                == 1,
            "encrypted traditional PEM");
    return bioText(bio.get());
}

inline QString pkcs8Pem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PKCS#8 PEM");
    return bioText(bio.get());
}

// PBES2 with PBKDF2 under the given pseudo-random function (OpenSSL leaves the field out for
// NID_hmacWithSHA1, its default).
inline QString encryptedPkcs8Pem(EVP_PKEY* key, const EVP_CIPHER* cipher, const char* passphrase,
                                 int prfNid = NID_hmacWithSHA256, int iterations = 2048)
{
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    require(info != nullptr, "EVP_PKEY2PKCS8");
    // A null salt and a null IV make OpenSSL draw random ones, the salt 16 bytes long, so two
    // calls give different text for the same key.
    X509_ALGOR* algorithm = PKCS5_pbe2_set_iv(cipher, iterations, nullptr, 16, nullptr, prfNid);
    require(algorithm != nullptr, "PKCS5_pbe2_set_iv");
    // On success the sealed structure owns algorithm, so only info is left to free.
    X509_SIG* sealed = PKCS8_set0_pbe(passphrase, int(strlen(passphrase)), info, algorithm);
    PKCS8_PRIV_KEY_INFO_free(info);
    require(sealed != nullptr, "PKCS8_set0_pbe");
    Bio bio(BIO_new(BIO_s_mem()));
    // The result is kept so that sealed can be freed before require gets a chance to throw.
    const int written = PEM_write_bio_PKCS8(bio.get(), sealed);
    X509_SIG_free(sealed);
    require(written == 1, "PEM_write_bio_PKCS8");
    return bioText(bio.get());
}

// A key parameter as big-endian bytes without leading zeros.
inline QByteArray keyParam(EVP_PKEY* key, const char* name)
{
    // Null on entry makes OpenSSL allocate the number. It is wiped when freed, as the parameter
    // asked for may be a private one.
    BIGNUM* value = nullptr;
    require(EVP_PKEY_get_bn_param(key, name, &value) == 1, name);
    QByteArray bytes(BN_num_bytes(value), '\0');
    BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_clear_free(value);
    return bytes;
}

} // namespace tallyra::arca_test
