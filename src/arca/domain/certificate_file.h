#pragma once

#include <QByteArray>
#include <QString>

namespace tallyra {

// What a file chosen in the certificate wizard should hold.
enum class CertificateFileKind { certificate, privateKey };

// A certificate or key file is a few KB; a larger one is not read.
inline constexpr qint64 kCertificateFileCap = 1024 * 1024;

// The PEM text of a certificate or private key file's bytes, as the parsers take it. A file in
// DER (binary) is turned into PEM when it holds the kind asked for (a key by its PKCS#1, PKCS#8 or
// encrypted PKCS#8 structure). Raises CertificateError with a Spanish sentence that says what is
// wrong: an empty or too large file, a binary one that is not DER of that kind, a character that
// is not text (with its line), or a text without a block of that kind (naming the other kind
// when it holds that one instead). The content is checked by the parsers afterwards.
QString certificateFileText(const QByteArray& bytes, CertificateFileKind kind);

class CertificateError;
// The refusal of a file of `bytes` bytes, over the cap.
CertificateError oversizedCertificateFile(qint64 bytes);

} // namespace tallyra
