#pragma once

// Runs the openssl command-line tool: the project's own DER and CMS output is judged by it.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace tallyra::arca_test {

struct OpensslRun {
    int exitCode = -1;
    QByteArray output; // stdout and stderr together
};

inline OpensslRun runOpenssl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    OpensslRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(20000)) {
        run.output = "openssl did not run: " + process.errorString().toUtf8();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

} // namespace tallyra::arca_test
