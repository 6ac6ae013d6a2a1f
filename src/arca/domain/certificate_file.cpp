#include "arca/domain/certificate_file.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"

#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace tallyra {

namespace {

const QString kCertificateLabel = QStringLiteral("CERTIFICATE");
const QString kRequestLabel = QStringLiteral("CERTIFICATE REQUEST");
const QStringList kKeyLabels = {QStringLiteral("RSA PRIVATE KEY"), QStringLiteral("PRIVATE KEY"),
                                QStringLiteral("ENCRYPTED PRIVATE KEY")};

enum class Holds { certificate, privateKey, request, other };

Holds holdsOfLabel(const QString& label)
{
    if (label == kCertificateLabel)
        return Holds::certificate;
    if (label == kRequestLabel)
        return Holds::request;
    if (kKeyLabels.contains(label))
        return Holds::privateKey;
    return Holds::other;
}

[[noreturn]] void refuse(const QString& detail, const QString& message)
{
    throw CertificateError::unusableFile(detail, message);
}

// "1.025 KB", "64 MiB", "12,5 MiB": a size just over the cap still reads as over it.
QString sizeText(qint64 bytes)
{
    if (bytes < 10 * 1024 * 1024) {
        QString kilobytes = QString::number((bytes + 1023) / 1024);
        for (qsizetype at = kilobytes.size() - 3; at > 0; at -= 3)
            kilobytes.insert(at, QLatin1Char('.'));
        return kilobytes + QStringLiteral(" KB");
    }
    QString mebibytes = QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
    if (mebibytes.endsWith(QLatin1String(".0")))
        mebibytes.chop(2);
    return mebibytes.replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" MiB");
}

// The sentence for a file that holds something else than what the step asks for.
[[noreturn]] void refuseWrongContent(CertificateFileKind kind, Holds found, const QString& detail)
{
    if (kind == CertificateFileKind::certificate) {
        if (found == Holds::privateKey)
            refuse(detail,
                   QStringLiteral("Este archivo es una clave privada. En este paso va el certificado (.crt o "
                                  ".pem) que emitió ARCA."));
        if (found == Holds::request)
            refuse(detail,
                   QStringLiteral("Este archivo es una solicitud de certificado (.csr), no el certificado. "
                                  "Subila a ARCA y elegí acá el certificado (.crt) que ARCA emite."));
        refuse(detail,
               QStringLiteral("El archivo no contiene un certificado: falta el bloque que empieza con "
                              "\"-----BEGIN CERTIFICATE-----\". Elegí el archivo .crt o .pem que emitió ARCA."));
    }
    if (found == Holds::certificate)
        refuse(detail,
               QStringLiteral("Este archivo es un certificado. En este paso va la clave privada (.key o .pem) "
                              "que corresponde a ese certificado."));
    refuse(detail,
           QStringLiteral("El archivo no contiene una clave privada: falta el bloque que empieza con "
                          "\"-----BEGIN PRIVATE KEY-----\" o \"-----BEGIN RSA PRIVATE KEY-----\". Elegí el "
                          "archivo .key o .pem de la clave."));
}

// The number (from 1) of the first line that is not text: a byte sequence that is not UTF-8, or
// a control character other than a tab or a line end.
std::optional<int> firstLineThatIsNotText(const QByteArray& bytes)
{
    int number = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        ++number;
        for (const char c : line) {
            const auto octet = quint8(c);
            if ((octet < 0x20 && octet != '\t' && octet != '\r') || octet == 0x7F)
                return number;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        static_cast<void>(QString(decoder.decode(line)));
        if (decoder.hasError())
            return number;
    }
    return std::nullopt;
}

// The labels of the PEM blocks the text opens, in order.
QStringList blockLabels(const QString& text)
{
    QStringList labels;
    for (const QStringView piece : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = piece.trimmed();
        if (line.startsWith(QLatin1String("-----BEGIN ")) && line.endsWith(QLatin1String("-----")))
            labels.append(line.sliced(11, line.size() - 16).trimmed().toString());
    }
    return labels;
}

// What a whole DER object holds, by its structure; none when the bytes are not one DER object.
std::optional<std::pair<Holds, QString>> derContent(const QByteArray& bytes)
{
    try {
        qsizetype consumed = 0;
        const der::Object object = der::parse(bytes, &consumed);
        if (consumed != bytes.size() || !object.isSequence())
            return std::nullopt;
        const auto is = [&object](qsizetype index, auto test) {
            return object.size() > index && test(object.at(index));
        };
        const auto sequence = [](const der::Object& o) { return o.isSequence(); };
        const auto integer = [](const der::Object& o) { return o.isInteger(); };
        const auto octets = [](const der::Object& o) { return o.isOctetString(); };
        const auto bits = [](const der::Object& o) { return o.isBitString(); };
        // Certificate: the signed part, the algorithm and the signature.
        if (object.size() == 3 && is(0, sequence) && is(1, sequence) && is(2, bits) && object.at(0).size() >= 6)
            return std::pair{Holds::certificate, kCertificateLabel};
        if (object.size() == 3 && is(0, sequence) && is(1, sequence) && is(2, bits))
            return std::pair{Holds::request, kRequestLabel};
        // RSAPrivateKey (PKCS#1): a version and eight integers.
        if (object.size() >= 9 && is(0, integer) && is(1, integer) && is(8, integer))
            return std::pair{Holds::privateKey, QStringLiteral("RSA PRIVATE KEY")};
        // PrivateKeyInfo (PKCS#8): a version, the algorithm and the key.
        if (object.size() >= 3 && is(0, integer) && is(1, sequence) && is(2, octets))
            return std::pair{Holds::privateKey, QStringLiteral("PRIVATE KEY")};
        // EncryptedPrivateKeyInfo: the encryption and the encrypted key.
        if (object.size() == 2 && is(0, sequence) && is(1, octets))
            return std::pair{Holds::privateKey, QStringLiteral("ENCRYPTED PRIVATE KEY")};
        return std::pair{Holds::other, QString()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

CertificateError oversizedCertificateFile(qint64 bytes)
{
    return CertificateError::unusableFile(
        QStringLiteral("%1 bytes").arg(bytes),
        QStringLiteral("El archivo pesa %1, y un certificado o una clave ocupa unos pocos KB: se aceptan archivos de "
                       "hasta 1 MiB. Verificá que elegiste el archivo correcto.")
            .arg(sizeText(bytes)));
}

QString certificateFileText(const QByteArray& bytes, CertificateFileKind kind)
{
    const Holds wanted = kind == CertificateFileKind::certificate ? Holds::certificate : Holds::privateKey;
    if (bytes.isEmpty())
        refuse(QStringLiteral("empty file"), QStringLiteral("El archivo está vacío."));
    if (bytes.size() > kCertificateFileCap)
        throw oversizedCertificateFile(bytes.size());

    if (!bytes.contains("-----BEGIN ")) {
        if (const auto content = derContent(bytes)) {
            if (content->first == wanted)
                return der::pemArmor(bytes, content->second);
            refuseWrongContent(kind, content->first, QStringLiteral("DER of another kind"));
        }
        if (firstLineThatIsNotText(bytes))
            refuse(QStringLiteral("binary, neither PEM nor DER"),
                   kind == CertificateFileKind::certificate
                       ? QStringLiteral("El archivo es binario y no es un certificado: no está en formato PEM (el "
                                        "texto que empieza con \"-----BEGIN CERTIFICATE-----\") ni en DER.")
                       : QStringLiteral("El archivo es binario y no es una clave privada: no está en formato PEM (el "
                                        "texto que empieza con \"-----BEGIN PRIVATE KEY-----\") ni en DER."));
        refuseWrongContent(kind, Holds::other, QStringLiteral("text without a PEM block"));
    }

    if (const std::optional<int> line = firstLineThatIsNotText(bytes))
        refuse(QStringLiteral("not text at line %1").arg(*line),
               QStringLiteral("El archivo tiene en la línea %1 un carácter que no puede estar en un certificado ni en "
                              "una clave en formato PEM. Puede haberse dañado al copiarlo o editarlo: volvé a "
                              "descargarlo o a exportarlo.")
                   .arg(*line));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const QStringList labels = blockLabels(text);
    Holds found = Holds::other;
    for (const QString& label : labels) {
        const Holds holds = holdsOfLabel(label);
        if (holds == wanted)
            return text;
        if (found == Holds::other)
            found = holds;
    }
    refuseWrongContent(kind, found, QStringLiteral("PEM blocks: ") + labels.join(QStringLiteral(", ")));
}

} // namespace tallyra
