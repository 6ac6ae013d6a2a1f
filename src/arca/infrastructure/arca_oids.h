/*
 * Holds object identifiers as dotted text: algorithms, CMS content types and attributes, and the
 * fields of a subject name.
 */
#pragma once

#include <QString>

// Object identifiers of the agency's certificates, requests and signatures.
namespace tallyra::oids {

inline const QString rsaEncryption = QStringLiteral("1.2.840.113549.1.1.1");
// RSA signature and SHA-256 digest together; sha256 below names the digest alone.
inline const QString sha256WithRsa = QStringLiteral("1.2.840.113549.1.1.11");
inline const QString sha256 = QStringLiteral("2.16.840.1.101.3.4.2.1");
inline const QString cmsData = QStringLiteral("1.2.840.113549.1.7.1");
inline const QString cmsSignedData = QStringLiteral("1.2.840.113549.1.7.2");
inline const QString contentType = QStringLiteral("1.2.840.113549.1.9.3");
inline const QString messageDigest = QStringLiteral("1.2.840.113549.1.9.4");
inline const QString countryName = QStringLiteral("2.5.4.6");
inline const QString organizationName = QStringLiteral("2.5.4.10");
inline const QString commonName = QStringLiteral("2.5.4.3");
// The subject's serialNumber attribute, not the serial number the issuer gives a certificate.
inline const QString serialNumber = QStringLiteral("2.5.4.5");

} // namespace tallyra::oids
