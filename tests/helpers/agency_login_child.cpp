// Opens a prepared home (its vault set up with "maestra-1234" and a studio certificate imported,
// its agency addresses on a loopback stand-in), unlocks the vault, looks a CUIT up in the registry
// through the services (a login first), and reads its own memory for what must not outlive that:
// a line of the key's PEM, the ticket's token and sign, the key's first prime. The secrets come on
// the standard input, one "<name> <value>" line each (pem, token, sign, and p in hex), read into
// a page the search passes over. Prints "lookup <name>", then, while it holds a ticket, the key and
// a copy of the PEM line, "held <form> <copies>" (the search's proof that it finds what is there),
// and after the lock "left <form> <copies>", with one line per copy found.
// agency_login_child <home>
#include "app/providers.h"
#include "arca/application/certificate_service.h"
#include "arca/arca_module.h"
#include "arca/domain/arca_ports.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "platform/url_opener.h"
#include "platform/work_pool.h"
#include "schema/tallyra_database.h"
#include "support/memory_scan.h"
#include "support/run_task.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/domain/secret_text.h"
#include "vault/vault_module.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string.h> // explicit_bzero
#include <unistd.h>

using namespace tallyra;

namespace {

class NoUrls final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

// One "<name> <value>" line of the page: where its value is, without a copy.
QByteArrayView valueOf(const char* text, std::size_t size, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const char* line = text; line < text + size;) {
        const char* end = static_cast<const char*>(std::memchr(line, '\n', std::size_t(text + size - line)));
        if (!end)
            end = text + size;
        if (std::size_t(end - line) > length && std::memcmp(line, name, length) == 0 && line[length] == ' ')
            return QByteArrayView(line + length + 1, end - line - qsizetype(length) - 1);
        line = end + 1;
    }
    return {};
}

int hexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

void settle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    waitForWorkPool();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: agency_login_child <home>\n");
        return 2;
    }
    const test::ScanPage given(64 * 1024);
    const test::ScanPage forms(64 * 1024);
    if (!given.ok() || !forms.ok())
        return 2;
    std::size_t read = 0;
    for (ssize_t got = 1; got > 0 && read < given.size(); read += std::size_t(got))
        got = ::read(STDIN_FILENO, given.data() + read, given.size() - read);
    const QByteArrayView pem = valueOf(given.data(), read, "pem");
    const QByteArrayView token = valueOf(given.data(), read, "token");
    const QByteArrayView sign = valueOf(given.data(), read, "sign");
    const QByteArrayView pHex = valueOf(given.data(), read, "p");
    if (pem.isEmpty() || token.isEmpty() || sign.isEmpty() || pHex.size() < 2)
        return 2;
    // Each as UTF-8 (as given) and as QString holds it; the prime big-endian (as the key's numbers
    // are kept) and little-endian (as a BIGNUM holds it on this processor).
    char* at = forms.data();
    const auto utf16 = [&at](QByteArrayView text) {
        const QByteArrayView written(at, qsizetype(test::writeUtf16(text.data(), std::size_t(text.size()), at)));
        at += written.size();
        return written;
    };
    const QByteArrayView pemUtf16 = utf16(pem);
    const QByteArrayView tokenUtf16 = utf16(token);
    const QByteArrayView signUtf16 = utf16(sign);
    const qsizetype pBytes = pHex.size() / 2;
    char* pBig = at;
    for (qsizetype i = 0; i < pBytes; ++i)
        pBig[i] = char(hexDigit(pHex[2 * i]) << 4 | hexDigit(pHex[2 * i + 1]));
    char* pLittle = pBig + pBytes;
    for (qsizetype i = 0; i < pBytes; ++i)
        pLittle[i] = pBig[pBytes - 1 - i];
    const std::vector<test::Needle> looked{
        {"pem-utf8", pem},
        {"pem-utf16", pemUtf16},
        {"token-utf8", token},
        {"token-utf16", tokenUtf16},
        {"sign-utf8", sign},
        {"sign-utf16", signUtf16},
        {"p-big-endian", QByteArrayView(pBig, pBytes)},
        {"p-little-endian", QByteArrayView(pLittle, pBytes)},
    };
    const auto report = [&](const char* when, const std::vector<int>& copies) {
        for (std::size_t i = 0; i < looked.size(); ++i)
            std::printf("%s %s %d\n", when, looked[i].name, copies[i]);
        std::fflush(stdout);
    };

    const QDir root(QString::fromLocal8Bit(argv[1]));
    Providers::Overrides overrides;
    overrides.paths = std::make_shared<FixedProductPaths>(
        root.filePath(QStringLiteral("data")), root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("tmp")));
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    {
        Providers providers(overrides);
        VaultStateNotifier& vault = providers.vault().state();
        test::runTask(vault.initialize());
        test::runTask(vault.unlock(SecretText::fromString(u"maestra-1234")));
        const Cuit cuit = Cuit::parse(QStringLiteral("20123456786"));
        const PadronRecord record = test::runTask(providers.arca().padronLookup()->getPersona(cuit));
        std::printf("lookup %s\n", qPrintable(record.razonSocial));

        // While the ticket and the key are in use (and a copy of the PEM line, as the key's text is
        // while it is read), the search finds them.
        {
            const std::shared_ptr<ArcaAuthPort> tickets = test::runTask(providers.arca().ticketPort());
            const AuthToken ticket = test::runTask(tickets->tokenFor(padron::kService, cuit));
            const std::optional<ArcaCredentials> credentials =
                test::runTask(providers.arca().certificateService()->storedCredentials());
            if (!credentials)
                return 2;
            const RsaPrivateKey key = test::runTask(providers.arca().certificateService()->loadPrivateKey(*credentials));
            QByteArray pemLine(pem.data(), pem.size());
            QString pemText = QString::fromUtf8(pemLine);
            report("held", test::copiesInMemory(looked, {&given, &forms}));
            explicit_bzero(pemLine.data(), std::size_t(pemLine.size()));
            wipe(pemText);
        }
        vault.lock();
        settle(1000);
        report("left", test::copiesInMemory(looked, {&given, &forms}));
        providers.database().close();
    }
    return 0;
}
