/*
 * Writes a ClientsListFilter as an ordered JSON object and reads it back. Writing sorts each set,
 * so equal filters give identical JSON whatever their hash order. Reading fetches each field
 * through member, which makes an absent key and a null look the same, and then builds the filter
 * in one constructor call, so a failure part way yields no half-filled filter. Id lists are read
 * leniently, while wrong types elsewhere and unknown codes stop the read with an exception.
 */
#include "client/domain/clients_list_filter_json.h"

#include "shared/domain/argument_value_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

const Json& member(const Json& object, const char* key)
{
    // A shared null value lets the function return a reference even when the key is absent. A
    // found member is a reference into the object, valid only while that object lives and is not
    // changed.
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

ClientsListFilterTypeError wrongType(const char* key, const char* expected)
{
    return ClientsListFilterTypeError(QStringLiteral("\"%1\" is not %2")
                                          .arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}

std::optional<qint64> integerOf(const Json& value)
{
    // Unsigned values are tested first because is_number_integer is true for them too.
    // 9223372036854775808, one above the qint64 maximum, gives nothing here instead of wrapping to
    // a negative id.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // Floating-point numbers end here as well, so 5.0 is not accepted as 5.
    return std::nullopt;
}

template <typename T>
Json sortedList(const QSet<T>& values)
{
    // QSet has no defined iteration order, so the values are copied to a vector and sorted.
    std::vector<T> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const T& value : sorted)
        list.push_back(value);
    return list;
}

template <typename E>
Json sortedCodes(const QSet<E>& values)
{
    // Sorting is by code and not by enum order: one_time comes before recurring although recurring
    // is declared first.
    std::vector<std::string> codes;
    for (const E value : values)
        codes.push_back(codeOf(value).toStdString());
    // Byte order of UTF-8 is code-point order; the codes are ASCII anyway.
    std::sort(codes.begin(), codes.end());
    return Json(codes);
}

// Not a list: empty; items that are not integers are skipped.
QSet<qint64> idSet(const Json& value)
{
    QSet<qint64> ids;
    if (!value.is_array())
        return ids;
    // For example, [3, "4", 3, 5.5] gives {3}: the text and the fraction are skipped and the
    // repeated id collapses in the set.
    for (const Json& item : value) {
        if (const std::optional<qint64> id = integerOf(item))
            ids.insert(*id);
    }
    return ids;
}

// Absent or null: empty; not a list: type error; text items through parseOrThrow, others skipped.
template <typename E>
QSet<E> codeSet(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    QSet<E> values;
    if (value.is_null())
        return values;
    if (!value.is_array())
        throw wrongType(key, "a list");
    for (const Json& item : value) {
        // An unknown text code throws out of parseOrThrow and ends the whole read, unlike an item
        // that is not text, which is passed over.
        if (item.is_string())
            values.insert(parseOrThrow<E>(QString::fromStdString(item.get<std::string>())));
    }
    return values;
}

} // namespace

nlohmann::ordered_json clientsListFilterToJson(const ClientsListFilter& filter)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    Json object = Json::object();
    object["textQuery"] = filter.textQuery().toStdString();
    object["categoriaIds"] = sortedList(filter.categoriaIds());
    object["subcategoriaIds"] = sortedList(filter.subcategoriaIds());
    object["tipos"] = sortedCodes(filter.tipos());
    object["statuses"] = sortedCodes(filter.statuses());
    // Leaving the key out is enough to mean no service, since the reader turns an absent key into
    // an empty optional.
    if (filter.serviceIdHas())
        object["serviceIdHas"] = *filter.serviceIdHas();
    // Writes the name and not the label, because serviceFilterModeByName looks up names on the way
    // back.
    object["serviceMode"] = nameOf(filter.serviceMode()).toStdString();
    return object;
}

ClientsListFilter clientsListFilterFromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw ClientsListFilterTypeError(QStringLiteral("a clients filter must be a JSON object"));

    // Read in key order, so the first offending member is the one reported.
    QString textQuery;
    if (const Json& text = member(object, "textQuery"); !text.is_null()) {
        if (!text.is_string())
            throw wrongType("textQuery", "a text");
        textQuery = QString::fromStdString(text.get<std::string>());
    }
    // These two reads cannot report a bad member, so a malformed id list ends up as no restriction
    // for that facet.
    QSet<qint64> categoriaIds = idSet(member(object, "categoriaIds"));
    QSet<qint64> subcategoriaIds = idSet(member(object, "subcategoriaIds"));
    QSet<ClientTipo> tipos = codeSet<ClientTipo>(object, "tipos");
    QSet<ClientStatus> statuses = codeSet<ClientStatus>(object, "statuses");

    std::optional<qint64> serviceIdHas;
    if (const Json& service = member(object, "serviceIdHas"); !service.is_null()) {
        // A single value gets no leniency: "7", 7.5 or a number beyond the qint64 range raises the
        // type error instead of being dropped.
        serviceIdHas = integerOf(service);
        if (!serviceIdHas)
            throw wrongType("serviceIdHas", "an integer");
    }

    ServiceFilterMode serviceMode = ServiceFilterMode::todos;
    if (const Json& mode = member(object, "serviceMode"); !mode.is_null()) {
        if (!mode.is_string())
            throw wrongType("serviceMode", "a text");
        const QString name = QString::fromStdString(mode.get<std::string>());
        const std::optional<ServiceFilterMode> known = serviceFilterModeByName(name);
        if (!known)
            throw ArgumentValueError(QStringLiteral("unknown service filter mode"), QStringLiteral("name"), name);
        serviceMode = *known;
    }

    return ClientsListFilter(std::move(textQuery), std::move(categoriaIds), std::move(subcategoriaIds),
                             std::move(tipos), std::move(statuses), serviceIdHas, serviceMode);
}

} // namespace tallyra
