#pragma once

#include "core/error.h"

#include <QList>
#include <QString>

namespace tallyra {

// A read-only element tree of an agency reply, by local names (prefixes dropped).
struct XmlElement {
    QString localName;
    // The element's own text, untrimmed: what lies directly inside it, not inside its children.
    QString text;
    QList<XmlElement> children;

    // The first element of that name in document order: this one or any below it.
    const XmlElement* findFirst(const QString& name) const;
    // Every element of that name strictly below this one, in document order.
    QList<const XmlElement*> findAllBelow(const QString& name) const;
    // The first direct child of that name.
    const XmlElement* child(const QString& name) const;
    // The trimmed text of the first direct child of that name; none when missing or empty.
    std::optional<QString> childText(const QString& name) const;
};

// The reply is not well-formed XML, or carries a document type declaration (refused: entity
// tricks live there, and no agency reply needs one).
TALLYRA_DECLARE_ERROR(XmlReadError, Error)

// How much of a document is read at all: the reader's cost grows with the square of an element's
// attribute count, so a crafted reply is refused before it is handed to it.
struct XmlLimits {
    int maxAttributesPerElement = 32;
    int maxElements = 20000;
};

// The root element of the document, in time linear in its length. Raises XmlReadError for a
// document over the limits.
XmlElement readXmlDocument(const QString& text, XmlLimits limits = {});

} // namespace tallyra
