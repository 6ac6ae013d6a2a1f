#pragma once

#include "arca/domain/der.h"

#include <QByteArray>

#include <memory>

namespace tallyra {

// An RSA private key from its modulus, public and private exponents and primes, checked for
// consistency on construction. The private exponent and the primes are overwritten, in the buffers
// every copy of them shares, once the last copy of the key goes.
class RsaPrivateKey {
public:
    // Raises FormatException when p × q ≠ n or e × d ≢ 1 modulo lcm(p − 1, q − 1). The stored e is
    // checked rather than recomputed from d: OpenSSL 3 reduces d modulo lcm(p − 1, q − 1), so
    // inverting it modulo (p − 1)(q − 1) would give a wrong exponent.
    static RsaPrivateKey fromComponents(const der::UnsignedBigInt& n, const der::UnsignedBigInt& e,
                                        const der::UnsignedBigInt& d, const der::UnsignedBigInt& p,
                                        const der::UnsignedBigInt& q);

    const der::UnsignedBigInt& modulus() const { return m_n; }
    const der::UnsignedBigInt& publicExponent() const { return m_e; }
    const der::UnsignedBigInt& privateExponent() const { return m_d; }
    const der::UnsignedBigInt& prime1() const { return m_p; }
    const der::UnsignedBigInt& prime2() const { return m_q; }

    // PKCS#1 RSAPrivateKey DER, with the CRT values derived here.
    QByteArray toPkcs1Der() const;

    bool operator==(const RsaPrivateKey& other) const
    {
        return m_n == other.m_n && m_e == other.m_e && m_d == other.m_d && m_p == other.m_p && m_q == other.m_q;
    }

private:
    class Wipe;
    der::UnsignedBigInt m_n, m_e, m_d, m_p, m_q;
    std::shared_ptr<const Wipe> m_wipe;
};

} // namespace tallyra
