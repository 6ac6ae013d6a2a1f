#include "arca/infrastructure/xml_tree.h"

#include <QXmlStreamReader>

#include <functional>

namespace tallyra {

namespace {

// Replies are small; a deeper tree is a crafted one.
constexpr int kMaxDepth = 64;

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
    const XmlElement* found = child(name);
    if (!found)
        return std::nullopt;
    const QString trimmed = found->text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

XmlElement readXmlDocument(const QString& text)
{
    QXmlStreamReader reader(text);
    QList<XmlElement> stack;
    std::optional<XmlElement> root;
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
    if (reader.hasError())
        throw XmlReadError(
            reader.errorString()
            + QStringLiteral(" (line %1, column %2)").arg(reader.lineNumber()).arg(reader.columnNumber()));
    if (!root)
        throw XmlReadError(QStringLiteral("no root element"));
    return std::move(*root);
}

} // namespace tallyra
