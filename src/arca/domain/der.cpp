/*
 * Reads DER bytes into a tree of Object values and writes DER back from the inside out, with PEM
 * and X.509 time conversion on top. Reading goes from derFromPem through parse or decodeSequence
 * to Reader::read, which checks tags, lengths and nesting; the typed accessors check an object's
 * content only when asked for it. Writing passes finished encodings as parts to the wrap
 * functions, which all end in tlv. Both directions keep no state between calls and raise through
 * fail.
 */
#include "arca/domain/der.h"

#include "shared/domain/format_exception.h"

#include <QTimeZone>

namespace tallyra::der {

namespace {

// Certificates nest a dozen levels; anything far deeper is hostile input, not a credential.
constexpr int maxDepth = 48;

// Being noreturn, it can end a branch of a function that returns a value, as the default case of
// stringValue does.
[[noreturn]] void fail(const QString& message)
{
    throw FormatException(message);
}

QString hexTag(quint8 value)
{
    return QString::number(value, 16);
}

} // namespace

// Dropping leading zeros gives each value one form, so comparing the bytes compares the numbers:
// 00 00 05 and 05 both become 05, and zero becomes empty.
UnsignedBigInt UnsignedBigInt::fromBigEndian(const QByteArray& bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == 0)
        ++start;
    UnsignedBigInt value;
    value.m_bytes = bytes.mid(start);
    return value;
}

QString UnsignedBigInt::toHex() const
{
    return m_bytes.isEmpty() ? QStringLiteral("00") : QString::fromLatin1(m_bytes.toHex());
}

// Object names this struct as a friend, so it can fill the private fields; elsewhere an object is
// read only.
struct Reader {
    // Reads one object at `offset`, with its children, and never looks at or past `end`. `next`
    // receives the offset just after it, and is written only on success.
    static Object read(const QByteArray& bytes, qsizetype offset, qsizetype end, int depth, qsizetype* next)
    {
        if (depth > maxDepth)
            fail(QStringLiteral("DER nesting deeper than %1 levels").arg(maxDepth));
        if (offset >= end)
            fail(QStringLiteral("DER truncated: no tag at offset %1").arg(offset));
        const quint8 tagOctet = quint8(bytes.at(offset));
        // Low five bits all set announce a tag number that goes on in further octets; past this
        // check the tag is one octet.
        if ((tagOctet & 0x1F) == 0x1F)
            fail(QStringLiteral("DER multi-octet tag at offset %1 not supported").arg(offset));
        qsizetype pos = offset + 1;
        if (pos >= end)
            fail(QStringLiteral("DER truncated: no length at offset %1").arg(pos));
        const quint8 first = quint8(bytes.at(pos++));
        quint64 length = first;
        // 0x80 has to be refused before the long form below, which would take it as a length of
        // zero octets.
        if (first == 0x80)
            fail(QStringLiteral("DER indefinite length at offset %1").arg(pos - 1));
        // Long form: the low seven bits count the length octets that follow. 82 01 00 means two
        // octets, giving 256. At most four are taken, so the shifts cannot overflow the 64-bit
        // length.
        if (first & 0x80) {
            const int count = first & 0x7F;
            if (count > 4)
                fail(QStringLiteral("DER length of %1 octets at offset %2 too large").arg(count).arg(pos - 1));
            if (pos + count > end)
                fail(QStringLiteral("DER truncated: length octets at offset %1").arg(pos));
            length = 0;
            for (int i = 0; i < count; ++i)
                length = (length << 8) | quint8(bytes.at(pos++));
        }
        // pos is at most end here, so the difference is not negative and the unsigned comparison
        // holds. Passing it also makes the cast to qsizetype below fit.
        if (length > quint64(end - pos))
            fail(QStringLiteral("DER truncated: content of %1 bytes at offset %2, only %3 left")
                     .arg(length)
                     .arg(pos)
                     .arg(end - pos));
        const qsizetype contentEnd = pos + qsizetype(length);
        Object object;
        object.m_tag = tagOctet;
        object.m_encoded = bytes.mid(offset, contentEnd - offset);
        object.m_content = bytes.mid(pos, qsizetype(length));
        if (object.isConstructed()) {
            qsizetype child = pos;
            // Children are bounded by contentEnd, not by end, so one that claims more than its
            // parent holds is refused. Each read takes at least a tag and a length octet, so the
            // loop moves forward.
            while (child < contentEnd) {
                qsizetype after = 0;
                object.m_elements.append(read(bytes, child, contentEnd, depth + 1, &after));
                child = after;
            }
        }
        *next = contentEnd;
        return object;
    }
};

// The outermost object has depth 0. A caller that must refuse trailing bytes compares `consumed`
// with the input size.
Object parse(const QByteArray& bytes, qsizetype* consumed)
{
    qsizetype next = 0;
    Object object = Reader::read(bytes, 0, bytes.size(), 0, &next);
    if (consumed)
        *consumed = next;
    return object;
}

// The same five tags that stringValue decodes; a type added to one has to be added to the other.
bool Object::isCharacterString() const
{
    switch (m_tag) {
    case tag::utf8String:
    case tag::printableString:
    case tag::teletexString:
    case tag::ia5String:
    case tag::bmpString: return true;
    default: return false;
    }
}

UnsignedBigInt Object::unsignedInteger() const
{
    if (!isInteger())
        fail(QStringLiteral("Expected INTEGER, got tag 0x") + hexTag(m_tag));
    if (m_content.isEmpty())
        fail(QStringLiteral("INTEGER with empty content"));
    // The sign bit must be tested before leading zeros go: 00 80 is 128 and passes, while 80 alone
    // is -128 and is refused.
    if (quint8(m_content.at(0)) & 0x80)
        fail(QStringLiteral("INTEGER is negative"));
    return UnsignedBigInt::fromBigEndian(m_content);
}

qint64 Object::smallInteger() const
{
    if (!isInteger())
        fail(QStringLiteral("Expected INTEGER, got tag 0x") + hexTag(m_tag));
    if (m_content.isEmpty())
        fail(QStringLiteral("INTEGER with empty content"));
    if (m_content.size() > 8)
        fail(QStringLiteral("INTEGER of %1 bytes does not fit in 64 bits").arg(m_content.size()));
    // Starting from all ones extends the sign of a short negative value: 80 becomes -128 and FF
    // stays -1, while 00 80 starts from zero and gives 128.
    qint64 value = (quint8(m_content.at(0)) & 0x80) ? -1 : 0;
    for (const char octet : m_content)
        value = qint64((quint64(value) << 8) | quint8(octet));
    return value;
}

// Each arc is a run of base-128 groups, high bit set on all but the last. 2A 86 48 gives 42, split
// into 1 and 2, then 6 * 128 + 72 = 840, so the text is "1.2.840".
QString Object::oid() const
{
    if (!isOid())
        fail(QStringLiteral("Expected OBJECT IDENTIFIER, got tag 0x") + hexTag(m_tag));
    if (m_content.isEmpty())
        fail(QStringLiteral("OBJECT IDENTIFIER with empty content"));
    QStringList arcs;
    quint64 value = 0;
    bool first = true;
    for (qsizetype i = 0; i < m_content.size(); ++i) {
        const quint8 octet = quint8(m_content.at(i));
        // Checked before the shift: a value up to 2^56 moved by seven bits still fits in 64.
        if (value > (quint64(1) << 56))
            fail(QStringLiteral("OBJECT IDENTIFIER arc too large"));
        value = (value << 7) | (octet & 0x7F);
        if (octet & 0x80) {
            // The high bit promises another octet, so it cannot be set on the last one.
            if (i + 1 == m_content.size())
                fail(QStringLiteral("OBJECT IDENTIFIER truncated in its last arc"));
            continue;
        }
        if (first) {
            // The first number packs two arcs as top * 40 + second. Only top 2 allows a second arc
            // of 40 or more, so everything from 80 up belongs to it: 120 is 2.40.
            const quint64 top = value < 40 ? 0 : value < 80 ? 1 : 2;
            arcs << QString::number(top) << QString::number(value - top * 40);
            first = false;
        } else {
            arcs << QString::number(value);
        }
        value = 0;
    }
    return arcs.join(QLatin1Char('.'));
}

QByteArray Object::bitStringBytes() const
{
    if (!isBitString())
        fail(QStringLiteral("Expected BIT STRING, got tag 0x") + hexTag(m_tag));
    if (m_content.isEmpty())
        fail(QStringLiteral("BIT STRING with empty content"));
    // The first octet counts the unused bits at the end of the last one and is not part of the
    // value.
    return m_content.mid(1);
}

QString Object::stringValue() const
{
    switch (m_tag) {
    case tag::utf8String: return QString::fromUtf8(m_content);
    case tag::printableString:
    case tag::ia5String: return QString::fromLatin1(m_content);
    case tag::teletexString: return QString::fromLatin1(m_content);
    case tag::bmpString: {
        // The loop below reads octets in pairs, high one first (00 41 is "A"), and would run past
        // the end on an odd length.
        if (m_content.size() % 2 != 0)
            fail(QStringLiteral("BMPString of odd length %1").arg(m_content.size()));
        QString text;
        for (qsizetype i = 0; i < m_content.size(); i += 2)
            text.append(QChar(char16_t((quint8(m_content.at(i)) << 8) | quint8(m_content.at(i + 1)))));
        return text;
    }
    default: fail(QStringLiteral("Expected a character string, got tag 0x") + hexTag(m_tag));
    }
}

// Shortest form of a length: 127 is 7F, 128 is 81 80 and 300 is 82 01 2C. The loop prepends octets
// from the lowest up, so they end in big-endian order.
QByteArray derLength(qsizetype length)
{
    if (length < 128)
        return QByteArray(1, char(length));
    QByteArray octets;
    for (quint64 rest = quint64(length); rest != 0; rest >>= 8)
        octets.prepend(char(rest & 0xFF));
    octets.prepend(char(0x80 | octets.size()));
    return octets;
}

QByteArray tlv(quint8 tagOctet, const QByteArray& content)
{
    QByteArray out;
    out.reserve(content.size() + 6);
    out.append(char(tagOctet));
    out.append(derLength(content.size()));
    out.append(content);
    return out;
}

QByteArray concat(const QList<QByteArray>& parts)
{
    qsizetype total = 0;
    for (const QByteArray& part : parts)
        total += part.size();
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& part : parts)
        out.append(part);
    return out;
}

QByteArray wrapInSequence(const QList<QByteArray>& parts)
{
    return tlv(tag::sequence, concat(parts));
}

// The parts are written in the order given, so a caller with a SET OF has to supply them in the
// order DER demands.
QByteArray wrapInSet(const QList<QByteArray>& parts)
{
    return tlv(tag::set, concat(parts));
}

// The A0 tag takes the place of the inner type's own tag, so the parts go in without a SEQUENCE or
// SET header around them.
QByteArray wrapInImplicitContext0(const QList<QByteArray>& parts)
{
    return tlv(tag::context0, concat(parts));
}

// The inverse of Object::oid: "1.2.840" packs 1 * 40 + 2 into 2A and writes 840 as 86 48.
QByteArray encodeDerOid(const QString& dotted)
{
    const QStringList texts = dotted.split(QLatin1Char('.'));
    QList<quint64> arcs;
    for (const QString& text : texts) {
        bool ok = false;
        const quint64 arc = text.toULongLong(&ok);
        // An empty piece also fails to convert, so "1..2" or a trailing dot is refused.
        if (!ok)
            fail(QStringLiteral("Invalid OID arc \"%1\" in %2").arg(text, dotted));
        arcs.append(arc);
    }
    // With a first arc of 0 or 1 the second must stay below 40, or two identifiers would share an
    // encoding: 0.40 and 1.0 would both pack to 40.
    if (arcs.size() < 2 || arcs.at(0) > 2 || (arcs.at(0) < 2 && arcs.at(1) >= 40))
        fail(QStringLiteral("Invalid OID: ") + dotted);
    QByteArray content;
    auto appendArc = [&content](quint64 arc) {
        // The lowest seven bits go last with a clear high bit, which marks the end of the arc; the
        // groups prepended next carry the high bit.
        QByteArray groups(1, char(arc & 0x7F));
        for (arc >>= 7; arc != 0; arc >>= 7)
            groups.prepend(char(0x80 | (arc & 0x7F)));
        content.append(groups);
    };
    appendArc(arcs.at(0) * 40 + arcs.at(1));
    for (qsizetype i = 2; i < arcs.size(); ++i)
        appendArc(arcs.at(i));
    return tlv(tag::oid, content);
}

QByteArray encodeDerOctetString(const QByteArray& bytes)
{
    return tlv(tag::octetString, bytes);
}

QByteArray encodeDerBitString(const QByteArray& bytes)
{
    // The leading zero octet says that no bits are unused, since the value is whole octets;
    // bitStringBytes drops it again.
    return tlv(tag::bitString, QByteArray(1, '\0') + bytes);
}

QByteArray encodeDerInteger(const UnsignedBigInt& value)
{
    QByteArray content = value.bytes();
    // Zero is stored as no octets but needs one in DER. A value with its top bit set needs a
    // leading 00 to stay positive: 80 is written as 00 80.
    if (content.isEmpty() || (quint8(content.at(0)) & 0x80))
        content.prepend('\0');
    return tlv(tag::integer, content);
}

QByteArray encodeDerPrintableString(const QString& text)
{
    return tlv(tag::printableString, text.toLatin1());
}

QByteArray encodeDerUtf8String(const QString& text)
{
    // The length counts UTF-8 octets, not characters: "ñ" takes two, C3 B1.
    return tlv(tag::utf8String, text.toUtf8());
}

QByteArray encodeDerNull()
{
    // The size is given because the second octet is a NUL, where a plain C string would end.
    return QByteArray("\x05\x00", 2);
}

Object decodeSequence(const QByteArray& bytes)
{
    Object object = parse(bytes);
    if (!object.isSequence())
        fail(QStringLiteral("Expected SEQUENCE at top level, got tag 0x") + hexTag(object.tag()));
    return object;
}

namespace {

// Trimming removes the carriage return of CRLF files, and dropping blank lines lets derFromPem
// expect the markers in the first and last entries.
QStringList pemLines(const QString& pem)
{
    QStringList lines;
    for (const QString& piece : pem.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString base64StatusText(QByteArray::Base64DecodingStatus status)
{
    switch (status) {
    case QByteArray::Base64DecodingStatus::IllegalInputLength: return QStringLiteral("illegal input length");
    case QByteArray::Base64DecodingStatus::IllegalCharacter: return QStringLiteral("illegal character");
    case QByteArray::Base64DecodingStatus::IllegalPadding: return QStringLiteral("illegal padding");
    case QByteArray::Base64DecodingStatus::Ok: break;
    }
    return QStringLiteral("ok");
}

} // namespace

// Takes exactly one block, with no text before BEGIN or after END. The label is not looked at;
// pemHeaderType reads it.
QByteArray derFromPem(const QString& pem)
{
    const QStringList lines = pemLines(pem);
    if (lines.size() < 2 || !lines.first().startsWith(QLatin1String("-----BEGIN"))
        || !lines.last().startsWith(QLatin1String("-----END")))
        fail(QStringLiteral("Invalid PEM: missing BEGIN/END markers"));
    QByteArray body;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        body.append(lines.at(i).toLatin1());
    // A second block's markers would otherwise be skipped as illegal characters, not refused.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail(QStringLiteral("Invalid PEM: base64 decode failed — ") + base64StatusText(decoded.decodingStatus));
    return decoded.decoded;
}

// Gives the label of the first BEGIN line, skipping any text before it: "-----BEGIN RSA PRIVATE
// KEY-----" gives "RSA PRIVATE KEY". Without such a line there is none.
std::optional<QString> pemHeaderType(const QString& pem)
{
    for (const QString& piece : pem.split(QLatin1Char('\n'))) {
        QString line = piece.trimmed();
        if (!line.startsWith(QLatin1String("-----BEGIN")))
            continue;
        const qsizetype at = line.indexOf(QLatin1String("-----BEGIN "));
        if (at >= 0)
            line.remove(at, 11);
        line.remove(QStringLiteral("-----"));
        return line.trimmed();
    }
    return std::nullopt;
}

namespace {

// Checks the bounds itself, so the time functions can ask for fields at fixed places without
// testing the length first.
int digitsAt(const QByteArray& text, qsizetype at, int count)
{
    if (at + count > text.size())
        fail(QStringLiteral("X.509 time too short: ") + QString::fromLatin1(text));
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text.at(at + i);
        if (c < '0' || c > '9')
            fail(QStringLiteral("X.509 time has a non-digit: ") + QString::fromLatin1(text));
        value = value * 10 + (c - '0');
    }
    return value;
}

// Two-digit years turn at 75: 75 is 2075 and 76 is 1976.
int centuryYear(int twoDigits)
{
    return twoDigits <= 75 ? 2000 + twoDigits : 1900 + twoDigits;
}

// `at` is where the month starts, just after the year; day, hour, minute and second follow, two
// digits each, and all are required. The result is in UTC whatever the zone.
QDateTime makeTime(const QByteArray& text, int year, qsizetype at, int msecs, const QTimeZone& zone)
{
    const QDate date(year, digitsAt(text, at, 2), digitsAt(text, at + 2, 2));
    const QTime time(digitsAt(text, at + 4, 2), digitsAt(text, at + 6, 2), digitsAt(text, at + 8, 2), msecs);
    if (!date.isValid() || !time.isValid())
        fail(QStringLiteral("X.509 time out of range: ") + QString::fromLatin1(text));
    return QDateTime(date, time, zone).toUTC();
}

QDateTime typedTime(const Object& object)
{
    const QByteArray& text = object.content();
    const bool generalized = object.tag() == tag::generalizedTime;
    const int year = generalized ? digitsAt(text, 0, 4) : centuryYear(digitsAt(text, 0, 2));
    const qsizetype fieldsAt = generalized ? 4 : 2;
    // Ten digits follow the year. In "250131120000Z" the fields start at 2, so pos is 12, the
    // place of the Z. A shorter text skips the parts below and is refused in makeTime.
    qsizetype pos = fieldsAt + 10;
    int msecs = 0;
    if (generalized && pos < text.size() && (text.at(pos) == '.' || text.at(pos) == ',')) {
        ++pos;
        int digits = 0;
        int fraction = 0;
        while (pos < text.size() && text.at(pos) >= '0' && text.at(pos) <= '9') {
            // Only three fraction digits count, the rest are passed over: .1239 gives 123 ms, and
            // .5 is padded to 500 ms.
            if (digits < 3) {
                fraction = fraction * 10 + (text.at(pos) - '0');
                ++digits;
            }
            ++pos;
        }
        for (; digits < 3; ++digits)
            fraction *= 10;
        msecs = fraction;
    }
    // Applies when the text ends without a designator: the digits are then taken as local time of
    // the machine.
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (pos < text.size()) {
        const char designator = text.at(pos);
        if (designator == 'Z') {
            zone = QTimeZone::utc();
        } else if (designator == '+' || designator == '-') {
            // Hours and minutes become seconds east of UTC: +0300 is 10800, so 12:00 turns into
            // 09:00 UTC.
            const int offset = digitsAt(text, pos + 1, 2) * 3600 + digitsAt(text, pos + 3, 2) * 60;
            zone = QTimeZone(designator == '+' ? offset : -offset);
        } else {
            fail(QStringLiteral("X.509 time has an unknown zone: ") + QString::fromLatin1(text));
        }
    }
    return makeTime(text, year, fieldsAt, msecs, zone);
}

} // namespace

QDateTime decodeX509Time(const Object& object)
{
    if (object.isTime())
        return typedTime(object);
    // Under another tag, such as an implicit context tag, the type is not known, so the content is
    // read as a two-digit year and its fields, in UTC with or without the Z.
    QByteArray text = object.content();
    if (text.isEmpty())
        fail(QStringLiteral("Cannot decode X.509 time from tag 0x") + hexTag(object.tag()));
    if (text.endsWith('Z'))
        text.chop(1);
    return makeTime(text, centuryYear(digitsAt(text, 0, 2)), 2, 0, QTimeZone::utc());
}

QString pemArmor(const QByteArray& der, const QString& label)
{
    const QString body = QString::fromLatin1(der.toBase64());
    QString out = QStringLiteral("-----BEGIN ") + label + QStringLiteral("-----\n");
    // The last line may be shorter: 49 bytes make 68 characters, split into 64 and 4. Empty input
    // leaves just the two markers.
    for (qsizetype at = 0; at < body.size(); at += 64)
        out += body.mid(at, 64) + QLatin1Char('\n');
    out += QStringLiteral("-----END ") + label + QStringLiteral("-----");
    return out;
}

} // namespace tallyra::der
