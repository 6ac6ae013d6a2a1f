#pragma once

#include <QUrl>

namespace tallyra {

// The base address with `path` appended (a base with or without a trailing slash alike).
QUrl makerApiUrl(const QUrl& base, const QString& path);

} // namespace tallyra
