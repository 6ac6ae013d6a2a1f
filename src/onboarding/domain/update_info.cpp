/*
 * Turns the update source's JSON into an UpdateInfo and orders version texts, so that a release
 * can be held against the running one. Parsing is all or nothing: small typed readers return none
 * for a missing or mistyped key, and fromJson() gives up if one of them did. Version texts are
 * likewise parsed whole before they are compared, and an unreadable one gives no order rather than
 * a guess. Nothing here throws on bad input by design; callers see an empty optional or false.
 */
#include "onboarding/domain/update_info.h"

#include <QHash>
#include <QList>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

using Json = nlohmann::json;

// A missing key and a value of another kind both give none, so fromJson() can test all its fields
// in one condition.
std::optional<QString> stringAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Integers only: 5.0 and 5.5 are reals and refused alike.
std::optional<qint64> integerAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    return std::nullopt;
}

std::optional<bool> booleanAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// "1.4.2+7" becomes parts 1, 4, 2 and build 7. Without a "+" the build stays 0, so "1.4.2" and
// "1.4.2+0" compare equal.
struct ParsedVersion {
    QList<qint64> parts;
    qint64 build = 0;
};

std::optional<qint64> parseNumber(const QString& text)
{
    // Eighteen digits always fit a qint64, whose maximum has nineteen, so the conversion below
    // cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // Plain ASCII digits only: toLongLong() by itself would also take a sign or surrounding
    // spaces.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

std::optional<ParsedVersion> parseVersion(const QString& text)
{
    ParsedVersion version;
    QString core = text;
    // Split at the first plus. In "1.2+3+4" the build text is "3+4", which parseNumber() refuses.
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (plus >= 0) {
        const std::optional<qint64> build = parseNumber(text.mid(plus + 1));
        if (!build)
            return std::nullopt;
        version.build = *build;
        core = text.left(plus);
    }
    // split() keeps empty parts, so "1..2", "1." and an empty text all fail in parseNumber().
    for (const QString& part : core.split(QLatin1Char('.'))) {
        const std::optional<qint64> number = parseNumber(part);
        if (!number)
            return std::nullopt;
        version.parts.append(*number);
    }
    return version;
}

} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QByteArray& json)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    const Json document = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto version = stringAt(document, "version");
    const auto versionCode = integerAt(document, "versionCode");
    const auto mandatory = booleanAt(document, "mandatory");
    const auto downloadUrl = stringAt(document, "downloadUrl");
    const auto sha256 = stringAt(document, "sha256");
    const auto signature = stringAt(document, "signature");
    const auto sizeBytes = integerAt(document, "sizeBytes");
    const auto notes = stringAt(document, "releaseNotesMd");
    const auto published = stringAt(document, "publishedAt");
    if (!version || !versionCode || !mandatory || !downloadUrl || !sha256 || !signature || !sizeBytes || !notes
        || !published)
        return std::nullopt;
    // An unreadable time refuses the whole descriptor. A text without an offset is read as local
    // time before toUTC() converts it.
    const QDateTime publishedAt = QDateTime::fromString(*published, Qt::ISODateWithMs);
    if (!publishedAt.isValid())
        return std::nullopt;
    return UpdateInfo{*version, *versionCode, *mandatory, *downloadUrl, *sha256,
                      *signature, *sizeBytes,  *notes,     publishedAt.toUTC()};
}

// Leaves out the address, digest, signature and notes.
QString UpdateInfo::toString() const
{
    return QStringLiteral("UpdateInfo(version: %1, versionCode: %2, mandatory: %3, sizeBytes: %4)")
        .arg(version)
        .arg(versionCode)
        .arg(mandatory ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(sizeBytes);
}

bool UpdateInfo::operator==(const UpdateInfo& other) const
{
    return version == other.version && versionCode == other.versionCode && mandatory == other.mandatory
        && downloadUrl == other.downloadUrl && sha256 == other.sha256 && signature == other.signature
        && sizeBytes == other.sizeBytes && releaseNotesMd == other.releaseNotesMd && publishedAt == other.publishedAt;
}

// Hashes the same fields that operator== compares, so equal values get equal hashes. A field added
// to one must be added to the other.
size_t qHash(const UpdateInfo& info, size_t seed)
{
    return qHashMulti(seed, info.version, info.versionCode, info.mandatory, info.downloadUrl, info.sha256,
                      info.signature, info.sizeBytes, info.releaseNotesMd, info.publishedAt);
}

QString updateStateText(UpdateState state)
{
    switch (state) {
    case UpdateState::idle:
        return QStringLiteral("UpdateState.idle");
    case UpdateState::available:
        return QStringLiteral("UpdateState.available");
    case UpdateState::downloading:
        return QStringLiteral("UpdateState.downloading");
    case UpdateState::verifying:
        return QStringLiteral("UpdateState.verifying");
    case UpdateState::ready:
        return QStringLiteral("UpdateState.ready");
    case UpdateState::error:
        return QStringLiteral("UpdateState.error");
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn about an unhandled state.
    return QStringLiteral("UpdateState.unknown");
}

std::optional<int> compareVersions(const QString& left, const QString& right)
{
    const std::optional<ParsedVersion> a = parseVersion(left);
    const std::optional<ParsedVersion> b = parseVersion(right);
    if (!a || !b)
        return std::nullopt;
    const qsizetype count = std::max(a->parts.size(), b->parts.size());
    // The first differing part decides. For "1.2" against "1.2.1" the third pair is 0 and 1,
    // giving -1; "1.10" is above "1.9" because parts compare as numbers.
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 x = a->parts.value(i, 0);
        const qint64 y = b->parts.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The build counts only when all numeric parts are equal: "1.2+9" is still below "1.3".
    if (a->build != b->build)
        return a->build < b->build ? -1 : 1;
    return 0;
}

bool isVersionAbove(const QString& candidate, const QString& running)
{
    const std::optional<int> order = compareVersions(candidate, running);
    // No order counts as not above, so an unreadable version on either side gives false.
    return order && *order > 0;
}

} // namespace tallyra
