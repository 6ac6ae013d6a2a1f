#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace tallyra {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read piece by piece and letting the
// event loop run between pieces, so a large installer neither sits in memory nor stalls the window.
QCoro::Task<QString> sha256OfFile(QString path);

// Each byte as two lower-case hexadecimal digits, in order.
QString bytesToHex(const QByteArray& bytes);

} // namespace tallyra
