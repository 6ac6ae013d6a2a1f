#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

// Status classes of the filter, in this order.
enum class ApiLogStatusBucket {
    http2xx, // 100 <= status < 400
    http4xx, // 400 <= status < 500
    http5xx, // status >= 500
    error,   // no status: the call failed
};

// What the API log viewer asks for. The default value is the initial filter: no dates, no
// bucket, no source, no text, at most 200 rows.
class ApiLogFilter {
public:
    static constexpr int kLimit = 200;

    ApiLogFilter() = default;

    const std::optional<QDateTime>& dateFrom() const { return m_dateFrom; } // inclusive
    const std::optional<QDateTime>& dateTo() const { return m_dateTo; }     // inclusive
    // Without repeats, in the order they were given; empty means every status.
    const QList<ApiLogStatusBucket>& statusBuckets() const { return m_statusBuckets; }
    const std::optional<QString>& source() const { return m_source; }
    const std::optional<QString>& textQuery() const { return m_textQuery; }
    int limit() const { return m_limit; }

    // An outer value that is set replaces the field; set to an empty inner value, it clears
    // the field: copyWith({.source = std::optional<QString>()}) removes the source condition,
    // while .source = std::nullopt (or leaving it out) keeps it. An empty bucket list clears
    // the status condition.
    struct Changes {
        std::optional<std::optional<QDateTime>> dateFrom{};
        std::optional<std::optional<QDateTime>> dateTo{};
        std::optional<QList<ApiLogStatusBucket>> statusBuckets{};
        std::optional<std::optional<QString>> source{};
        std::optional<std::optional<QString>> textQuery{};
    };
    ApiLogFilter copyWith(const Changes& changes) const;

    // Asks for nothing: no dates, no bucket, no source and no text (or only blanks).
    bool isEmpty() const;

    // Bucket sets compare without regard to order.
    bool operator==(const ApiLogFilter& other) const;

private:
    std::optional<QDateTime> m_dateFrom;
    std::optional<QDateTime> m_dateTo;
    QList<ApiLogStatusBucket> m_statusBuckets;
    std::optional<QString> m_source;
    std::optional<QString> m_textQuery;
    int m_limit = kLimit;
};

// Independent of the order of the buckets.
size_t qHash(const ApiLogFilter& filter, size_t seed = 0) noexcept;

} // namespace tallyra
