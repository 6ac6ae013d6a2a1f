#include "arca/domain/rsa_private_key.h"

#include "shared/domain/format_exception.h"

#include <openssl/bn.h>

#include <memory>

namespace tallyra {

namespace {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct CtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn fresh()
{
    Bn bn(BN_new());
    if (!bn)
        throw std::bad_alloc();
    return bn;
}

Bn toBn(const der::UnsignedBigInt& value)
{
    Bn bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(value.bytes().constData()), int(value.bytes().size()),
                    nullptr));
    if (!bn)
        throw std::bad_alloc();
    return bn;
}

der::UnsignedBigInt fromBn(const BIGNUM* bn)
{
    QByteArray bytes(BN_num_bytes(bn), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    return der::UnsignedBigInt::fromBigEndian(bytes);
}

void check(int ok, const char* step)
{
    if (ok != 1)
        throw FormatException(QStringLiteral("big-number arithmetic failed at ") + QLatin1String(step));
}

} // namespace

RsaPrivateKey RsaPrivateKey::fromComponents(const der::UnsignedBigInt& n, const der::UnsignedBigInt& e,
                                            const der::UnsignedBigInt& d, const der::UnsignedBigInt& p,
                                            const der::UnsignedBigInt& q)
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    if (!ctx)
        throw std::bad_alloc();
    const Bn bnN = toBn(n), bnE = toBn(e), bnD = toBn(d), bnP = toBn(p), bnQ = toBn(q);
    if (BN_cmp(bnP.get(), BN_value_one()) <= 0 || BN_cmp(bnQ.get(), BN_value_one()) <= 0)
        throw FormatException(QStringLiteral("primes must be greater than 1"));
    Bn product = fresh();
    check(BN_mul(product.get(), bnP.get(), bnQ.get(), ctx.get()), "p × q");
    if (BN_cmp(product.get(), bnN.get()) != 0)
        throw FormatException(QStringLiteral("p × q does not equal the modulus"));
    if (BN_cmp(bnE.get(), BN_value_one()) <= 0 || !BN_is_odd(bnE.get()) || BN_cmp(bnE.get(), bnN.get()) >= 0)
        throw FormatException(QStringLiteral("public exponent out of range"));

    Bn p1 = fresh(), q1 = fresh(), gcd = fresh(), phi = fresh(), lambda = fresh(), rem = fresh(), ed = fresh();
    check(BN_sub(p1.get(), bnP.get(), BN_value_one()), "p − 1");
    check(BN_sub(q1.get(), bnQ.get(), BN_value_one()), "q − 1");
    check(BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()), "(p − 1)(q − 1)");
    check(BN_gcd(gcd.get(), p1.get(), q1.get(), ctx.get()), "gcd");
    check(BN_div(lambda.get(), rem.get(), phi.get(), gcd.get(), ctx.get()), "lcm");
    check(BN_mod_mul(ed.get(), bnE.get(), bnD.get(), lambda.get(), ctx.get()), "e × d");
    if (!BN_is_one(ed.get()))
        throw FormatException(QStringLiteral("public exponent is not the inverse of the private exponent"));

    RsaPrivateKey key;
    key.m_n = n;
    key.m_e = e;
    key.m_d = d;
    key.m_p = p;
    key.m_q = q;
    return key;
}

QByteArray RsaPrivateKey::toPkcs1Der() const
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    if (!ctx)
        throw std::bad_alloc();
    const Bn bnD = toBn(m_d), bnP = toBn(m_p), bnQ = toBn(m_q);
    Bn p1 = fresh(), q1 = fresh(), dp = fresh(), dq = fresh();
    check(BN_sub(p1.get(), bnP.get(), BN_value_one()), "p − 1");
    check(BN_sub(q1.get(), bnQ.get(), BN_value_one()), "q − 1");
    check(BN_nnmod(dp.get(), bnD.get(), p1.get(), ctx.get()), "d mod (p − 1)");
    check(BN_nnmod(dq.get(), bnD.get(), q1.get(), ctx.get()), "d mod (q − 1)");
    Bn qInv(BN_mod_inverse(nullptr, bnQ.get(), bnP.get(), ctx.get()));
    if (!qInv)
        throw FormatException(QStringLiteral("q has no inverse modulo p"));
    return der::wrapInSequence({der::encodeDerInteger({}), der::encodeDerInteger(m_n), der::encodeDerInteger(m_e),
                                der::encodeDerInteger(m_d), der::encodeDerInteger(m_p), der::encodeDerInteger(m_q),
                                der::encodeDerInteger(fromBn(dp.get())), der::encodeDerInteger(fromBn(dq.get())),
                                der::encodeDerInteger(fromBn(qInv.get()))});
}

} // namespace tallyra
