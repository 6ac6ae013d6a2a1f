#pragma once

// What the agency screens' tests share: scripted file dialogs, a recording URL opener, the
// studio's services over a real database file with an unlocked vault, and button look-ups.

#include "arca/arca_fixtures.h"
#include "arca/openssl_cli.h"
#include "vault/vault_test_support.h"

#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/application/passphrase_cache.h"
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/pem_certificate_parser.h"
#include "arca/infrastructure/rsa_key_pair_generator.h"
#include "arca/infrastructure/sealed_key_rows.h"
#include "arca/infrastructure/sqlite_arca_csr_request_repository.h"
#include "platform/ui/file_picker.h"
#include "platform/url_opener.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <deque>

namespace tallyra::arca_ui_test {

// Answers the file dialogs from a script; records what each asked.
class ScriptedFilePicker final : public FilePicker {
public:
    struct Asked {
        QString title;
        QString suggestedName;
        TypeGroup types;
        QString startFolder;
    };

    std::optional<QString> openFile(QWidget*, const QString& title, const QString& startFolder, const TypeGroup& types,
                                    const QString&) override
    {
        asked.push_back({title, QString(), types, startFolder});
        return next();
    }
    std::optional<QString> saveFile(QWidget*, const QString& title, const QString& startFolder,
                                    const QString& suggestedName, const TypeGroup& types) override
    {
        asked.push_back({title, suggestedName, types, startFolder});
        return next();
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString&) override { return next(); }

    std::deque<std::optional<QString>> answers;
    std::vector<Asked> asked;

private:
    std::optional<QString> next()
    {
        if (answers.empty())
            return std::nullopt;
        // Taken apart from the optional: GCC 12 sees a copied optional<QString> as maybe unset.
        const bool chosen = answers.front().has_value();
        QString path = chosen ? *answers.front() : QString();
        answers.pop_front();
        if (!chosen)
            return std::nullopt;
        return path;
    }
};

class RecordingUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

// The studio's certificate services over a fresh file, the vault set up and unlocked.
struct StudioServices {
    StudioServices()
    {
        db.setUp();
        certificates = std::make_shared<CertificateService>(
            CertificateService::Deps{.credentials = std::make_shared<SqliteArcaCredentialsRepository>(db.database),
                                     .passphrases = std::make_shared<PassphraseCache>(),
                                     .dataFolder = db.home.productDir(),
                                     .database = &db.database,
                                     .crypto = db.vault.crypto(),
                                     .vaultKey = [vault = &db.notifier()] { return vault->key(); },
                                     .clock = std::make_shared<SystemClock>(),
                                     .parser = std::make_shared<PemCertificateParser>(),
                                     .sealedKeys = std::make_shared<SqliteSealedKeyStore>(),
                                     .credentialsOn = arcaCredentialsOn()});
        onboarding = makeOnboarding({});
    }

    // `generateKey` empty: the real 2048-bit generator.
    std::shared_ptr<CsrOnboardingService> makeOnboarding(std::function<QCoro::Task<QString>()> generateKey)
    {
        return std::make_shared<CsrOnboardingService>(
            CsrOnboardingService::Deps{.requests = std::make_shared<SqliteArcaCsrRequestRepository>(),
                                       .crypto = db.vault.crypto(),
                                       .certificates = certificates,
                                       .database = &db.database,
                                       .vaultKey = [vault = &db.notifier()] { return vault->key(); },
                                       .clock = std::make_shared<SystemClock>(),
                                       .generateKey = generateKey ? std::move(generateKey)
                                                                  : [] { return RsaKeyPairGenerator::generate(); },
                                       .requestBuilder = std::make_shared<CsrRequestBuilder>()});
    }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = db.home.root() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a test file");
        return path;
    }

    test::VaultDatabase db;
    std::shared_ptr<CertificateService> certificates;
    std::shared_ptr<CsrOnboardingService> onboarding;
};

namespace detail {
template <typename T>
QCoro::Task<void> keepOutcome(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// Starts a task a test drives through the screen; its value shows up when it ends.
template <typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    auto guard = detail::keepOutcome(std::move(task), out);
    static_cast<void>(guard); // the frame frees itself when the task ends
    return out;
}

// The first shown child of `root` of that type and name (closed ones linger until deleted).
template <typename T = QWidget>
T* shownChild(QObject* root, const QString& name)
{
    for (T* child : root->findChildren<T*>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// The shown, enabled-or-not button of `root` whose text is `text` (none when absent).
inline QAbstractButton* buttonNamed(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

inline bool hasLabel(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

// A certificate for the CUIT over the given key, signed by itself.
inline QString studioCertificate(const QString& cuitDigits, EVP_PKEY* key, long validSeconds = 365L * 24 * 3600,
                                 QByteArray* der = nullptr)
{
    return arca_test::makeCertificatePem({.subject = {{QStringLiteral("CN"), QStringLiteral("contador_principal")},
                                                      {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + cuitDigits}},
                                          .notAfterOffsetSeconds = validSeconds,
                                          .key = key},
                                         der);
}

} // namespace tallyra::arca_ui_test
