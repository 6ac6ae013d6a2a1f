/*
 * Merges finished PDFs by working on the bytes of their objects, without building a full document
 * model. Each part is read into a table of object offsets plus its catalogue, information, page
 * tree and kids; old numbers are then mapped to new ones over all parts; last, the objects are
 * copied through that map, followed by a fresh page tree, cross-reference table and trailer.
 * Reading ends before the first byte goes out, so a part refused there leaves the device
 * untouched, while a bad reference shows up during copying, when earlier chunks may already be
 * written.
 */
#include "shared/pdf/pdf_join.h"

#include "shared/pdf/pdf_document.h"

#include <QIODevice>

#include <algorithm>
#include <map>
#include <optional>

namespace tallyra::pdf {

namespace {

[[noreturn]] void unreadable(const char* why)
{
    throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF: partes ilegibles (%1)").arg(QLatin1String(why)));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Includes white space. referenceAt needs one of these after the R, so "4 0 RG" is not taken for a
// reference.
bool isDelimiter(char c)
{
    return isSpace(c) || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '/' || c == '{'
        || c == '}' || c == '%';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number at `at`, past any white space before it; moves `at` past it.
std::optional<qint64> numberAt(QByteArrayView text, qsizetype& at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    const qsizetype start = at;
    qint64 value = 0;
    // Eighteen digits fit a qint64, so the product cannot overflow; in a longer run the remaining
    // digits stay unread.
    while (at < text.size() && isDigit(text[at]) && at - start < 18)
        value = value * 10 + (text[at++] - '0');
    // `at` has already moved past the white space here, even when no number follows; a caller that
    // must keep its place passes a copy.
    if (at == start)
        return std::nullopt;
    return value;
}

// "n g R" at `at` (a reference), moving `at` past it.
std::optional<qint64> referenceAt(QByteArrayView text, qsizetype& at)
{
    // Parsing on a copy leaves `at` alone when the text turns out not to be a reference, so
    // appendRenumbered can still copy the digits as a plain number.
    qsizetype cursor = at;
    const std::optional<qint64> number = numberAt(text, cursor);
    if (!number || cursor >= text.size() || !isSpace(text[cursor]))
        return std::nullopt;
    const std::optional<qint64> generation = numberAt(text, cursor);
    if (!generation || cursor >= text.size() || !isSpace(text[cursor]))
        return std::nullopt;
    while (cursor < text.size() && isSpace(text[cursor]))
        ++cursor;
    if (cursor >= text.size() || text[cursor] != 'R' || (cursor + 1 < text.size() && !isDelimiter(text[cursor + 1])))
        return std::nullopt;
    at = cursor + 1;
    return number;
}

// The object number a reference after `key` in `text` points to ("/Root 2 0 R").
std::optional<qint64> referenceAfter(QByteArrayView text, QByteArrayView key)
{
    // Looks at the first occurrence of the key alone: if no reference follows that one, the result
    // is empty.
    const qsizetype found = text.indexOf(key);
    if (found < 0)
        return std::nullopt;
    qsizetype at = found + key.size();
    return referenceAt(text, at);
}

// What joinPdfs needs to know about one part. `bytes` is a view, so the caller's array has to
// outlive it.
struct Part {
    QByteArrayView bytes;
    qsizetype header = 0; // where the first object starts: what comes before is the file's header
    std::map<qint64, qsizetype> offsets; // object number to where it starts
    std::map<qint64, qsizetype> ends;    // and to where the next object (or the table) starts
    qsizetype xref = 0;
    qint64 root = 0;
    // -1 when the trailer names no information object; no object number equals it, so the
    // comparisons in joinPdfs then simply fail.
    qint64 info = -1;
    qint64 pages = 0;
    std::vector<qint64> kids;

    // The object's bytes, from its "n g obj" to the start of the next object (or the table).
    QByteArrayView object(qint64 number) const
    {
        // Throws std::out_of_range for a number without an entry, which is why readPart checks
        // root, pages and kids against `offsets` first.
        const qsizetype start = offsets.at(number);
        return bytes.sliced(start, ends.at(number) - start);
    }
};

Part readPart(const QByteArray& bytes)
{
    Part part;
    part.bytes = bytes;
    // The last occurrence is the one that closes the file; the same word may turn up earlier
    // inside other data.
    const qsizetype startxref = bytes.lastIndexOf("startxref");
    if (startxref < 0)
        unreadable("startxref");
    qsizetype at = startxref + 9;
    const std::optional<qint64> xref = numberAt(part.bytes, at);
    // The range is checked before slicing, because a slice beyond the end is not allowed.
    if (!xref || *xref <= 0 || *xref >= bytes.size() || !part.bytes.sliced(*xref).startsWith("xref"))
        unreadable("xref");
    part.xref = qsizetype(*xref);
    at = part.xref + 4;
    // Subsections of "first count", each followed by its entries of 20 bytes.
    for (;;) {
        // Reads ahead on a copy: the word "trailer" yields no number, and that ends the loop.
        qsizetype cursor = at;
        const std::optional<qint64> first = numberAt(part.bytes, cursor);
        const std::optional<qint64> count = first ? numberAt(part.bytes, cursor) : std::nullopt;
        if (!first || !count)
            break;
        at = cursor;
        for (qint64 i = 0; i < *count; ++i) {
            const std::optional<qint64> offset = numberAt(part.bytes, at);
            const std::optional<qint64> generation = offset ? numberAt(part.bytes, at) : std::nullopt;
            while (at < bytes.size() && isSpace(bytes[at]))
                ++at;
            if (!generation || at >= bytes.size())
                unreadable("xref entry");
            // Entries marked f are free and have no object behind them, so they get no offset.
            if (bytes[at] == 'n') {
                // An object must start before the table, which keeps the length of the last one,
                // measured up to the table, positive.
                if (*offset <= 0 || *offset >= part.xref)
                    unreadable("xref offset");
                part.offsets[*first + i] = qsizetype(*offset);
            }
            ++at;
        }
    }
    const qsizetype trailer = bytes.indexOf("trailer", part.xref);
    if (trailer < 0 || part.offsets.empty())
        unreadable("trailer");
    // The table gives starts but no lengths, so each end comes from the next start in file order.
    // With objects at 15, 120 and 300 and the table at 450, the one at 120 ends at 300 and the one
    // at 300 ends at 450.
    std::vector<std::pair<qsizetype, qint64>> inOrder;
    for (const auto& [number, offset] : part.offsets)
        inOrder.emplace_back(offset, number);
    std::sort(inOrder.begin(), inOrder.end());
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        part.ends[inOrder[i].second] = i + 1 < inOrder.size() ? inOrder[i + 1].first : part.xref;
    part.header = inOrder.front().first;
    const QByteArrayView trailerText = part.bytes.sliced(trailer);
    const std::optional<qint64> root = referenceAfter(trailerText, "/Root");
    if (!root || !part.offsets.count(*root))
        unreadable("root");
    part.root = *root;
    // The information is optional, unlike the root: a missing or dangling one leaves -1 and does
    // not fail the part.
    if (const std::optional<qint64> info = referenceAfter(trailerText, "/Info"); info && part.offsets.count(*info))
        part.info = *info;
    const std::optional<qint64> pages = referenceAfter(part.object(part.root), "/Pages");
    if (!pages || !part.offsets.count(*pages))
        unreadable("pages");
    part.pages = *pages;
    const QByteArrayView tree = part.object(part.pages);
    const qsizetype kids = tree.indexOf("/Kids");
    const qsizetype open = kids < 0 ? -1 : tree.indexOf('[', kids);
    const qsizetype close = open < 0 ? -1 : tree.indexOf(']', open);
    if (close < 0)
        unreadable("kids");
    const QByteArrayView list = tree.sliced(open + 1, close - open - 1);
    at = 0;
    while (at < list.size()) {
        while (at < list.size() && isSpace(list[at]))
            ++at;
        if (at >= list.size())
            break;
        const std::optional<qint64> kid = referenceAt(list, at);
        if (!kid || !part.offsets.count(*kid))
            unreadable("kid");
        // joinPdfs counts each kid as one page, so a part's tree has to list its pages directly,
        // without inner nodes.
        part.kids.push_back(*kid);
    }
    return part;
}

// Copies `text`, each reference renumbered; strings are copied as they are.
void appendRenumbered(QByteArray& out, QByteArrayView text, const std::map<qint64, qint64>& numbers)
{
    qsizetype at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Text inside a string can look like a reference, so it must pass through without
        // renumbering.
        if (c == '(') {
            // A literal string: balanced parentheses, a backslash escapes the next byte.
            const qsizetype start = at++;
            int depth = 1;
            while (at < text.size() && depth > 0) {
                if (text[at] == '\\')
                    ++at;
                else if (text[at] == '(')
                    ++depth;
                else if (text[at] == ')')
                    --depth;
                ++at;
            }
            // A backslash as the last byte moves `at` one past the end, hence the limit.
            out.append(text.sliced(start, std::min(at, text.size()) - start));
            continue;
        }
        // Tested before the single "<", or a dictionary would be taken for a hex string and the
        // references up to its first ">" would keep their old numbers.
        if (c == '<' && at + 1 < text.size() && text[at + 1] == '<') {
            out.append("<<");
            at += 2;
            continue;
        }
        if (c == '<') {
            const qsizetype end = text.indexOf('>', at);
            const qsizetype stop = end < 0 ? text.size() : end + 1;
            out.append(text.sliced(at, stop - at));
            at = stop;
            continue;
        }
        // A digit counts only at the start of a token, so the 1 in "/F1" is left alone. With 4
        // mapped to 7, "4 0 R" becomes "7 0 R", while in "[0 0 595 842]" no R follows and the
        // digits are copied unchanged.
        if (isDigit(c) && (at == 0 || isDelimiter(text[at - 1]))) {
            qsizetype cursor = at;
            if (const std::optional<qint64> number = referenceAt(text, cursor)) {
                const auto renumbered = numbers.find(*number);
                // Also reached when a later part's object points to its own catalogue or
                // information, which get no new number.
                if (renumbered == numbers.end())
                    unreadable("reference");
                out.append(QByteArray::number(renumbered->second));
                out.append(" 0 R");
                at = cursor;
                continue;
            }
            while (at < text.size() && isDigit(text[at]))
                out.append(text[at++]);
            continue;
        }
        out.append(c);
        ++at;
    }
}

// An object under its new number: the dictionary renumbered, a stream's bytes as they were.
void appendObject(QByteArray& out, QByteArrayView object, qint64 number, const std::map<qint64, qint64>& numbers)
{
    const qsizetype body = object.indexOf("obj");
    if (body < 0)
        unreadable("object");
    out.append(QByteArray::number(number));
    out.append(" 0 obj");
    QByteArrayView rest = object.sliced(body + 3);
    // The stream keyword follows the dictionary's closing ">>".
    qsizetype streamAt = -1;
    // Inner dictionaries close with ">>" too, so the search goes on until one is followed by the
    // stream keyword. Binary data after that keyword must not be scanned: bytes in it could look
    // like references and would be altered.
    for (qsizetype close = rest.indexOf(">>"); close >= 0; close = rest.indexOf(">>", close + 2)) {
        qsizetype after = close + 2;
        while (after < rest.size() && isSpace(rest[after]))
            ++after;
        if (rest.sliced(after).startsWith("stream")) {
            streamAt = after;
            break;
        }
    }
    if (streamAt < 0) {
        appendRenumbered(out, rest, numbers);
        return;
    }
    appendRenumbered(out, rest.first(streamAt), numbers);
    out.append(rest.sliced(streamAt));
}

} // namespace

void joinPdfs(const std::vector<QByteArray>& parts, QIODevice* device)
{
    if (parts.empty())
        unreadable("none");
    std::vector<Part> read;
    read.reserve(parts.size());
    for (const QByteArray& bytes : parts)
        read.push_back(readPart(bytes));

    // 1: the first part's information, 2: its catalogue, 3: the page tree of every page; then
    // each part's other objects in turn. Later parts' information, catalogues and trees go.
    constexpr qint64 kInfo = 1;
    constexpr qint64 kCatalogue = 2;
    constexpr qint64 kTree = 3;
    qint64 next = kTree + 1;
    // One map per part, since parts reuse the same numbers. If two parts each hold information 1,
    // catalogue 2, tree 3 and objects 4 to 6, the first keeps its numbers, the second maps 3 to 3
    // and 4 to 6 onto 7 to 9, and `next` ends at 10. Mapping each old tree to kTree makes the
    // pages' parent references point to the joined tree.
    std::vector<std::map<qint64, qint64>> numbers(read.size());
    for (std::size_t p = 0; p < read.size(); ++p) {
        for (const auto& [number, offset] : read[p].offsets) {
            if (number == read[p].pages)
                numbers[p][number] = kTree;
            else if (p == 0 && number == read[p].root)
                numbers[p][number] = kCatalogue;
            else if (p == 0 && number == read[p].info)
                numbers[p][number] = kInfo;
            else if (number != read[p].root && number != read[p].info)
                numbers[p][number] = next++;
        }
    }

    // Indexed by new number; -1 marks a number that no object takes, such as 1 when the first part
    // has no information.
    std::vector<qsizetype> offsets(std::size_t(next), -1);
    QByteArray out;
    const auto flush = [&out, device] {
        if (device->write(out) != out.size())
            throw PdfWriteError(QStringLiteral("No se pudo escribir el PDF"));
        out.clear();
    };
    qsizetype written = 0;
    // Call it just before appending the object. Offsets count from the first byte this call
    // writes, whatever the device held before.
    const auto place = [&](qint64 number) { offsets[std::size_t(number)] = written + out.size(); };
    out.append(read[0].bytes.first(read[0].header));
    for (std::size_t p = 0; p < read.size(); ++p) {
        std::vector<std::pair<qsizetype, qint64>> inOrder;
        for (const auto& [number, offset] : read[p].offsets)
            inOrder.emplace_back(offset, number);
        std::sort(inOrder.begin(), inOrder.end());
        // File order, not number order, so a part's objects keep their sequence.
        for (const auto& [offset, number] : inOrder) {
            const auto renumbered = numbers[p].find(number);
            if (renumbered == numbers[p].end() || renumbered->second == kTree)
                continue;
            place(renumbered->second);
            appendObject(out, read[p].object(number), renumbered->second, numbers[p]);
            if (out.size() > (1 << 20)) {
                // The size has to be added before flush() empties the buffer, or later offsets
                // would be too small. Flushing past 1 MiB keeps the joined file from building up
                // in memory.
                written += out.size();
                flush();
            }
        }
    }
    place(kTree);
    qsizetype pageCount = 0;
    // The literal 3 must stay equal to kTree, as the 1 and 2 in the trailer must match kInfo and
    // kCatalogue.
    out.append("3 0 obj\n<<\n/Type /Pages\n/Kids\n[\n");
    for (std::size_t p = 0; p < read.size(); ++p) {
        for (const qint64 kid : read[p].kids) {
            out.append(QByteArray::number(numbers[p].at(kid)));
            out.append(" 0 R\n");
            ++pageCount;
        }
    }
    out.append("]\n/Count ");
    out.append(QByteArray::number(pageCount));
    out.append("\n/ProcSet [/PDF /Text /ImageB /ImageC]\n>>\nendobj\n");

    const qsizetype xref = written + out.size();
    out.append("xref\n0 ");
    out.append(QByteArray::number(next));
    out.append("\n0000000000 65535 f \n");
    // Entries must be exactly 20 bytes, since readers find them by position: offset 1234 gives
    // "0000001234 00000 n " and a newline. Unused numbers are written as free entries, so the
    // numbering has no holes.
    for (qint64 number = 1; number < next; ++number) {
        const qsizetype offset = offsets[std::size_t(number)];
        if (offset < 0) {
            out.append("0000000000 65535 f \n");
            continue;
        }
        out.append(QByteArray::number(offset).rightJustified(10, '0'));
        out.append(" 00000 n \n");
    }
    out.append("trailer\n<<\n/Size ");
    out.append(QByteArray::number(next));
    out.append("\n");
    if (read[0].info >= 0)
        out.append("/Info 1 0 R\n");
    out.append("/Root 2 0 R\n>>\nstartxref\n");
    out.append(QByteArray::number(xref));
    out.append("\n%%EOF\n");
    flush();
}

} // namespace tallyra::pdf
