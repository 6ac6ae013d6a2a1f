/*
 * Writes the login ticket request as XML text: a header with a random identifier and a validity
 * window, then the service name. build works out the window in UTC and has formatTime render both
 * ends.
 */
#include "arca/domain/tra_builder.h"

#include <QRandomGenerator>
#include <QXmlStreamWriter>

namespace tallyra {

// The conversion to UTC comes first: 09:30:15.900 at -03:00 gives 12:30:15-00:00.
QString TraBuilder::formatTime(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("-00:00");
}

QString TraBuilder::build(const QString& service, const QDateTime& instant)
{
    // 1 … 2147483647: the agency wants a positive 32-bit identifier.
    const quint32 uniqueId = QRandomGenerator::global()->bounded(quint32(2147483647)) + 1;
    const QDateTime genTime = instant.toUTC().addSecs(-300);
    // Counted from genTime, not from the instant: for 12:00:00 the window runs from 11:55:00 to
    // 12:07:00.
    const QDateTime expTime = genTime.addSecs(720);

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("loginTicketRequest"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("header"));
    writer.writeTextElement(QStringLiteral("uniqueId"), QString::number(uniqueId));
    writer.writeTextElement(QStringLiteral("genTime"), formatTime(genTime));
    writer.writeTextElement(QStringLiteral("expTime"), formatTime(expTime));
    writer.writeEndElement();
    writer.writeTextElement(QStringLiteral("service"), service);
    writer.writeEndElement();
    return QString::fromUtf8(xml);
}

} // namespace tallyra
