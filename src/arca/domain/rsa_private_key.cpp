/*
 * Builds an RSA private key from its five numbers after checking that they belong together, and
 * writes a key out as PKCS#1 DER. The arithmetic runs on OpenSSL numbers, reached through the
 * loaded crypto library and freed by the owners defined here. fromComponents does the checking,
 * and toPkcs1Der relies on it when it derives the CRT values from d, p and q. Copies of a key
 * share one Wipe, which clears the secret bytes when the last copy goes.
 */
#include "arca/domain/rsa_private_key.h"

#include "platform/crypto_library.h"
#include "shared/domain/format_exception.h"

#include <openssl/bn.h>

#include <QList>

#include <memory>
#include <string.h> // explicit_bzero: a wipe the compiler may not drop

namespace tallyra {

namespace {

// Clears the number before freeing it, since many of these hold d, p, q or values derived from
// them.
struct BnFree {
    void operator()(BIGNUM* bn) const { TALLYRA_LOADED_CALL(cryptoLibrary(), BN_clear_free)(bn); }
};
struct CtxFree {
    void operator()(BN_CTX* ctx) const { TALLYRA_LOADED_CALL(cryptoLibrary(), BN_CTX_free)(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn fresh()
{
    Bn bn(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_new)());
    if (!bn)
        throw std::bad_alloc();
    return bn;
}

Bn toBn(const der::UnsignedBigInt& value)
{
    Bn bn(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_bin2bn)(
        reinterpret_cast<const unsigned char*>(value.bytes().constData()), int(value.bytes().size()), nullptr));
    if (!bn)
        throw std::bad_alloc();
    return bn;
}

der::UnsignedBigInt fromBn(const BIGNUM* bn)
{
    // The bit count is rounded up to whole bytes: 17 bits give (17 + 7) / 8 = 3. Zero has no bits
    // and gives an empty array.
    QByteArray bytes((TALLYRA_LOADED_CALL(cryptoLibrary(), BN_num_bits)(bn) + 7) / 8, '\0');
    TALLYRA_LOADED_CALL(cryptoLibrary(), BN_bn2bin)(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    return der::UnsignedBigInt::fromBigEndian(bytes);
}

// Any result but 1 raises an exception naming the step, so no later step works on a number that
// was never set.
void check(int ok, const char* step)
{
    if (ok != 1)
        throw FormatException(QStringLiteral("big-number arithmetic failed at ") + QLatin1String(step));
}

} // namespace

// Keeps its own references to the secret byte arrays, so their buffers still exist when the
// destructor overwrites them.
class RsaPrivateKey::Wipe {
public:
    explicit Wipe(QList<QByteArray> secrets)
        : m_secrets(std::move(secrets))
    {
    }
    ~Wipe()
    {
        for (QByteArray& secret : m_secrets) {
            // data() would detach a shared buffer and the wipe would hit a fresh copy, so the
            // write goes through constData(). Every other array sharing the buffer then reads
            // zeros too. Arrays that own no buffer, such as literals, are skipped.
            if (secret.data_ptr().isMutable() && !secret.isEmpty())
                explicit_bzero(const_cast<char*>(secret.constData()), std::size_t(secret.size()));
        }
    }
    // A copy would clear the shared buffers as soon as the first of the two went.
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    QList<QByteArray> m_secrets;
};

RsaPrivateKey RsaPrivateKey::fromComponents(const der::UnsignedBigInt& n, const der::UnsignedBigInt& e,
                                            const der::UnsignedBigInt& d, const der::UnsignedBigInt& p,
                                            const der::UnsignedBigInt& q)
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_CTX_new)());
    if (!ctx)
        throw std::bad_alloc();
    const BIGNUM* one = TALLYRA_LOADED_CALL(cryptoLibrary(), BN_value_one)();
    const Bn bnN = toBn(n), bnE = toBn(e), bnD = toBn(d), bnP = toBn(p), bnQ = toBn(q);
    // With p = 1, p − 1 and the lcm below would be 0, leaving no modulus to check e × d against.
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), BN_cmp)(bnP.get(), one) <= 0
        || TALLYRA_LOADED_CALL(cryptoLibrary(), BN_cmp)(bnQ.get(), one) <= 0)
        throw FormatException(QStringLiteral("primes must be greater than 1"));
    Bn product = fresh();
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_mul)(product.get(), bnP.get(), bnQ.get(), ctx.get()), "p × q");
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), BN_cmp)(product.get(), bnN.get()) != 0)
        throw FormatException(QStringLiteral("p × q does not equal the modulus"));
    // For odd primes p − 1 and q − 1 are even, so an even e could have no inverse.
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), BN_cmp)(bnE.get(), one) <= 0
        || !TALLYRA_LOADED_CALL(cryptoLibrary(), BN_is_odd)(bnE.get())
        || TALLYRA_LOADED_CALL(cryptoLibrary(), BN_cmp)(bnE.get(), bnN.get()) >= 0)
        throw FormatException(QStringLiteral("public exponent out of range"));

    // The lcm is (p − 1)(q − 1) / gcd. For p = 11 and q = 5 that is 40 / 2 = 20; with e = 3, d = 7
    // passes since 21 mod 20 = 1, and so does d = 27, the inverse modulo 40, since 81 mod 20 = 1.
    Bn p1 = fresh(), q1 = fresh(), gcd = fresh(), phi = fresh(), lambda = fresh(), rem = fresh(), ed = fresh();
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_sub)(p1.get(), bnP.get(), one), "p − 1");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_sub)(q1.get(), bnQ.get(), one), "q − 1");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_mul)(phi.get(), p1.get(), q1.get(), ctx.get()), "(p − 1)(q − 1)");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_gcd)(gcd.get(), p1.get(), q1.get(), ctx.get()), "gcd");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_div)(lambda.get(), rem.get(), phi.get(), gcd.get(), ctx.get()),
          "lcm");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_mod_mul)(ed.get(), bnE.get(), bnD.get(), lambda.get(), ctx.get()),
          "e × d");
    if (!TALLYRA_LOADED_CALL(cryptoLibrary(), BN_is_one)(ed.get()))
        throw FormatException(QStringLiteral("public exponent is not the inverse of the private exponent"));

    RsaPrivateKey key;
    key.m_n = n;
    key.m_e = e;
    key.m_d = d;
    key.m_p = p;
    key.m_q = q;
    // n and e are public, so only d, p and q are handed over for wiping.
    key.m_wipe = std::make_shared<const Wipe>(QList<QByteArray>{d.bytes(), p.bytes(), q.bytes()});
    return key;
}

QByteArray RsaPrivateKey::toPkcs1Der() const
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_CTX_new)());
    if (!ctx)
        throw std::bad_alloc();
    const BIGNUM* one = TALLYRA_LOADED_CALL(cryptoLibrary(), BN_value_one)();
    const Bn bnD = toBn(m_d), bnP = toBn(m_p), bnQ = toBn(m_q);
    Bn p1 = fresh(), q1 = fresh(), dp = fresh(), dq = fresh();
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_sub)(p1.get(), bnP.get(), one), "p − 1");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_sub)(q1.get(), bnQ.get(), one), "q − 1");
    // For p = 11, q = 5 and d = 7 the CRT values are 7 mod 10 = 7, 7 mod 4 = 3, and 9 as the
    // inverse of 5 modulo 11, since 45 = 4 × 11 + 1.
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_nnmod)(dp.get(), bnD.get(), p1.get(), ctx.get()), "d mod (p − 1)");
    check(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_nnmod)(dq.get(), bnD.get(), q1.get(), ctx.get()), "d mod (q − 1)");
    // A null first argument makes OpenSSL allocate the result. Null comes back when p and q share
    // a factor, as when they are equal.
    Bn qInv(TALLYRA_LOADED_CALL(cryptoLibrary(), BN_mod_inverse)(nullptr, bnQ.get(), bnP.get(), ctx.get()));
    if (!qInv)
        throw FormatException(QStringLiteral("q has no inverse modulo p"));
    // PKCS#1 fixes this order; the default number in front fills the version field.
    return der::wrapInSequence({der::encodeDerInteger({}), der::encodeDerInteger(m_n), der::encodeDerInteger(m_e),
                                der::encodeDerInteger(m_d), der::encodeDerInteger(m_p), der::encodeDerInteger(m_q),
                                der::encodeDerInteger(fromBn(dp.get())), der::encodeDerInteger(fromBn(dq.get())),
                                der::encodeDerInteger(fromBn(qInv.get()))});
}

} // namespace tallyra
