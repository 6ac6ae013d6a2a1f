/*
 * Computes a file's SHA-256 with OpenSSL, feeding it one piece at a time and pausing now and then
 * for the event loop. The OpenSSL functions are reached through cryptoLibrary(), and a failure to
 * read or to set up the digest is thrown as an UpdateException.
 */
#include "onboarding/infrastructure/file_digest.h"

#include "onboarding/domain/update_errors.h"
#include "platform/crypto_library.h"

#include <QCoro/QCoroTimer>
#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace tallyra {

namespace {

// Lets unique_ptr release the context on every way out, exceptions included.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_free)(context); }
};

constexpr qint64 pieceSize = 1 << 20;

} // namespace

QString bytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The path is taken by value because the coroutine can outlive the caller's argument.
QCoro::Task<QString> sha256OfFile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateException(QStringLiteral("Could not read the installer: ") + file.errorString());
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_new)());
    if (!context
        || TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestInit_ex)(
               context.get(), TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_sha256)(), nullptr)
            != 1)
        throw UpdateException(QStringLiteral("SHA-256 is not available"));
    // Left uninitialised, as only the bytes just read are hashed.
    QByteArray piece(pieceSize, Qt::Uninitialized);
    for (int round = 0;; ++round) {
        const qint64 read = file.read(piece.data(), pieceSize);
        if (read < 0)
            throw UpdateException(QStringLiteral("Could not read the installer: ") + file.errorString());
        // Zero means the end of the file; an empty file gets the digest of no bytes.
        if (read == 0)
            break;
        const auto update = TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestUpdate);
        update(context.get(), piece.constData(), static_cast<size_t>(read));
        // Every 8 MiB the window gets its turn.
        if (round % 8 == 7) {
            auto yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(yielding);
        }
    }
    // Large enough for any OpenSSL digest; SHA-256 sets length to 32, which gives 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestFinal_ex)(context.get(), digest, &length);
    co_return bytesToHex(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)));
}

} // namespace tallyra
