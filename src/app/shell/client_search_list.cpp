/*
 * Lays the searchable texts of a client list end to end in two buffers, one for folded text and
 * one for digits, and scans them for a needle. The constructor fills the buffers through append
 * and records where each text ends; find walks those ends in the same order, taking the end of one
 * text as the start of the next. Building and scanning must therefore agree on the order: name,
 * then subtitle, client by client.
 */
#include "app/shell/client_search_list.h"

#include "design_system/components/elided_text_label.h"

namespace tallyra {

namespace {

const QString& noCuit()
{
    static const QString text = QStringLiteral("sin CUIT");
    return text;
}

std::u16string_view viewOf(const std::u16string& buffer, std::uint32_t begin, std::uint32_t end)
{
    return std::u16string_view(buffer).substr(begin, end - begin);
}

} // namespace

ClientSearchList::ClientSearchList(const QList<ClientIdentity>& clients)
{
    m_clients.reserve(std::size_t(clients.size()));
    m_ends.reserve(std::size_t(clients.size()));
    for (const ClientIdentity& client : clients) {
        m_clients.push_back(Shown{client.id, client.businessName, client.cuit});
        Ends ends{};
        append(client.businessName, ends.nameFolded, ends.nameDigits);
        append(client.cuit ? client.cuit->toString() : noCuit(), ends.subtitleFolded, ends.subtitleDigits);
        m_ends.push_back(ends);
    }
    m_folded.shrink_to_fit();
    m_digits.shrink_to_fit();
}

// The ends are running totals over the whole buffer, not lengths: with 11 characters already
// stored, a name that folds to 5 gets the end 16.
void ClientSearchList::append(const QString& text, std::uint32_t& foldedEnd, std::uint32_t& digitsEnd)
{
    const SearchText prepared =
        prepareSearchText(text.size() <= kLongestShownText ? text : text.first(kLongestShownText));
    m_folded.append(reinterpret_cast<const char16_t*>(prepared.folded.utf16()), std::size_t(prepared.folded.size()));
    m_digits.append(reinterpret_cast<const char16_t*>(prepared.digits.utf16()), std::size_t(prepared.digits.size()));
    foldedEnd = std::uint32_t(m_folded.size());
    digitsEnd = std::uint32_t(m_digits.size());
}

QString ClientSearchList::subtitle(qsizetype i) const
{
    const std::optional<Cuit>& cuit = m_clients[std::size_t(i)].cuit;
    return cuit ? cuit->toString() : noCuit();
}

void ClientSearchList::find(const SearchNeedle& needle, std::vector<int>& found) const
{
    std::uint32_t folded = 0;
    std::uint32_t digits = 0;
    for (std::size_t i = 0; i < m_ends.size(); ++i) {
        const Ends& ends = m_ends[i];
        const SearchTextView name{viewOf(m_folded, folded, ends.nameFolded), viewOf(m_digits, digits, ends.nameDigits)};
        // Name and subtitle are matched as separate views, so a needle cannot match across the
        // seam between them.
        const SearchTextView subtitle{viewOf(m_folded, ends.nameFolded, ends.subtitleFolded),
                                      viewOf(m_digits, ends.nameDigits, ends.subtitleDigits)};
        if (needle.matches(name) || needle.matches(subtitle))
            found.push_back(int(i));
        folded = ends.subtitleFolded;
        digits = ends.subtitleDigits;
    }
}

} // namespace tallyra
