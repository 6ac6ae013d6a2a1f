#include "vault/domain/secret_key.h"
#include "vault/domain/secret_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallyra {

// A secret's one buffer is overwritten when its last copy goes, and not before: an array that
// shares it (as a copy a call took would) reads zeros from then on.
TEST(SecretTextTest, TheOneBufferIsOverwrittenWhenTheLastCopyGoes)
{
    const QByteArray text = QByteArrayLiteral("clave-ñandú-123");
    QByteArray utf8(text.constData(), text.size());
    const QByteArray sharer = utf8;
    std::optional<SecretText> secret = SecretText::adoptUtf8(utf8);
    EXPECT_TRUE(utf8.isEmpty());
    std::optional<SecretText> copy = *secret;
    secret.reset();
    EXPECT_EQ(copy->toString(), QString::fromUtf8(text));
    EXPECT_EQ(sharer, text) << "wiped while a copy still held it";
    copy.reset();
    EXPECT_EQ(sharer, QByteArray(text.size(), '\0'));
}

// A wipe goes through the buffer every copy shares: a copy a widget keeps is overwritten too,
// never only a fresh copy made for the wipe. A literal is not the program's memory to write: it
// is only let go (writing it would crash).
TEST(SecretTextTest, AWipeReachesEveryCopyThatSharesTheBuffer)
{
    QString typed = QString::fromUtf8("maestra-ñ-1234");
    const QString fieldsOwn = typed;
    wipe(typed);
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(fieldsOwn, QString(14, QChar(0)));

    QByteArray body = QByteArray("F1%3Apassword=clave");
    const QByteArray devicesOwn = body;
    wipe(body);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(devicesOwn, QByteArray(19, '\0'));

    QString literal = QStringLiteral("literal");
    wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    QByteArray bytesLiteral = QByteArrayLiteral("literal");
    wipe(bytesLiteral);
    EXPECT_TRUE(bytesLiteral.isEmpty());
}

} // namespace tallyra
