#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tallyra {

// Whether a base address may receive a bearer token: https, or plain http towards this machine.
bool isTokenSafeBase(const QUrl& base);

// The base address followed by the path segments, each percent-encoded as one segment (a "/" in
// an id stays inside its segment). An empty segment, "." or ".." raises ArgumentError: no id
// received from a remote service may climb out of its place in the path.
QUrl urlWithSegments(const QUrl& base, const QStringList& segments);

} // namespace tallyra
