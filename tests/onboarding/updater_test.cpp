/*
 * Runs the whole updater against a loopback HTTP server and checks what it leaves behind. A test
 * builds an UpdaterRig, sets the server's reply, makes a signed UpdateInfo with release() and runs
 * it, mostly through failureOf, which turns a thrown failure into text that can be compared. The
 * evidence is then read from the rig: published states, recorded waits, launcher starts, received
 * requests and the file on disk. Table tests build a new rig for each row, so no file or request
 * carries over. The last test checks the signature format without a rig.
 */
#include "updater_test_support.h"

#include "core/error.h"
#include "core/version.h"
#include "onboarding/domain/update_errors.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include "shared/logging/error_handlers.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;
using test::UpdaterRig;
using namespace std::chrono_literals;

namespace {

// The run's failure as "<type>: <message>", or "" when it completed.
QString failureOf(UpdaterRig& rig, const UpdateInfo& info)
{
    // An empty result means only that nothing was thrown: a start dropped because another run is
    // in progress returns without an error too. Tests that need a real run therefore check the
    // launcher or the requests as well.
    try {
        runTask(rig.service->runUpdate(info));
    } catch (const UpdateException& failure) {
        // toString() would not do here: for a DownloadFailedException it yields "UpdateException:
        // HTTP 500", which hides the subtype. typeName() keeps the refusal kinds apart.
        return failure.typeName() + QStringLiteral(": ") + failure.message();
    } catch (const Error& failure) {
        return failure.toString();
    }
    return {};
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits: 0100600 becomes 0600. If lstat fails, the zeroed struct gives 0, which
// matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// The states of a run called directly through runUpdate, which has no "available" before it.
// "ready" is published before the installer is started, so reaching it does not prove a launch.
const QList<UpdateState> kStartedRun = {UpdateState::downloading, UpdateState::verifying, UpdateState::ready};

} // namespace

TEST(UpdaterTest, ASignedInstallerIsDownloadedVerifiedAndStartedAsAnArgumentList)
{
    UpdaterRig rig;
    const QByteArray installer = test::installerBytes(300000);
    rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
    const UpdateInfo info = rig.release(installer);

    EXPECT_EQ(failureOf(rig, info), QString());

    EXPECT_EQ(rig.states, kStartedRun);
    ASSERT_EQ(rig.launcher->starts.size(), 1);
    // The path is handed over as the program itself with an empty argument list, so no command
    // line is put together that would need quoting.
    EXPECT_EQ(rig.launcher->starts.at(0).program, rig.installerPath());
    EXPECT_TRUE(rig.launcher->starts.at(0).arguments.isEmpty());
    // Retry waits are recorded in this same list, so a single 500 ms entry also shows that no
    // download attempt was repeated.
    EXPECT_EQ(rig.waits, QList<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(rig.quits, 1);
    EXPECT_EQ(rig.installerOnDisk(), installer);
    // The user's alone, in a folder of the user's alone.
    EXPECT_EQ(modeOf(rig.installerPath()), 0600u);
    // lstat on the folder itself: 0700 keeps other users from listing it or swapping the file
    // inside it.
    EXPECT_EQ(modeOf(QFileInfo(rig.installerPath()).absolutePath()), 0700u);
    ASSERT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.server.requests().at(0).path, QByteArrayLiteral("/files/installer.exe"));
    // Nothing was on disk before the run, so there is no offset to resume from.
    EXPECT_FALSE(rig.server.requests().at(0).hasHeader("range"));
    EXPECT_FALSE(rig.server.requests().at(0).hasHeader("authorization"));
}

TEST(UpdaterTest, ADroppedConnectionIsResumedWithRangeAfterAWait)
{
    UpdaterRig rig;
    const QByteArray installer = test::installerBytes(400000);
    // Every request for the whole file is dropped after 150,000 bytes, a resumed one is served.
    // (The network stack may send the first request again by itself when the connection ends
    // before it has read the answer; that copy is dropped the same way.)
    rig.server.setHandler([installer](const test::ReceivedRequest& request) {
        // The Range header alone tells the first attempt from the resumed one, so the handler
        // needs no counter that a repeated request could upset.
        return request.hasHeader("range") ? LoopbackHttpServer::download(installer)
                                          : LoopbackHttpServer::download(installer, 150000);
    });
    const UpdateInfo info = rig.release(installer);

    EXPECT_EQ(failureOf(rig, info), QString());

    const auto& requests = rig.server.requests();
    ASSERT_GE(requests.size(), 2);
    // Stops one short of the end: the last request is the resumed one, and however many came
    // before it must have asked for the whole file.
    for (qsizetype i = 0; i + 1 < requests.size(); ++i)
        EXPECT_FALSE(requests.at(i).hasHeader("range")) << i;
    // Range offsets count from zero: bytes 0 to 149999 are on disk, so the next one needed is
    // number 150000.
    EXPECT_EQ(requests.last().header("range"), QByteArrayLiteral("bytes=150000-"));
    // One failed attempt costs one wait of 1 s. The 500 ms belongs to the later start of the
    // installer, as in a run without a failure.
    EXPECT_EQ(rig.waits, (QList<std::chrono::milliseconds>{1s, 500ms}));
    // Equality with the full 400,000 bytes shows that the resumed part was joined on at the right
    // offset, with no gap or overlap.
    EXPECT_EQ(rig.installerOnDisk(), installer);
    EXPECT_EQ(rig.launcher->starts.size(), 1);
}

TEST(UpdaterTest, WhatIsAlreadyOnDiskDecidesTheRequest)
{
    const QByteArray installer = test::installerBytes(5000);
    // One row: the bytes found on disk, the server's answer, and the request that must follow. An
    // empty range stands for a request without that header.
    struct Case {
        const char* name;
        QByteArray present;
        LoopbackHttpServer::Reply reply;
        QByteArray range;
        qsizetype requests;
    };
    // A server that ignores Range and sends the whole file again.
    LoopbackHttpServer::Reply whole = LoopbackHttpServer::answer(200, installer);
    // The size on disk is compared with the 5000 announced bytes: 5000 and 5001 need no request,
    // 1000 asks for "bytes=1000-", and 0 asks for the whole file because there is nothing to
    // resume.
    const QList<Case> cases = {
        {"complete file: no request", installer, LoopbackHttpServer::download(installer), {}, 0},
        {"longer file: no request, the digest decides", installer + "x", LoopbackHttpServer::download(installer), {}, 0},
        {"1000 bytes, 206 appended", installer.left(1000), LoopbackHttpServer::download(installer), "bytes=1000-", 1},
        {"1000 stale bytes, 200 replaces them", QByteArray(1000, 'z'), whole, "bytes=1000-", 1},
        {"empty file: no Range", QByteArray(), LoopbackHttpServer::download(installer), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRig rig;
        rig.server.setDefaultReply(c.reply);
        // Must come before the run, because the updater looks at the file's size to decide on its
        // request.
        rig.putInstaller(c.present);
        const QString failure = failureOf(rig, rig.release(installer));
        EXPECT_EQ(rig.server.requests().size(), c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(rig.server.requests().at(0).header("range"), c.range);
        }
        if (c.present.size() > installer.size()) {
            // Longer than announced: the digest refuses it and the file goes.
            EXPECT_TRUE(failure.startsWith(QStringLiteral("Sha256MismatchException: SHA-256 mismatch: expected ")));
            // With the file gone, a later run starts from nothing. Were it kept, its 5001 bytes
            // would again lead to no request and the same refusal.
            EXPECT_FALSE(QFile::exists(rig.installerPath()));
        } else {
            // For the stale row this also proves the replacement: 1000 'z' bytes followed by
            // installer data could not match the signed digest.
            EXPECT_EQ(failure, QString());
            EXPECT_EQ(rig.launcher->starts.size(), 1);
        }
    }
}

TEST(UpdaterTest, RefusedStatusesEndTheRunAtOnceAndKeepThePartialFile)
{
    const QByteArray installer = test::installerBytes(5000);
    struct Case {
        LoopbackHttpServer::Reply reply;
        QString failure;
    };
    // In each row the server did answer, so the failure carries the status. This is what separates
    // them from network failures, which are retried.
    const QList<Case> cases = {
        {LoopbackHttpServer::answer(416), QStringLiteral("DownloadFailedException: HTTP 416")},
        {LoopbackHttpServer::answer(500), QStringLiteral("DownloadFailedException: HTTP 500")},
        // A redirect is not followed: the address was checked, where it leads was not.
        {LoopbackHttpServer::redirect(302, QUrl(QStringLiteral("http://127.0.0.1:9/elsewhere.exe"))),
         QStringLiteral("DownloadFailedException: HTTP 302")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        UpdaterRig rig;
        rig.server.setDefaultReply(c.reply);
        // A partial file makes the request a resumed one and gives the test something that a
        // refused answer could damage.
        rig.putInstaller(installer.left(1000));
        EXPECT_EQ(failureOf(rig, rig.release(installer)), c.failure);
        EXPECT_EQ(rig.server.requests().size(), 1);
        // No recorded wait means no second attempt was planned: a status is taken as final for
        // this run.
        EXPECT_TRUE(rig.waits.isEmpty());
        EXPECT_EQ(rig.states, (QList<UpdateState>{UpdateState::downloading, UpdateState::error}));
        // The same 1000 bytes must remain, so that a later run can go on from there.
        EXPECT_EQ(rig.installerOnDisk(), installer.left(1000));
    }
}

TEST(UpdaterTest, ThreeNetworkFailuresInARowWaitOneThenTwoSecondsThenGiveUp)
{
    UpdaterRig rig;
    // The connection ends without any HTTP answer, so there is no status to report and the attempt
    // counts as a network failure.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    const QByteArray installer = test::installerBytes(5000);

    EXPECT_EQ(failureOf(rig, rig.release(installer)), QStringLiteral("DownloadFailedException: Network error after retries"));
    // At least one request per attempt (Qt may send one again by itself on an unanswered connection).
    EXPECT_GE(rig.server.requests().size(), 3);
    // Three attempts have two gaps between them. After the third failure the run ends without a
    // further wait.
    EXPECT_EQ(rig.waits, (QList<std::chrono::milliseconds>{1s, 2s}));
    EXPECT_EQ(rig.status.state(), UpdateState::error);
    // The subtype does not show in toString(): both lines begin with the base name. failureOf
    // depends on this difference when it uses typeName() instead.
    EXPECT_EQ(UpdateException(QStringLiteral("x")).toString(), QStringLiteral("UpdateException: x"));
    EXPECT_EQ(DownloadFailedException(QStringLiteral("HTTP 500")).toString(), QStringLiteral("UpdateException: HTTP 500"));
}

TEST(UpdaterTest, AnAnswerLongerThanTheDeclaredSizeStopsThereAndFails)
{
    // The size a release declared, and a body the test never holds: 300 MiB made as it is sent.
    const QByteArray installer = test::installerBytes(5056);
    // 300 * 1024 * 1024 is 314572800, the figure that appears in the expected messages below.
    constexpr qint64 kHuge = 300LL * 1024 * 1024;
    // The last position in a Content-Range is inclusive, so the header reads "bytes
    // 1000-314572799/314572800".
    const QByteArray hugeRange = "Content-Range: bytes 1000-" + QByteArray::number(kHuge - 1) + '/' + QByteArray::number(kHuge);
    const QString prefix = QStringLiteral("DownloadFailedException: The installer would pass its declared size: ");
    struct Case {
        const char* name;
        QByteArray present;
        LoopbackHttpServer::Reply reply;
        // Empty: only the prefix and " bytes of 5056" are known.
        QString failure;
    };
    // The figure in the message is the size the file would reach. A plain Content-Length gives
    // 314572800, and so does the total in Content-Range. In the fourth row the range looks right
    // (1000 to 5055 ends at 5056), but the length does not: 1000 on disk plus 314572800 gives
    // 314573800. Without a usable length, the excess shows only while data arrives, so the figure
    // depends on how the data was split.
    const QList<Case> cases = {
        {"endless body, no length", {}, LoopbackHttpServer::generated(200, kHuge, false), {}},
        {"Content-Length announces more", {}, LoopbackHttpServer::generated(200, kHuge, true),
         prefix + QStringLiteral("314572800 bytes of 5056")},
        {"Content-Range announces more", installer.left(1000),
         LoopbackHttpServer::generated(206, kHuge, false, {}, {hugeRange}),
         prefix + QStringLiteral("314572800 bytes of 5056")},
        {"a part longer than its range", installer.left(1000),
         LoopbackHttpServer::generated(206, kHuge, true, {}, {"Content-Range: bytes 1000-5055/5056"}),
         prefix + QStringLiteral("314573800 bytes of 5056")},
        {"a part without length that runs on", installer.left(1000),
         LoopbackHttpServer::generated(206, kHuge, false, {}, {"Content-Range: bytes 1000-5055/5056"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRig rig;
        rig.server.setDefaultReply(c.reply);
        // Rows without earlier bytes start with no file at all, which is a different start from an
        // empty file.
        if (!c.present.isEmpty())
            rig.putInstaller(c.present);
        const QString failure = failureOf(rig, rig.release(installer));
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(failure.startsWith(prefix) && failure.endsWith(QStringLiteral(" bytes of 5056")))
                << failure.toStdString();
        } else {
            EXPECT_EQ(failure, c.failure);
        }
        // Not written past the declared size, not asked again, and the server stopped early.
        EXPECT_LE(QFileInfo(rig.installerPath()).size(), installer.size());
        // The bytes from before the run must survive the refusal unchanged. For rows without any,
        // this compares two empty arrays and holds trivially.
        EXPECT_EQ(rig.installerOnDisk().left(c.present.size()), c.present);
        // An oversized answer is a verdict about the server's data and not a dropped connection,
        // so repeating the request is not tried.
        EXPECT_EQ(rig.server.requests().size(), 1);
        EXPECT_TRUE(rig.waits.isEmpty());
        // The bound is loose on purpose: socket buffers may take in a good deal before the server
        // notices the closed connection, yet 32 MiB is still far below the 300 MiB on offer.
        EXPECT_LT(rig.server.generatedBytesSent(), 32 * 1024 * 1024);
        EXPECT_EQ(rig.states, (QList<UpdateState>{UpdateState::downloading, UpdateState::error}));
        EXPECT_TRUE(rig.launcher->starts.isEmpty());
    }
}

TEST(UpdaterTest, ASilentDownloadServerIsANetworkFailureAndTheRunEndsInError)
{
    // Silent for longer than the (test's short) limit: each attempt fails like a dropped connection.
    UpdaterRig rig;
    // Overrides the limit in the rig's HTTP client, so three silent attempts take a fraction of a
    // second.
    rig.http->silenceLimit = 50ms;
    rig.server.setDefaultReply(LoopbackHttpServer::stall());
    const QByteArray installer = test::installerBytes(5000);
    const UpdateInfo info = rig.release(installer);

    EXPECT_EQ(failureOf(rig, info), QStringLiteral("DownloadFailedException: Network error after retries"));
    // A lower bound only, since the network stack may repeat an unanswered request without the
    // updater knowing.
    EXPECT_GE(rig.server.requests().size(), 3);
    EXPECT_EQ(rig.waits, (QList<std::chrono::milliseconds>{1s, 2s}));
    EXPECT_EQ(rig.states, (QList<UpdateState>{UpdateState::downloading, UpdateState::error}));
    // The running mark has to be cleared on the failure path as well, or the start further down
    // would be dropped without an error.
    EXPECT_FALSE(rig.service->isRunning());

    // The next start is a run of its own, not dropped as one already in progress; it downloads
    // within the program's own limit.
    rig.http->silenceLimit.reset();
    rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
    EXPECT_EQ(failureOf(rig, info), QString());
    // Needed beside the empty failure text, which a dropped start would give as well.
    EXPECT_EQ(rig.launcher->starts.size(), 1);
}

TEST(UpdaterTest, ATricklingDownloadEndsAtItsDeadlineAsAnExpectedFailureAndFreesTheNextRun)
{
    // One byte every 20 ms is never silent for the 200 ms limit; at 1 MB/s the 5,056 bytes are due
    // within 200 ms + 5 ms (in the application: 60 s + the size at 32 KiB/s).
    UpdaterRig rig({}, 200ms, 1000 * 1000);
    const QByteArray installer = test::installerBytes(5056);
    // 5056 bytes at 20 ms each would take about 101 s, while an attempt of 205 ms sees roughly ten
    // of them. The silence limit alone would never end this transfer.
    rig.server.setDefaultReply(LoopbackHttpServer::trickle(200, installer, 20));
    const UpdateInfo info = rig.release(installer);
    int reported = 0;
    // Counts errors that reach the application's handler. A run begun with startRun has no caller
    // to throw to, so an escaping exception would have to show up there.
    setAppErrorHook([&reported](std::exception_ptr, const QString&) { ++reported; });

    // The waits of 1 s and 2 s are recorded and not slept, so this clock measures the attempts
    // themselves.
    QElapsedTimer clock;
    clock.start();
    // Started as the dialogs start it: nobody waits for the run.
    rig.service->startRun(info);
    ASSERT_TRUE(test::waitUntil([&] { return rig.status.state() == UpdateState::error; }));
    // Far below the trickle's 100 s: each attempt ends at its deadline.
    EXPECT_LT(clock.elapsed(), 30000) << "three attempts of about 205 ms each";
    // Exactly three, unlike the tests with silent servers: here each connection was answered, so
    // the network stack has no reason to repeat a request by itself.
    EXPECT_EQ(rig.server.requests().size(), 3);
    EXPECT_EQ(rig.waits, (QList<std::chrono::milliseconds>{1s, 2s}));
    EXPECT_LT(QFileInfo(rig.installerPath()).size(), installer.size());
    // Waited for separately because the error state is published from inside the run, which may
    // still be finishing at that moment.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.service->isRunning(); }));
    // An expected outcome: the error state says it, nothing goes out as an uncaught error.
    EXPECT_EQ(reported, 0);
    // The hook holds a reference to a local variable and would otherwise stay installed for later
    // tests.
    clearAppErrorHook();

    // "Reintentar" is a run of its own, not dropped as one already in progress.
    rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
    EXPECT_EQ(failureOf(rig, info), QString());
    EXPECT_EQ(rig.launcher->starts.size(), 1);
}

TEST(UpdaterTest, ReleasesThatMustNotRunAreRefusedWithTheErrorState)
{
    const QByteArray installer = test::installerBytes(20000);
    // A valid key pair of the same kind, but not the one whose public half the rig's verifier
    // holds.
    test::ReleaseSigner other;
    test::ReleaseSigner x25519(QStringLiteral("x25519"));
    // "change" edits the announcement or the served bytes after signing. An empty releaseKey
    // leaves the rig's own key in place, and fileRemains says whether the download survives the
    // refusal.
    struct Case {
        const char* name;
        std::function<void(UpdateInfo&, QByteArray& served)> change;
        QString releaseKey;
        QString failure;
        bool fileRemains;
    };
    // The tampered row flips one bit and keeps the length, so only the digest can notice. The
    // upper-case row shows that digests are compared as text, case included. In the version row
    // the signature still covers "2.8.0", so announcing 2.9.0 breaks it. The last row differs from
    // the rest: a signature that cannot be decoded is a plain UpdateException, and the file stays.
    const QList<Case> cases = {
        {"a tampered byte", [](UpdateInfo&, QByteArray& served) { served[777] = static_cast<char>(served[777] ^ 0x01); },
         {}, QStringLiteral("Sha256MismatchException: SHA-256 mismatch: expected "), false},
        {"an upper-case digest", [](UpdateInfo& info, QByteArray&) { info.sha256 = info.sha256.toUpper(); },
         {}, QStringLiteral("Sha256MismatchException: SHA-256 mismatch: expected "), false},
        {"a signature by another key",
         [&other](UpdateInfo& info, QByteArray&) { info.signature = other.sign((info.sha256 + info.version + "tallyra").toUtf8()); },
         {}, QStringLiteral("SignatureMismatchException: Ed25519 release signature verification failed"), false},
        {"a signature over another version",
         [](UpdateInfo& info, QByteArray&) { info.version = QStringLiteral("2.9.0"); },
         {}, QStringLiteral("SignatureMismatchException: Ed25519 release signature verification failed"), false},
        {"a release key of another kind (same size, other header)", [](UpdateInfo&, QByteArray&) {}, x25519.publicPem(),
         QStringLiteral("SignatureMismatchException: Release public key is not an Ed25519 key (unexpected SPKI header)"), false},
        {"a release key of the wrong size", [](UpdateInfo&, QByteArray&) {},
         QStringLiteral("-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n"),
         QStringLiteral("SignatureMismatchException: Release public key has unexpected SPKI size - expected 44 bytes "
                        "(12-byte Ed25519 header + 32-byte key)"), false},
        {"a release key that is not base64", [](UpdateInfo&, QByteArray&) {},
         QStringLiteral("-----BEGIN PUBLIC KEY-----\nMCow*BQYDK2Vw\n-----END PUBLIC KEY-----\n"),
         QStringLiteral("SignatureMismatchException: Release public key PEM contains invalid base64"), false},
        {"a signature that is not base64", [](UpdateInfo& info, QByteArray&) { info.signature = QStringLiteral("%%%"); },
         {}, QStringLiteral("UpdateException: Release signature is not valid base64"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRig rig(c.releaseKey);
        UpdateInfo info = rig.release(installer);
        QByteArray served = installer;
        // Has to follow release(), which signs: changing the data first would simply produce a
        // valid release of the changed data.
        c.change(info, served);
        rig.server.setDefaultReply(LoopbackHttpServer::download(served));
        // The file name follows the announced version, and one row changes it to 2.9.0. Looking
        // under the default 2.8.0 would then find nothing and prove nothing.
        const QString version = info.version;
        const QString failure = failureOf(rig, info);
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        EXPECT_EQ(rig.status.state(), UpdateState::error);
        // The launcher must stay untouched in all rows, including the one that keeps its file.
        EXPECT_TRUE(rig.launcher->starts.isEmpty());
        EXPECT_EQ(QFile::exists(rig.installerPath(version)), c.fileRemains);
    }
}

TEST(UpdaterTest, VersionsAndAddressesThatMustNotBeFetchedAreRefusedBeforeAnythingIsWritten)
{
    const QByteArray installer = test::installerBytes(2000);
    struct Case {
        QString version;
        QString address;
        QString failure;
    };
    // A version that is not plain numbers counts as not above the running one, even when its
    // digits look higher, as in "2.8.0-beta" or "../../3.0.0". The address rows use an acceptable
    // version, so that it is the address that gets refused. ftp is refused even on a loopback
    // address.
    const QList<Case> cases = {
        {QStringLiteral("2.7.0"), {}, QStringLiteral("UpdateRefusedException: Version 2.7.0 is not above the running version ") + productVersion()},
        {productVersion(), {}, QStringLiteral("UpdateRefusedException: Version %1 is not above the running version %1").arg(productVersion())},
        {QStringLiteral("2.8.0-beta"), {}, QStringLiteral("UpdateRefusedException: Version 2.8.0-beta is not above")},
        {QStringLiteral("../../3.0.0"), {}, QStringLiteral("UpdateRefusedException: Version ../../3.0.0 is not above")},
        {QStringLiteral("2.8.0"), QStringLiteral("http://downloads.example.com/installer.exe"),
         QStringLiteral("UpdateRefusedException: Download address must be https: http://downloads.example.com/installer.exe")},
        {QStringLiteral("2.8.0"), QStringLiteral("ftp://127.0.0.1/installer.exe"),
         QStringLiteral("UpdateRefusedException: Download address must be https")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString() + " " + c.address.toStdString());
        UpdaterRig rig;
        rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
        UpdateInfo info = rig.release(installer, c.version);
        if (!c.address.isEmpty())
            info.downloadUrl = c.address;
        const QString failure = failureOf(rig, info);
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        // The refusal happens inside the run: "downloading" is already published when the check
        // fails, although no request has gone out.
        EXPECT_EQ(rig.states, (QList<UpdateState>{UpdateState::downloading, UpdateState::error}));
        EXPECT_TRUE(rig.server.requests().isEmpty());
        // The path is spelled out from the raw version text, because the storage itself would
        // throw for some of these versions.
        EXPECT_FALSE(QFileInfo::exists(rig.home.paths().temporaryDir() + QStringLiteral("/tallyra-updater/tallyra_")
                                       + c.version + QStringLiteral(".exe")));
    }
}

TEST(UpdaterTest, OnlyAPlainVersionTextBecomesPartOfTheFileName)
{
    test::TempHome home;
    const FileStorage storage([&home] { return home.paths().temporaryDir(); });
    UpdateInfo info;
    info.version = QStringLiteral("2.8.0");
    EXPECT_EQ(storage.installerPathFor(info),
              home.paths().temporaryDir() + QStringLiteral("/tallyra-updater/tallyra_2.8.0.exe"));
    // Asking for the path must not create the file, since its presence and size decide the next
    // request.
    EXPECT_FALSE(QFile::exists(storage.installerPathFor(info)));
    // Separators of both kinds, a drive prefix, an empty number between dots, an empty text and a
    // trailing newline. The last matters because a pattern that ends in $ can match just before a
    // final newline.
    for (const char* version : {"2.8.0/x", "..\\x", "c:2.8", "2..8", "", "2.8\n"}) {
        SCOPED_TRACE(version);
        info.version = QString::fromLatin1(version);
        EXPECT_THROW(storage.installerPathFor(info), UpdateRefusedException);
    }
    // This also holds if the folder was never created, because QDir finds no entries in either
    // case.
    EXPECT_TRUE(QDir(home.paths().temporaryDir() + QStringLiteral("/tallyra-updater")).isEmpty());
}

TEST(UpdaterTest, TheDownloadFolderAndFileMustBeTheUsersOwn)
{
    const QByteArray installer = test::installerBytes(2000);
    {
        SCOPED_TRACE("folder name held by a link elsewhere");
        UpdaterRig rig;
        QTemporaryDir elsewhere;
        // The second argument is the link's own name, so the updater's folder name now leads to a
        // directory it did not make.
        ASSERT_TRUE(QFile::link(elsewhere.path(), rig.home.paths().temporaryDir() + QStringLiteral("/tallyra-updater")));
        rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
        EXPECT_TRUE(failureOf(rig, rig.release(installer)).startsWith(QStringLiteral("UpdateRefusedException: Download folder unusable")));
        // An empty target shows that nothing was written through the link before the refusal.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_TRUE(rig.server.requests().isEmpty());
    }
    {
        SCOPED_TRACE("installer name held by a link to another file");
        UpdaterRig rig;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        // Makes a real folder first, so that the installer's name is the only link on the path and
        // the folder check does not end the run earlier.
        QDir().mkpath(QFileInfo(rig.installerPath()).absolutePath());
        ASSERT_TRUE(QFile::link(victim, rig.installerPath()));
        rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
        // The link's target is shorter than the installer, so a download is attempted and refused.
        const QString failure = failureOf(rig, rig.release(installer));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("UpdateException: Could not open the installer file"))) << failure.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Read through the target's own path: neither truncated nor extended by the attempted
        // download.
        EXPECT_EQ(file.readAll(), QByteArrayLiteral("keep me"));
        EXPECT_TRUE(rig.launcher->starts.isEmpty());
    }
}

TEST(UpdaterTest, TheStartChecksTheVerifiedFileAgain)
{
    const QByteArray installer = test::installerBytes(8000);
    struct Case {
        const char* name;
        // Called with the installer's path at the moment between verification and start.
        std::function<void(const QString& path)> meddle;
        QString failure;
    };
    const QList<Case> cases = {
        {"removed after verification", [](const QString& path) { QFile::remove(path); },
         QStringLiteral("ExecutorFailedException: Installer not found at ")},
        {"changed after verification",
         [](const QString& path) {
             // ReadWrite opens without truncating, so one byte at offset 10 is overwritten and the
             // size stays 8000. A check of existence or size alone would pass this file.
             QFile file(path);
             if (file.open(QIODevice::ReadWrite)) {
                 file.seek(10);
                 file.write("X");
             }
         },
         QStringLiteral("Sha256MismatchException: SHA-256 mismatch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRig rig;
        rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
        // The signal has no receiver object here, so the slot runs directly inside the emission.
        // The file is therefore already changed when the run goes on from "ready" to the start.
        QObject::connect(&rig.status, &UpdateStatus::stateChanged, [&](UpdateState, UpdateState now) {
            if (now == UpdateState::ready)
                c.meddle(rig.installerPath());
        });
        const QString failure = failureOf(rig, rig.release(installer));
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        // Only the "not found" message names a path, so the other row passes this line without a
        // check.
        EXPECT_TRUE(failure.contains(QStringLiteral("Installer not found at ")) ? failure.endsWith(rig.installerPath()) : true);
        EXPECT_EQ(rig.status.state(), UpdateState::error);
        EXPECT_TRUE(rig.launcher->starts.isEmpty());
        // The application must stay open when no installer was started, or the user would be left
        // with neither.
        EXPECT_EQ(rig.quits, 0);
    }
}

TEST(UpdaterTest, ASystemThatRefusesTheStartLeavesTheVerifiedInstallerForARetry)
{
    UpdaterRig rig;
    const QByteArray installer = test::installerBytes(6000);
    rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
    // A non-empty text makes the recording launcher refuse with it. Clearing it further down lets
    // the next start through.
    rig.launcher->refusal = QStringLiteral("Permission denied");
    const UpdateInfo info = rig.release(installer);

    EXPECT_EQ(failureOf(rig, info), QStringLiteral("ExecutorFailedException: Failed to launch installer: Permission denied"));
    EXPECT_EQ(rig.status.state(), UpdateState::error);
    EXPECT_EQ(rig.installerOnDisk(), installer);

    // The retry verifies the file on disk again, without downloading it.
    rig.launcher->refusal.clear();
    EXPECT_EQ(failureOf(rig, info), QString());
    // Still the one request of the first run: a file of the announced size needs no download, only
    // verification.
    EXPECT_EQ(rig.server.requests().size(), 1);
    // One entry after two runs, so the refused attempt is not among the recorded starts.
    EXPECT_EQ(rig.launcher->starts.size(), 1);
}

namespace {
// The first run's own outcome is not what the test looks at; it is printed, not lost.
QCoro::Task<void> swallow(QCoro::Task<void> task)
{
    try {
        // The task is taken by value and so lives in this coroutine's frame. With a reference it
        // could be gone before the awaited run ends.
        co_await std::move(task);
    } catch (...) {
        qInfo("first update run ended with: %s", qPrintable(exceptionText(std::current_exception())));
    }
}
} // namespace

TEST(UpdaterTest, OneRunAtATime)
{
    UpdaterRig rig;
    // A server that never answers holds the first run in its download while the second start is
    // tried.
    rig.server.setDefaultReply(LoopbackHttpServer::stall());
    const QByteArray installer = test::installerBytes(3000);
    const UpdateInfo info = rig.release(installer);

    bool firstEnded = false;
    // The captures live in the lambda object and not in the coroutine frame, so the lambda needs a
    // name and must outlive the run. Calling a temporary would leave the references dangling at
    // the first suspension.
    auto first = [&]() -> QCoro::Task<void> {
        auto run = swallow(rig.service->runUpdate(info));
        co_await std::move(run);
        firstEnded = true;
    };
    auto running = first();
    // Once the request has arrived, the first run is certainly past its start and inside the
    // download.
    ASSERT_TRUE(test::waitUntil([&] { return rig.server.requests().size() == 1; }));
    EXPECT_TRUE(rig.service->isRunning());

    // A second start and a new announcement while the first run downloads change nothing.
    runTask(rig.service->runUpdate(info));
    // A higher version is used, so that being busy is the only ground for ignoring it.
    rig.service->onUpdateAvailable(rig.release(installer, QStringLiteral("2.9.0")));
    EXPECT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.states, QList<UpdateState>{UpdateState::downloading});
    // Info set now would describe 2.9.0 while 2.8.0 is still downloading.
    EXPECT_FALSE(rig.status.info().has_value());

    // Ends the stalled request at once instead of waiting for the silence limit and the retries.
    rig.http->close();
    ASSERT_TRUE(test::waitUntil([&] { return firstEnded; }));
    EXPECT_FALSE(rig.service->isRunning());
}

TEST(UpdaterTest, AnAnnouncementIsPublishedAndAMandatoryOneStartsItsRun)
{
    const QByteArray installer = test::installerBytes(4000);
    {
        SCOPED_TRACE("optional");
        UpdaterRig rig;
        const UpdateInfo info = rig.release(installer);
        rig.service->onUpdateAvailable(info);
        // The info is compared as a whole, so the dialogs get the announcement unaltered.
        EXPECT_EQ(rig.status.info(), info);
        EXPECT_EQ(rig.states, QList<UpdateState>{UpdateState::available});
        EXPECT_TRUE(rig.server.requests().isEmpty());
    }
    {
        SCOPED_TRACE("mandatory");
        UpdaterRig rig;
        rig.server.setDefaultReply(LoopbackHttpServer::download(installer));
        UpdateInfo info = rig.release(installer);
        info.mandatory = true;
        rig.service->onUpdateAvailable(info);
        // Nothing here calls runUpdate: the announcement starts the run by itself, so the test has
        // to wait for the launch.
        ASSERT_TRUE(test::waitUntil([&] { return rig.launcher->starts.size() == 1; }));
        EXPECT_EQ(rig.states, (QList<UpdateState>{UpdateState::available, UpdateState::downloading,
                                                  UpdateState::verifying, UpdateState::ready}));
    }
    {
        SCOPED_TRACE("not above the running version");
        UpdaterRig rig;
        UpdateInfo info = rig.release(installer, QStringLiteral("2.7.1"));
        // Being mandatory must not override the version check, or an old release could be forced
        // in.
        info.mandatory = true;
        rig.service->onUpdateAvailable(info);
        EXPECT_FALSE(rig.status.info().has_value());
        EXPECT_TRUE(rig.states.isEmpty());
    }
}

TEST(SignatureVerifierTest, TheSignedMessageIsDigestVersionAndSlugRunTogether)
{
    const QString digest = QString(64, QLatin1Char('a'));
    // No separator stands between the parts: 64 digest characters, then "2.8.0", then "tallyra".
    // Signer and verifier must build exactly these bytes.
    EXPECT_EQ(SignatureVerifier::signedMessage(digest, QStringLiteral("2.8.0")), (digest + QStringLiteral("2.8.0tallyra")).toUtf8());
    // The key as the openssl tool writes it, white space and all.
    test::ReleaseSigner signer;
    const QByteArray der = test::runOpenssl({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-outform"),
                                             QStringLiteral("DER")},
                                            signer.publicPem().toLatin1());
    // 12 bytes of header and 32 bytes of key. The next check relies on this when it skips the
    // first 12.
    ASSERT_EQ(der.size(), 44);
    // Leading blanks and CRLF line ends are added to show that they do not change the parsed key.
    EXPECT_EQ(SignatureVerifier::parsePublicKey(QStringLiteral("  ") + QString(signer.publicPem()).replace(QLatin1Char('\n'), QStringLiteral("\r\n"))),
              der.mid(12));
    SignatureVerifier verifier(signer.publicPem());
    // verify() reports a mismatch by throwing, so returning normally is the whole proof.
    EXPECT_NO_THROW(verifier.verify(digest, signer.sign(SignatureVerifier::signedMessage(digest, QStringLiteral("2.8.0"))),
                                    QStringLiteral("2.8.0")));
}
