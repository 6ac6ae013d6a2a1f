#include "shared/domain/filename.h"

namespace tallyra {

namespace {

constexpr qsizetype maxLength = 50;

bool isReserved(QChar c)
{
    switch (c.unicode()) {
    case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|': case u'?': case u'*':
        return true;
    default:
        return c.unicode() <= 0x1F;
    }
}

bool isDeviceName(const QString& name)
{
    static const QString devices[] = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
        QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
        QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
        QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
        QStringLiteral("LPT8"), QStringLiteral("LPT9"),
    };
    if (name.size() > 4)
        return false;
    const QString upper = name.toUpper();
    for (const QString& device : devices) {
        if (upper == device)
            return true;
    }
    return false;
}

bool isDotOrSpace(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace();
}

// Points and blanks off both ends, as often as needed: a single pass would leave
// "." for ". . ." (the parent folder) or "a ." (Windows drops the point).
QString withoutEdgeDotsAndBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isDotOrSpace(text.at(start)))
        ++start;
    while (end > start && isDotOrSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString sanitizeForFilename(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("_");

    QString name = text;
    for (QChar& c : name) {
        if (isReserved(c))
            c = QLatin1Char('_');
    }
    name = withoutEdgeDotsAndBlanks(name);
    if (name.isEmpty())
        return QStringLiteral("_");

    // Runs of two or more points become as many "_"; a single point stays.
    for (qsizetype i = 0; i < name.size();) {
        qsizetype end = i;
        while (end < name.size() && name.at(end) == QLatin1Char('.'))
            ++end;
        if (end - i >= 2) {
            for (qsizetype k = i; k < end; ++k)
                name[k] = QLatin1Char('_');
        }
        i = end > i ? end : i + 1;
    }

    if (isDeviceName(name))
        name.prepend(QLatin1Char('_'));

    if (name.size() > maxLength) {
        qsizetype cut = maxLength;
        // Never split a surrogate pair: half an emoji is not a valid name.
        if (name.at(cut - 1).isHighSurrogate() && name.at(cut).isLowSurrogate())
            --cut;
        name.truncate(cut);
        // Windows drops trailing points and blanks, so the cut must not leave any.
        while (!name.isEmpty() && isDotOrSpace(name.back()))
            name.chop(1);
    }
    return name;
}

} // namespace tallyra
