#pragma once

#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace tallyra::test {

// Runs the openssl tool; its output, or a test failure with what it printed.
inline QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A release key made at test time with the openssl tool, which also signs.
class ReleaseSigner {
public:
    explicit ReleaseSigner(const QString& algorithm = QStringLiteral("ed25519"))
    {
        m_key = m_dir.filePath(QStringLiteral("release.pem"));
        runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm, QStringLiteral("-out"), m_key});
        m_publicPem = QString::fromLatin1(runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_key, QStringLiteral("-pubout")}));
    }
    const QString& publicPem() const { return m_publicPem; }

    // The base64 Ed25519 signature of `message`.
    QString sign(const QByteArray& message) const
    {
        const QString input = m_dir.filePath(QStringLiteral("message.bin"));
        QFile file(input);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(message);
        file.close();
        const QByteArray signature = runOpenssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                                 m_key, QStringLiteral("-rawin"), QStringLiteral("-in"), input});
        return QString::fromLatin1(signature.toBase64());
    }

private:
    QTemporaryDir m_dir;
    QString m_key;
    QString m_publicPem;
};

// Records what would have been started; refuses with `refusal` when it is set.
class RecordingLauncher final : public ProcessLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };
    void startDetached(const QString& program, const QStringList& arguments) override
    {
        if (!refusal.isEmpty())
            throw ProcessLaunchError(refusal);
        starts.append({program, arguments});
    }
    QList<Start> starts;
    QString refusal;
};

// An installer-like file of `size` bytes that differ from position to position.
inline QByteArray installerBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The feed's JSON descriptor of `installer`, signed by `signer`.
inline QByteArray signedDescriptor(const ReleaseSigner& signer, const QByteArray& installer, const QString& version,
                                   const QString& downloadUrl, bool mandatory)
{
    const QString digest = sha256Hex(installer);
    const QString signature = signer.sign((digest + version + QStringLiteral("tallyra")).toUtf8());
    return QStringLiteral(R"({"version":"%1","versionCode":1,"mandatory":%2,"downloadUrl":"%3","sha256":"%4",)"
                          R"("signature":"%5","sizeBytes":%6,"releaseNotesMd":"## Novedades\n\n- Arreglos",)"
                          R"("publishedAt":"2026-12-01T12:00:00Z"})")
        .arg(version, mandatory ? QStringLiteral("true") : QStringLiteral("false"), downloadUrl, digest, signature)
        .arg(installer.size())
        .toUtf8();
}

} // namespace tallyra::test
