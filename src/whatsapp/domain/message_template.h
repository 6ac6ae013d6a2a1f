#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tallyra {

// The approval state of a template. Five kinds carry nothing; a rejection carries its reason,
// which is never absent (the empty text when the provider gave none). Equal when the codes are.
class TemplateStatus {
public:
    enum class Kind { draft, pending, approved, rejected, paused, disabled };

    static TemplateStatus draft() { return TemplateStatus(Kind::draft); }
    static TemplateStatus pending() { return TemplateStatus(Kind::pending); }
    static TemplateStatus approved() { return TemplateStatus(Kind::approved); }
    static TemplateStatus rejected(QString reason = {}) { return TemplateStatus(Kind::rejected, std::move(reason)); }
    static TemplateStatus paused() { return TemplateStatus(Kind::paused); }
    static TemplateStatus disabled() { return TemplateStatus(Kind::disabled); }

    Kind kind() const { return m_kind; }
    bool isRejected() const { return m_kind == Kind::rejected; }
    // The rejection's reason; the empty text for every other kind.
    const QString& reason() const { return m_reason; }
    // "draft", "pending", ... as stored and put in audit payloads.
    QString code() const;
    // "Borrador", "Pendiente", ... as every screen shows it.
    QString label() const;

    bool operator==(const TemplateStatus& other) const { return m_kind == other.m_kind; }

private:
    explicit TemplateStatus(Kind kind, QString reason = {})
        : m_kind(kind)
        , m_reason(std::move(reason))
    {
    }

    Kind m_kind;
    QString m_reason;
};

// The six stored codes exactly; "rejected" takes the reason (empty when absent). Any other
// text throws StateError "Unknown template status code: <code>".
TemplateStatus templateStatusFromCode(const QString& code, const std::optional<QString>& rejectionReason);

enum class TemplateCategory { utility, marketing };

// "UTILITY" or "MARKETING": what the store and the provider get.
QString templateCategoryMetaCode(TemplateCategory category);
// "utility" or "marketing": what the audit payload gets.
QString templateCategoryName(TemplateCategory category);
// A stored column: exactly "MARKETING" is marketing, anything else utility.
TemplateCategory templateCategoryFromStored(const QString& text);
// A provider's text: compared after upper-casing.
TemplateCategory templateCategoryFromProvider(const QString& text);

// One button of a template. No value equality: callers compare fields.
class TemplateButton {
public:
    TemplateButton(QString type, QString text, std::optional<QString> url = std::nullopt,
                   std::optional<QString> phoneNumber = std::nullopt, std::optional<QString> payload = std::nullopt);

    const QString& type() const { return m_type; }
    const QString& text() const { return m_text; }
    const std::optional<QString>& url() const { return m_url; }
    const std::optional<QString>& phoneNumber() const { return m_phoneNumber; }
    const std::optional<QString>& payload() const { return m_payload; }

    struct Changes {
        std::optional<QString> text{};
        std::optional<QString> url{};
        std::optional<QString> phoneNumber{};
        bool clearUrl = false;
        bool clearPhoneNumber = false;
    };
    // Type and payload are always kept.
    TemplateButton copyWith(const Changes& changes) const;

private:
    QString m_type;
    QString m_text;
    std::optional<QString> m_url;
    std::optional<QString> m_phoneNumber;
    std::optional<QString> m_payload;
};

// The JSON form of buttons, the same toward the provider and in storage.
namespace MetaTemplateMapper {
// "[]" for no button, else the array of {"type","text"[,"url"][,"phone_number"][,"payload"]}.
QString buttonsToJson(const QList<TemplateButton>& buttons);
// Anything that is not a JSON array gives no button; elements that are not objects are skipped.
QList<TemplateButton> buttonsFromJson(const std::optional<QString>& text);
} // namespace MetaTemplateMapper

// One template of the local catalogue. Immutable: copyWith changes only the provider-side and
// bookkeeping fields; a changed text is a new template built with the constructor.
class MessageTemplate {
public:
    struct Fields {
        QString id;
        std::optional<QString> metaId{};
        QString name;
        TemplateCategory category = TemplateCategory::utility;
        QString language;
        QString bodyText;
        std::optional<QString> headerText{};
        std::optional<QString> footer{};
        QList<TemplateButton> buttons{};
        TemplateStatus status = TemplateStatus::draft();
        std::optional<QString> rejectionReason{};
        std::optional<QDateTime> lastSyncedAt{};
        QDateTime createdAt;
        QDateTime updatedAt;
        qint64 version = 1;
        std::optional<QString> metaName{};
    };

    explicit MessageTemplate(Fields fields)
        : m_f(std::move(fields))
    {
    }

    const QString& id() const { return m_f.id; }
    const std::optional<QString>& metaId() const { return m_f.metaId; }
    const QString& name() const { return m_f.name; }
    TemplateCategory category() const { return m_f.category; }
    const QString& language() const { return m_f.language; }
    const QString& bodyText() const { return m_f.bodyText; }
    const std::optional<QString>& headerText() const { return m_f.headerText; }
    const std::optional<QString>& footer() const { return m_f.footer; }
    const QList<TemplateButton>& buttons() const { return m_f.buttons; }
    const TemplateStatus& status() const { return m_f.status; }
    const std::optional<QString>& rejectionReason() const { return m_f.rejectionReason; }
    const std::optional<QDateTime>& lastSyncedAt() const { return m_f.lastSyncedAt; }
    const QDateTime& createdAt() const { return m_f.createdAt; }
    const QDateTime& updatedAt() const { return m_f.updatedAt; }
    qint64 version() const { return m_f.version; }
    const std::optional<QString>& metaName() const { return m_f.metaName; }
    const Fields& fields() const { return m_f; }

    // The name the provider knows: metaName, else name + "_v" + version.
    QString effectiveMetaName() const;

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> metaId{};
        std::optional<QString> metaName{};
        std::optional<TemplateStatus> status{};
        std::optional<QString> rejectionReason{};
        bool clearRejectionReason = false;
        std::optional<QDateTime> lastSyncedAt{};
        std::optional<QDateTime> createdAt{};
        std::optional<QDateTime> updatedAt{};
        std::optional<qint64> version{};
    };
    MessageTemplate copyWith(const Changes& changes) const;

private:
    Fields m_f;
};

// The six built-in templates, each stored under a fixed name in "es_AR".
enum class CanonicalTemplate {
    extractoCuenta,
    recordatorioPago,
    recordatorioVencimiento,
    resumenMensualEstudio,
    saludoOptOut,
    bienvenidaOptin,
};
QString canonicalTemplateName(CanonicalTemplate canonical);
const QList<CanonicalTemplate>& canonicalTemplates();

// A new random id: a version-4 UUID in lower-case hexadecimal, from the system's secure source.
QString generateTemplateId();

// "recordatorio_pago_v3" gives ("recordatorio_pago", 3); a name without a version above 0 at
// its very end gives (the whole name, 1).
std::pair<QString, qint64> parseMetaTemplateName(const QString& providerName);

} // namespace tallyra
