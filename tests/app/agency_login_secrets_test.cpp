// After a registry lookup (the agency login before it) and the lock, the program's memory holds no
// line of the certificate key's PEM, none of its primes, and neither the ticket's token nor its
// sign, in any form the program kept them (UTF-8, as QString holds text, a big number either way
// round). A child process does the lookup through the services against the loopback agency and
// reads its own memory as a core taken then would show it; while it holds the ticket and the key,
// the same search finds them.
#include "app_test_support.h"

#include "arca/application/certificate_service.h"
#include "arca/arca_module.h"
#include "arca/fake_agency.h"
#include "platform/memory_retention.h"
#include "schema/tallyra_database.h"
#include "support/child_environment.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>

using namespace tallyra;

namespace {

QByteArray agencyLoginPersona()
{
    return QByteArrayLiteral(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ns2:getPersonaResponse "
        "xmlns:ns2=\"http://a5.soap.ws.server.puc.sr/\"><personaReturn><persona><idPersona>20123456786</idPersona>"
        "<tipoPersona>JURIDICA</tipoPersona><razonSocial>NORTE SERVICIOS SA</razonSocial></persona>"
        "</personaReturn></ns2:getPersonaResponse></soap:Body></soap:Envelope>");
}

// The number the child printed after `prefix` ("held token-utf16 "), or -1.
int reportedCopies(const QByteArray& said, const QByteArray& prefix)
{
    const QByteArray line = QByteArray("\n") + prefix;
    const qsizetype at = said.indexOf(line);
    if (at < 0)
        return -1;
    const qsizetype from = at + 1 + prefix.size();
    return said.mid(from, said.indexOf('\n', from) - from).toInt();
}

} // namespace

TEST(AgencyLoginSecretsTest, AfterALookupAndTheLockNoLineOfTheKeyNoPrimeNoTokenAndNoSignAreLeft)
{
    if (!FreedMemoryWiped::supported())
        GTEST_SKIP() << "this allocator's freed blocks cannot be wiped";
    const QString certificate = arca_test::makeCertificatePem(
        {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                     {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
    const QString keyPem = arca_test::pkcs8Pem(arca_test::sharedRsaKey());
    arca_test::FakeAgency agency{certificate};
    for (int i = 0; i < 24; ++i)
        agency.ticketTag += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    agency.registryReply = test::LoopbackHttpServer::answer(200, agencyLoginPersona());

    // The home as the wizard leaves it: the vault set up, the certificate and its key imported.
    test::TempHome home;
    QDir().mkpath(home.productDir());
    QFile settings(home.productDir() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    const QString homo = agency.server.baseUrl().toString() + QStringLiteral("/homo");
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("taxAgencyTestBaseUrl"), homo},
                                             {QStringLiteral("taxAgencyAuthTestBaseUrl"), homo}})
                       .toJson());
    settings.close();
    {
        Providers providers(test::overridesFor(home));
        test::runTask(providers.vault().state().initialize());
        test::runTask(providers.vault().state().setup(SecretText::fromString(u"maestra-1234")));
        test::runTask(providers.arca().certificateService()->loadAndValidate(certificate, keyPem));
        providers.database().close();
    }

    // A line from the middle of the key, where only the key's own bytes are.
    const QStringList lines = keyPem.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10);
    const QByteArray given = "pem " + lines.at(lines.size() / 2).toLatin1() + "\ntoken TOKEN-1"
        + agency.ticketTag.toLatin1() + "\nsign SIGN-1" + agency.ticketTag.toLatin1() + "\np "
        + arca_test::keyParam(arca_test::sharedRsaKey(), "rsa-factor1").toHex() + "\n";

    QProcess child;
    QProcessEnvironment environment = test::childEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(TALLYRA_AGENCY_LOGIN_CHILD), {home.root()});
    ASSERT_TRUE(child.waitForStarted(10000));
    child.write(given);
    child.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    const QByteArray said = "\n" + child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << said.constData() << child.readAllStandardError().constData();
    EXPECT_TRUE(said.contains("\nlookup NORTE SERVICIOS SA\n")) << said.constData();
    EXPECT_EQ(agency.logins, 1);

    // While in use: the ticket as QString holds it, the key's prime as the key keeps it, the PEM
    // line as text (the child's own copy).
    for (const char* form : {"pem-utf8", "pem-utf16", "token-utf16", "sign-utf16", "p-big-endian"})
        EXPECT_GT(reportedCopies(said, QByteArray("held ") + form + " "), 0) << form << said.constData();
    for (const char* form :
         {"pem-utf8", "pem-utf16", "token-utf8", "token-utf16", "sign-utf8", "sign-utf16", "p-big-endian", "p-little-endian"})
        EXPECT_EQ(reportedCopies(said, QByteArray("left ") + form + " "), 0) << form << said.constData();
}
