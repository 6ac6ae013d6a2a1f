#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <memory>

namespace tallyra {

// The 32-byte vault key (or a sub-key of it). It cannot be copied and is wiped when it goes, so
// exactly one buffer holds it; it has no text or debug form.
class SecretKey {
public:
    static constexpr std::size_t kLength = 32;

    // Throws ArgumentError unless `length` is 32.
    SecretKey(const unsigned char* bytes, std::size_t length);
    // Takes the bytes and wipes the given array.
    static std::shared_ptr<const SecretKey> adopt(QByteArray& bytes);
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::array<unsigned char, kLength> m_bytes{};
};

using SecretKeyPtr = std::shared_ptr<const SecretKey>;

// Overwrites the bytes of a buffer that held a secret (the compiler may not drop it) and empties
// the array. The wipe goes through the buffer every copy of the array shares, so call it when no
// holder still needs the bytes; an array over memory that is not its own (a literal) is only emptied.
void wipe(QByteArray& bytes);

} // namespace tallyra
