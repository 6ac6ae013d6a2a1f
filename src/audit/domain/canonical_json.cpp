/*
 * Writes JSON text by its own fixed rules, so that equal payloads give equal text and can be
 * compared as strings. One recursive writer serves both uses: canonicalJson has it sort the keys,
 * while jsonText lets the caller choose. Numbers with a fraction type go through doubleText, which
 * lays out the digits itself. Changing any writing rule here also changes what hasDiff takes for a
 * change.
 */
#include "audit/domain/canonical_json.h"

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

void writeString(std::string& out, const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass for control characters; as unsigned they are 0x80 or more and are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// For example U+1F600 starts with the unit 0xD83D in UTF-16 and sorts before U+FF5E, while its
// UTF-8 bytes, starting with 0xF0, would sort after 0xEF.
bool keyLess(const std::string& a, const std::string& b)
{
    // UTF-8 byte order and UTF-16 code unit order differ above U+FFFF; compare as UTF-16.
    return QString::fromStdString(a) < QString::fromStdString(b);
}

void write(std::string& out, const Json& value, bool sortKeys)
{
    switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    // Signed and unsigned integers print alike, so 5 is the same text whichever type holds it. A
    // double of the same value prints as 5.0 and therefore counts as different.
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += doubleText(value.get<double>()); break;
    case Json::value_t::string: writeString(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                out += ',';
            first = false;
            write(out, element, sortKeys);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        // Sorting pointers leaves the const object untouched and copies no keys or values. They
        // stay valid because the object is not modified while it is written.
        std::vector<std::pair<const std::string*, const Json*>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(&it.key(), &it.value());
        if (sortKeys)
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return keyLess(*a.first, *b.first); });
        out += '{';
        bool first = true;
        for (const auto& [key, element] : entries) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, *key);
            out += ':';
            write(out, *element, sortKeys);
        }
        out += '}';
        break;
    }
    default:
        throw ArgumentError(QStringLiteral("Converting object to an encodable object failed: ") +
                            QString::fromUtf8(value.type_name()));
    }
}

} // namespace

std::string doubleText(double value)
{
    if (!std::isfinite(value))
        throw ArgumentError(QStringLiteral("Converting object to an encodable object failed: ") +
                            QString::number(value));
    // The sign of zero is kept, so a change from 0.0 to -0.0 is a difference to hasDiff.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits, then laid out the way JavaScript numbers print.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // to_chars writes no terminating zero, so the end pointer it returns must bound the string.
    const std::string scientific(buffer, result.ptr);
    const std::size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(scientific.substr(e + 1));
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    // Without the point, only the significant digits remain: 12.5 arrives as 1.25e+01 and becomes
    // "125" with k = 3 and n = 2.
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    const int k = static_cast<int>(mantissa.size());
    const int n = exponent + 1; // digits before the decimal point

    // Whole numbers are padded with zeros: 1200 has digits "12" and n = 4, which gives "1200.0".
    if (k <= n && n <= 21)
        return sign + mantissa + std::string(n - k, '0') + ".0";
    // The point falls inside the digits: "125" with n = 2 gives "12.5".
    if (0 < n && n <= 21)
        return sign + mantissa.substr(0, n) + "." + mantissa.substr(n);
    // Small fractions get zeros after the point: 0.00001 has n = -4 and prints four zeros before
    // its 1. At n = -6 the exponent form takes over.
    if (-6 < n && n <= 0)
        return sign + "0." + std::string(-n, '0') + mantissa;
    // One digit goes before the point and the exponent is n - 1: 1.5e-7 has n = -6 and prints as
    // "1.5e-7", and 1e21 has n = 22 and prints as "1e+21".
    std::string text = sign + mantissa.substr(0, 1);
    if (k > 1)
        text += "." + mantissa.substr(1);
    const int shown = n - 1;
    return text + "e" + (shown >= 0 ? "+" : "-") + std::to_string(std::abs(shown));
}

std::string jsonText(const nlohmann::ordered_json& value, bool sortKeys)
{
    std::string out;
    write(out, value, sortKeys);
    return out;
}

QString canonicalJson(const std::optional<Payload>& payload)
{
    if (!payload)
        return QStringLiteral("null");
    return QString::fromStdString(jsonText(payload->json(), true));
}

bool hasDiff(const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    // Since texts are compared, a different key order is no change, but a different list order is.
    return canonicalJson(before) != canonicalJson(after);
}

} // namespace tallyra
