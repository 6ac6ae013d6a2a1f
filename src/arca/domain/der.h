#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// DER building blocks and a reader of DER into typed objects, for certificates, keys, signing
// requests and CMS signatures. Every refusal is a FormatException with a message naming the fault.
namespace tallyra::der {

namespace tag {
inline constexpr quint8 integer = 0x02;
inline constexpr quint8 bitString = 0x03;
inline constexpr quint8 octetString = 0x04;
inline constexpr quint8 null = 0x05;
inline constexpr quint8 oid = 0x06;
inline constexpr quint8 utf8String = 0x0C;
inline constexpr quint8 printableString = 0x13;
inline constexpr quint8 teletexString = 0x14;
inline constexpr quint8 ia5String = 0x16;
inline constexpr quint8 utcTime = 0x17;
inline constexpr quint8 generalizedTime = 0x18;
inline constexpr quint8 bmpString = 0x1E;
inline constexpr quint8 sequence = 0x30;
inline constexpr quint8 set = 0x31;
inline constexpr quint8 context0 = 0xA0;
} // namespace tag

// A non-negative integer of any size, as big-endian octets without leading zeros (zero is empty).
class UnsignedBigInt {
public:
    UnsignedBigInt() = default;
    static UnsignedBigInt fromBigEndian(const QByteArray& bytes);
    const QByteArray& bytes() const { return m_bytes; }
    bool isZero() const { return m_bytes.isEmpty(); }
    QString toHex() const;
    bool operator==(const UnsignedBigInt&) const = default;

private:
    QByteArray m_bytes;
};

// One parsed DER object: its tag, its complete encoding, its content and, when constructed, its
// elements in order.
class Object {
public:
    quint8 tag() const { return m_tag; }
    const QByteArray& encoded() const { return m_encoded; }
    const QByteArray& content() const { return m_content; }
    const QList<Object>& elements() const { return m_elements; }
    const Object& at(qsizetype index) const { return m_elements.at(index); }
    qsizetype size() const { return m_elements.size(); }

    bool isConstructed() const { return (m_tag & 0x20) != 0; }
    bool isSequence() const { return m_tag == tag::sequence; }
    bool isSet() const { return m_tag == tag::set; }
    bool isInteger() const { return m_tag == tag::integer; }
    bool isOid() const { return m_tag == tag::oid; }
    bool isOctetString() const { return m_tag == tag::octetString; }
    bool isBitString() const { return m_tag == tag::bitString; }
    bool isTime() const { return m_tag == tag::utcTime || m_tag == tag::generalizedTime; }
    // UTF8String, PrintableString, TeletexString, IA5String or BMPString.
    bool isCharacterString() const;

    // INTEGER value; a negative one raises.
    UnsignedBigInt unsignedInteger() const;
    // INTEGER value that must fit in 64 bits.
    qint64 smallInteger() const;
    // OBJECT IDENTIFIER as dotted text.
    QString oid() const;
    // BIT STRING octets after the unused-bits octet.
    QByteArray bitStringBytes() const;
    // Decoded text of a character string.
    QString stringValue() const;

private:
    friend struct Reader;
    quint8 m_tag = 0;
    QByteArray m_encoded;
    QByteArray m_content;
    QList<Object> m_elements;
};

// The first DER object of bytes (consumed receives its encoded length); trailing bytes are left.
Object parse(const QByteArray& bytes, qsizetype* consumed = nullptr);

// Encoding.
QByteArray derLength(qsizetype length);
QByteArray tlv(quint8 tag, const QByteArray& content);
QByteArray concat(const QList<QByteArray>& parts);
QByteArray wrapInSequence(const QList<QByteArray>& parts);
QByteArray wrapInSet(const QList<QByteArray>& parts);
QByteArray wrapInImplicitContext0(const QList<QByteArray>& parts);
QByteArray encodeDerOid(const QString& dotted);
QByteArray encodeDerOctetString(const QByteArray& bytes);
QByteArray encodeDerBitString(const QByteArray& bytes);
QByteArray encodeDerInteger(const UnsignedBigInt& value);
QByteArray encodeDerPrintableString(const QString& text);
QByteArray encodeDerUtf8String(const QString& text);
QByteArray encodeDerNull();

// Decoding.
Object decodeSequence(const QByteArray& bytes);
QByteArray derFromPem(const QString& pem);
std::optional<QString> pemHeaderType(const QString& pem);
QDateTime decodeX509Time(const Object& object);

// PEM text of DER bytes under a label, 64 characters a line, no line feed after the END line.
QString pemArmor(const QByteArray& der, const QString& label);

} // namespace tallyra::der
