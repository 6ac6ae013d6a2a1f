#pragma once

#include <QString>

namespace tallyra {

// The public half of the key that signs this product's releases (PEM, Ed25519
// SubjectPublicKeyInfo). It is part of the build: a settings file cannot change it, so whoever can
// write one still cannot get an installer of their own started.
QString releasePublicKeyPem();

} // namespace tallyra
