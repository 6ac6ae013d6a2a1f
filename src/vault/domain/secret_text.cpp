#include "vault/domain/secret_text.h"

#include "vault/domain/secret_key.h"

#include <string.h> // explicit_bzero: a wipe the compiler may not drop

namespace tallyra {

void wipe(QString& text)
{
    if (text.data_ptr().isMutable() && !text.isEmpty())
        explicit_bzero(const_cast<QChar*>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

class SecretText::Buffer {
public:
    explicit Buffer(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    ~Buffer() { wipe(m_bytes); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    QByteArrayView bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

SecretText SecretText::adoptUtf8(QByteArray& utf8)
{
    SecretText text;
    if (!utf8.isEmpty())
        text.m_buffer = std::make_shared<const Buffer>(std::exchange(utf8, QByteArray()));
    return text;
}

SecretText SecretText::fromString(QStringView text)
{
    // One array of the right size: growing one would leave the old copies behind.
    QByteArray utf8 = text.toUtf8();
    return adoptUtf8(utf8);
}

QByteArrayView SecretText::utf8() const
{
    return m_buffer ? m_buffer->bytes() : QByteArrayView();
}

QString SecretText::toString() const
{
    return QString::fromUtf8(utf8());
}

} // namespace tallyra
