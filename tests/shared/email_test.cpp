/*
 * Checks how typed text becomes an Email value. The input is trimmed and lower-cased, then held
 * against a plain shape: one at-sign, no white space inside, and a point after the at-sign with
 * something on both sides. On a refusal parse throws InvalidEmailFormat, where tryParse gives an
 * empty optional. The expected answers come from hand-picked tables and, for short texts, from a
 * regular expression run beside the parser.
 */
#include "shared/domain/email.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

namespace tallyra {
namespace {

TEST(EmailTest, TrimsAndLowerCases)
{
    const Email email = Email::parse(QStringLiteral("  Juan.Perez@Estudio.COM.ar \t"));
    EXPECT_EQ(email.address(), QStringLiteral("juan.perez@estudio.com.ar"));
    EXPECT_EQ(email, Email::parse(QStringLiteral("JUAN.PEREZ@ESTUDIO.COM.AR")));
    // Values that compare equal must hash equal, or a QHash keyed by Email would miss its entries.
    EXPECT_EQ(qHash(email), qHash(Email::parse(QStringLiteral("juan.perez@estudio.com.ar"))));
    EXPECT_NE(email, Email::parse(QStringLiteral("juan@estudio.com.ar")));
    EXPECT_EQ(Email::parse(QStringLiteral("ÑOÑO@Año.ar")).address(), QStringLiteral("ñoño@año.ar"));
}

TEST(EmailTest, AcceptsWhatThePatternAccepts)
{
    const char* inputs[] = {"a@b.c", "a.b@c.d.e", "a+tag@b-c.com", "a@b..c", "a@.b.c", "x@y.z."};
    for (const char* input : inputs)
        EXPECT_NO_THROW(Email::parse(QString::fromUtf8(input))) << input;
}

TEST(EmailTest, RefusalsQuoteTheInput)
{
    const char* inputs[] = {
        "juan@estudio",     // no point after the at-sign
        "juan@@estudio.com", "juan@est@udio.com", // two at-signs
        "juan perez@estudio.com", "juan@estudio .com", "juan@estu\tdio.com", // white space inside
        "@estudio.com", "juan@", "juan@.com", "juan@com.", "juan", "１２３",
    };
    for (const char* input : inputs) {
        const QString text = QString::fromUtf8(input);
        try {
            Email::parse(text);
            ADD_FAILURE() << input << " accepted";
        } catch (const InvalidEmailFormat& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Formato de email inválido: ") + text) << input;
        }
    }
    // The message keeps the input as typed, not the normalised address.
    try {
        // The outer blanks survive in the message, hence the two spaces after the colon in the
        // full form below.
        Email::parse(QStringLiteral(" Sin Arroba "));
        ADD_FAILURE();
    } catch (const InvalidEmailFormat& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("FormatException: Formato de email inválido:  Sin Arroba "));
    }
}

TEST(EmailTest, AgreesWithThePatternOnEveryShortText)
{
    // Every text of up to six characters over the symbols that matter.
    const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString symbols = QStringLiteral("a@. \t");
    QStringList texts = {QString()};
    for (int length = 1; length <= 6; ++length) {
        QStringList longer;
        for (const QString& text : texts) {
            // The list holds the shorter texts too, so only those of the previous length are
            // extended. Each text is then built once: 5 + 25 + 125 + 625 + 3125 + 15625 = 19530
            // checks.
            if (text.size() == length - 1) {
                for (const QChar c : symbols)
                    longer << text + c;
            }
        }
        texts << longer;
        for (const QString& text : longer) {
            const QString normalised = text.trimmed();
            const bool expected = !normalised.isEmpty() && pattern.match(normalised).hasMatch();
            EXPECT_EQ(Email::tryParse(text).has_value(), expected) << text.toStdString();
        }
    }
}

TEST(EmailTest, BlankIsEmpty)
{
    // Blank text has a message of its own, which quotes no input.
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral(" \t\n ")}) {
        try {
            Email::parse(blank);
            ADD_FAILURE();
        } catch (const InvalidEmailFormat& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Email vacío"));
        }
    }
}

TEST(EmailTest, TryParse)
{
    EXPECT_FALSE(Email::tryParse(std::nullopt));
    EXPECT_FALSE(Email::tryParse(QString()));
    EXPECT_FALSE(Email::tryParse(QStringLiteral("  ")));
    EXPECT_FALSE(Email::tryParse(QStringLiteral("no es un email")));
    EXPECT_EQ(Email::tryParse(QStringLiteral("A@B.C"))->address(), QStringLiteral("a@b.c"));
}

TEST(EmailTest, HugeAndOddInputsAreRefusedQuickly)
{
    // Long refused inputs that would make the pattern backtrack.
    QString dots = QStringLiteral("a@") + QString(500'000, QLatin1Char('.')) + QStringLiteral("@");
    EXPECT_THROW(Email::parse(dots), InvalidEmailFormat);
    EXPECT_THROW(Email::parse(QString(1'000'000, QLatin1Char('x'))), InvalidEmailFormat);
    const QString longValid = QString(1'000'000, QLatin1Char('a')) + QStringLiteral("@b.c");
    EXPECT_EQ(Email::parse(longValid).address().size(), longValid.size());
    EXPECT_EQ(Email::parse(QStringLiteral("😀@😀.ar")).address(), QStringLiteral("😀@😀.ar"));
}

} // namespace
} // namespace tallyra
