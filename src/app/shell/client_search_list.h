#pragma once

#include "client/domain/client_repository.h"
#include "shared/domain/spanish_text.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// The clients as the palette lists and searches them: what each row shows, and each name and CUIT
// folded for search into one buffer. Made once when the list changes (off the window's thread: it
// folds every name), then only read, from any thread, so a key scans it without allocating.
class ClientSearchList {
public:
    ClientSearchList() = default;
    // In the given order. A name is searched as far as its line can show (kLongestShownText).
    explicit ClientSearchList(const QList<ClientIdentity>& clients);

    qsizetype size() const { return qsizetype(m_clients.size()); }
    qint64 id(qsizetype i) const { return m_clients[std::size_t(i)].id; }
    const QString& name(qsizetype i) const { return m_clients[std::size_t(i)].name; }
    // The CUIT's display form, or "sin CUIT".
    QString subtitle(qsizetype i) const;

    // Appends the positions of the clients whose name or subtitle the needle finds, in order.
    void find(const SearchNeedle& needle, std::vector<int>& found) const;

private:
    struct Shown {
        qint64 id = 0;
        QString name;
        std::optional<Cuit> cuit;
    };
    // Where a client's texts end in the buffers: name then subtitle, folded and as digits.
    struct Ends {
        std::uint32_t nameFolded;
        std::uint32_t subtitleFolded;
        std::uint32_t nameDigits;
        std::uint32_t subtitleDigits;
    };

    void append(const QString& text, std::uint32_t& foldedEnd, std::uint32_t& digitsEnd);

    std::vector<Shown> m_clients;
    std::vector<Ends> m_ends;
    std::u16string m_folded;
    std::u16string m_digits;
};

} // namespace tallyra
