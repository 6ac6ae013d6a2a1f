#include "support/pdf_text.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tallyra::test {

QString pdfText(const QByteArray& bytes, int page)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("<unwritable>");
    file.close();
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << QStringLiteral("-layout") << path << QStringLiteral("-");
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), args);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    // A typeface with ligatures (the embedded one has them) makes pdftotext give "ﬁ" for "fi":
    // the text is what the page says, so the ligatures are read as their letters.
    return QString::fromUtf8(tool.readAllStandardOutput())
        .replace(QChar(0xFB00), QStringLiteral("ff"))
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"))
        .replace(QChar(0xFB03), QStringLiteral("ffi"))
        .replace(QChar(0xFB04), QStringLiteral("ffl"))
        .replace(QChar(0xA0), QLatin1Char(' '))
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

QString pesos(Money amount)
{
    return formatPesos(amount).replace(QChar(0xA0), QLatin1Char(' '));
}

QString pesos(qint64 cents)
{
    return pesos(Money(cents));
}

} // namespace tallyra::test
