#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

namespace tallyra::test {

// Types into a one-line field the way a user does, replacing what it held. QTest types ASCII
// only; other text arrives the way an input method commits it.
inline void typeLikeAUser(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    bool ascii = true;
    for (const QChar ch : text)
        ascii = ascii && ch.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

} // namespace tallyra::test
