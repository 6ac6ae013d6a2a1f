#include "vault/domain/secret_key.h"

#include "core/error.h"

#include <cstring>
#include <string.h> // explicit_bzero: a wipe the compiler may not drop

namespace tallyra {

SecretKey::SecretKey(const unsigned char* bytes, std::size_t length)
{
    if (length != kLength)
        throw ArgumentError(QStringLiteral("a vault key must be 32 bytes (got %1)").arg(length));
    std::memcpy(m_bytes.data(), bytes, kLength);
}

std::shared_ptr<const SecretKey> SecretKey::adopt(QByteArray& bytes)
{
    auto key = std::make_shared<const SecretKey>(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                 std::size_t(bytes.size()));
    wipe(bytes);
    return key;
}

SecretKey::~SecretKey()
{
    explicit_bzero(m_bytes.data(), m_bytes.size());
}

void wipe(QByteArray& bytes)
{
    // Through the shared buffer: data() would first copy an array that another holder shares, and
    // wipe the copy.
    if (bytes.data_ptr().isMutable() && !bytes.isEmpty())
        explicit_bzero(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
    bytes.clear();
}

} // namespace tallyra
