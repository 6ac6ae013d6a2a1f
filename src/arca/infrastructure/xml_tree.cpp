/*
 * Turns the text of an agency reply into a tree of XmlElement and searches that tree.
 * readXmlDocument first runs checkMarkup over the raw text, then feeds QXmlStreamReader and keeps
 * the open elements on a stack; a closing element moves into its parent, and the outermost one
 * becomes the root. Refusals and syntax errors alike leave as XmlReadError. The searches return
 * pointers into the tree itself, so the tree must outlive them and stay unmodified meanwhile.
 */
#include "arca/infrastructure/xml_tree.h"

#include <QXmlStreamReader>

#include <functional>

namespace tallyra {

namespace {

// Replies are small; a deeper tree is a crafted one.
constexpr int kMaxDepth = 64;

// `at` must lie within the text, as sliced() requires; checkMarkup passes positions that indexOf
// has just found.
bool startsAt(const QString& text, qsizetype at, QLatin1String what)
{
    return QStringView(text).sliced(at).startsWith(what);
}

// One pass over the markup, before the reader sees it: counts start tags and the attributes of
// each (an "=" outside quoted values), and refuses document type declarations. Anything it
// cannot follow is left to the reader, which stops at the first malformed point.
void checkMarkup(const QString& text, const XmlLimits& limits)
{
    const qsizetype size = text.size();
    qsizetype elements = 0;
    qsizetype at = text.indexOf(QLatin1Char('<'));
    // The bound keeps the text.at(at + 1) lookups below inside the text when "<" is its last
    // character.
    while (at >= 0 && at + 1 < size) {
        // Stays -1 when the construct is never closed, which ends the scan further down.
        qsizetype next = -1;
        if (startsAt(text, at, QLatin1String("<!--"))) {
            next = text.indexOf(QLatin1String("-->"), at + 4);
            next = next < 0 ? -1 : next + 3;
        } else if (startsAt(text, at, QLatin1String("<![CDATA["))) {
            // The section is skipped whole, because a "<" inside character data opens no tag and
            // must not be counted.
            next = text.indexOf(QLatin1String("]]>"), at + 9);
            next = next < 0 ? -1 : next + 3;
        } else if (startsAt(text, at, QLatin1String("<?"))) {
            next = text.indexOf(QLatin1String("?>"), at + 2);
            next = next < 0 ? -1 : next + 2;
        } else if (text.at(at + 1) == QLatin1Char('!')) {
            // Comments and CDATA sections also begin with "<!", so they have to be tested before
            // this branch.
            throw XmlReadError(QStringLiteral("document type declarations are not accepted"));
        } else if (text.at(at + 1) == QLatin1Char('/')) {
            next = text.indexOf(QLatin1Char('>'), at + 2);
            next = next < 0 ? -1 : next + 1;
        } else {
            if (++elements > limits.maxElements)
                throw XmlReadError(QStringLiteral("more than %1 elements").arg(limits.maxElements));
            int attributes = 0;
            qsizetype i = at + 1;
            while (i < size) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('>')) {
                    next = i + 1;
                    break;
                }
                // Jumps over the quoted value, where ">" and "=" are plain text: <a b="x>y=1"
                // c='2'> counts two attributes and ends at its last ">".
                if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    const qsizetype close = text.indexOf(c, i + 1);
                    if (close < 0)
                        break;
                    i = close + 1;
                    continue;
                }
                // With the default limit of 32, the 33rd "=" raises the error before the reader
                // sees the element.
                if (c == QLatin1Char('=') && ++attributes > limits.maxAttributesPerElement)
                    throw XmlReadError(
                        QStringLiteral("an element with more than %1 attributes").arg(limits.maxAttributesPerElement));
                ++i;
            }
        }
        if (next < 0)
            return;
        at = text.indexOf(QLatin1Char('<'), next);
    }
}

} // namespace

const XmlElement* XmlElement::findFirst(const QString& name) const
{
    if (localName == name)
        return this;
    for (const XmlElement& c : children) {
        if (const XmlElement* found = c.findFirst(name))
            return found;
    }
    return nullptr;
}

QList<const XmlElement*> XmlElement::findAllBelow(const QString& name) const
{
    // A match is searched too, so for <a><b><b/></b></a> a call on a yields the outer b, then the
    // inner one.
    QList<const XmlElement*> found;
    std::function<void(const XmlElement&)> walk = [&](const XmlElement& element) {
        for (const XmlElement& c : element.children) {
            if (c.localName == name)
                found.append(&c);
            walk(c);
        }
    };
    walk(*this);
    return found;
}

const XmlElement* XmlElement::child(const QString& name) const
{
    for (const XmlElement& c : children) {
        if (c.localName == name)
            return &c;
    }
    return nullptr;
}

std::optional<QString> XmlElement::childText(const QString& name) const
{
    // An empty first child hides a later one of the same name: <n/><n>5</n> gives no value.
    const XmlElement* found = child(name);
    if (!found)
        return std::nullopt;
    const QString trimmed = found->text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

XmlElement readXmlDocument(const QString& text, XmlLimits limits)
{
    checkMarkup(text, limits);
    QXmlStreamReader reader(text);
    QList<XmlElement> stack;
    std::optional<XmlElement> root;
    // atEnd() is also true after an error, so the loop may stop with elements still on the stack;
    // hasError() tells the two endings apart.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            throw XmlReadError(QStringLiteral("document type declarations are not accepted"));
        case QXmlStreamReader::EntityReference:
            throw XmlReadError(QStringLiteral("undeclared entity reference"));
        case QXmlStreamReader::StartElement:
            if (stack.size() >= kMaxDepth)
                throw XmlReadError(QStringLiteral("elements nested deeper than %1").arg(kMaxDepth));
            stack.append(XmlElement{reader.name().toString(), {}, {}});
            break;
        // Pieces of text are joined: in <a>x<b>y</b>z</a>, a holds "xz" and b holds "y".
        case QXmlStreamReader::Characters:
            // Only on its own element: copied to every ancestor, a deep reply would cost its
            // depth times its size.
            if (!stack.isEmpty())
                stack.last().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = stack.takeLast();
            if (stack.isEmpty())
                root = std::move(done);
            else
                stack.last().children.append(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    // Tested before the root, since stray content after the closing root tag is an error although
    // a root has been stored.
    if (reader.hasError())
        throw XmlReadError(
            reader.errorString()
            + QStringLiteral(" (line %1, column %2)").arg(reader.lineNumber()).arg(reader.columnNumber()));
    if (!root)
        throw XmlReadError(QStringLiteral("no root element"));
    // Without the move the whole tree would be copied, as *root is not a plain local variable.
    return std::move(*root);
}

} // namespace tallyra
