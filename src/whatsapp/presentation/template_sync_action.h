#pragma once

#include "whatsapp/application/template_sync_service.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QPushButton;

namespace tallyra {

template <typename T>
class CachedFuture;
class Spinner;

// How a sync asked for on a templates screen ended.
struct TemplateSyncOutcome {
    enum class Kind { notConnected, noAccountId, synced, failed };
    Kind kind = Kind::failed;
    SyncResult result{};
    std::exception_ptr error{};
};

// The full sync as the templates screens start it: the stored credentials once, then, when
// WhatsApp is enabled and the business account id is not empty (blanks are not caught here), the
// sync with that id. Never throws: a failed read of the credentials or a failed sync is the
// outcome `failed`, its cause logged under `context`.
QCoro::Task<TemplateSyncOutcome> runTemplateSync(std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials,
                                                 std::shared_ptr<TemplateSyncService> sync, QString context);

// "Sincronización completa. Nuevos: 2, actualizados: 5."
QString syncCompletedText(const SyncResult& result);

// What a templates screen says about its sync.
struct TemplateSyncTexts {
    QString notConnected;
    // Empty: without an account id the sync ends without a word.
    QString noAccountId;
    std::function<void(QWidget* context, const std::exception_ptr& error)> showFailure;
};

struct TemplateSyncButtonDeps {
    std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials;
    std::shared_ptr<TemplateSyncService> sync;
    // Reloaded after a sync.
    CachedFuture<QList<MessageTemplate>>* templates = nullptr;
    TemplateSyncTexts texts;
    // Names the sync's failures in the log.
    QString context;
};

// The sync action of a templates screen: a text button with the sync icon that, while its sync
// runs, gives way to a small spinner, so that a second sync cannot start from it. The outcome is
// told in a snack bar and a completed sync reloads the catalogue list.
class TemplateSyncButton final : public QWidget {
    Q_OBJECT
public:
    // `buttonName` and `spinnerName` are the children's object names.
    TemplateSyncButton(const QString& label, const QString& buttonName, const QString& spinnerName,
                       TemplateSyncButtonDeps deps, QWidget* parent = nullptr);

    bool isSyncing() const { return m_syncing; }
    void press();

Q_SIGNALS:
    // A sync started here has ended.
    void settled();

private:
    static QCoro::Task<void> run(QPointer<TemplateSyncButton> self);
    void setSyncing(bool syncing);
    void refreshIcon();

    TemplateSyncButtonDeps m_deps;
    bool m_syncing = false;
    QPushButton* m_button;
    Spinner* m_spinner;
};

} // namespace tallyra
