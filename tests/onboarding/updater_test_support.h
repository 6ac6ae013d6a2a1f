/*
 * Joins the real update service, download, verification, storage and executor to replaceable outer
 * ends, so that a test sees the complete path of a run. A request goes through the HTTP client to
 * the rig's server, the file lands under the temporary home, and the start ends in the launcher.
 * State changes travel through UpdateStatus into the recorded list. Tests set the server's reply
 * and any file on disk before they start a run.
 */
#pragma once

#include "onboarding/application/update_service.h"
#include "onboarding/application/update_status.h"
#include "onboarding/infrastructure/download_service.h"
#include "onboarding/infrastructure/file_storage.h"
#include "onboarding/infrastructure/signature_verifier.h"
#include "onboarding/infrastructure/update_executor_windows.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/release_signing.h"
#include "support/short_silence_http_client.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <memory>

namespace tallyra::test {

// The updater over a loopback download server, a signing key of the test's own, a recording
// launcher and waits that only record how long they would have been.
struct UpdaterRig {
    // Members are destroyed in reverse order, so the service goes before the status, the lists and
    // the home that its callbacks use.
    TempHome home;
    LoopbackHttpServer server;
    ReleaseSigner signer;
    std::shared_ptr<ShortSilenceHttpClient> http =
        std::make_shared<ShortSilenceHttpClient>(std::make_shared<QtHttpClient>());
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    UpdateStatus status;
    QList<UpdateState> states;
    QList<std::chrono::milliseconds> waits;
    // How often the executor asked the application to quit.
    int quits = 0;
    std::shared_ptr<UpdateService> service;

    // `inactivity`: how long the download server may stay silent (short in tests that stall it);
    // `minimumRate`: the slowest transfer an attempt is given time for.
    explicit UpdaterRig(const QString& releaseKeyPem = {},
                        std::chrono::milliseconds inactivity = DownloadService::kInactivityLimit,
                        qint64 minimumRate = DownloadService::kMinimumBytesPerSecond)
    {
        // Connected before the service exists, so the list holds the first change as well. The
        // lambdas capture the rig's address, so a rig must stay where it was built.
        QObject::connect(&status, &UpdateStatus::stateChanged, [this](UpdateState, UpdateState now) { states.append(now); });
        // Finishes without suspending. Download and executor share it, so the list shows retry and
        // start waits in the order they occurred.
        auto wait = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            waits.append(duration);
            co_return;
        };
        UpdateStatus* published = &status;
        service = std::make_shared<UpdateService>(UpdateService::Deps{
            .download = std::make_shared<DownloadService>(http, wait, inactivity, minimumRate),
            .verifier = std::make_shared<SignatureVerifier>(releaseKeyPem.isEmpty() ? signer.publicPem() : releaseKeyPem),
            .executor = std::make_shared<UpdateExecutorWindows>(launcher, wait, [this] { ++quits; }),
            .storage = std::make_shared<FileStorage>([this] { return home.paths().temporaryDir(); }),
            .onState = [published](UpdateState state) { published->setState(state); },
            .onInfo = [published](const UpdateInfo& info) { published->setInfo(info); },
        });
    }
    // Ends requests a test may have left open, while the objects behind them still exist.
    ~UpdaterRig() { http->close(); }

    // A signed descriptor of `installer` served at /files/installer.exe.
    UpdateInfo release(const QByteArray& installer, const QString& version = QStringLiteral("2.8.0")) const
    {
        UpdateInfo info;
        info.version = version;
        info.versionCode = 281;
        info.downloadUrl = server.baseUrl().toString() + QStringLiteral("/files/installer.exe");
        info.sha256 = sha256Hex(installer);
        // The message is put together by hand and not with SignatureVerifier::signedMessage, so a
        // change of format there makes the tests fail instead of passing unnoticed.
        info.signature = signer.sign((info.sha256 + version + QStringLiteral("tallyra")).toUtf8());
        // Tests that serve a longer body rely on this being the true size.
        info.sizeBytes = installer.size();
        info.publishedAt = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        return info;
    }

    QString installerPath(const QString& version = QStringLiteral("2.8.0")) const
    {
        return home.paths().temporaryDir() + QStringLiteral("/tallyra-updater/tallyra_") + version + QStringLiteral(".exe");
    }

    QByteArray installerOnDisk(const QString& version = QStringLiteral("2.8.0")) const
    {
        QFile file(installerPath(version));
        // A missing file and an empty one look the same here. Tests that need the difference use
        // QFile::exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void putInstaller(const QByteArray& bytes, const QString& version = QStringLiteral("2.8.0")) const
    {
        // Without the folder, opening the file for writing would fail.
        QDir().mkpath(home.paths().temporaryDir() + QStringLiteral("/tallyra-updater"));
        QFile file(installerPath(version));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk when the QFile closes at the end of this method, so a run
        // started afterwards sees the full size.
        file.write(bytes);
    }
};

} // namespace tallyra::test
