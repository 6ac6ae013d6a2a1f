#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

namespace tallyra {

// Overwrites the characters of a text that held a secret and empties it. The wipe goes through the
// buffer every copy of the text shares (a widget's own text included), so call it when no holder
// still needs the value. Text that is not the program's own allocation (a literal) is left as it is.
void wipe(QString& text);

// A secret text (a password, a login, a note) as UTF-8 in one buffer that its copies share and that
// is overwritten when the last copy goes. It has no text or debug form: what shows it asks for a
// QString (toString()) and wipes that when the value hides.
class SecretText {
public:
    SecretText() = default;
    // Takes the array as it is (UTF-8) and leaves `utf8` empty. Another array that shares its
    // buffer reads zeros once the last copy of the secret goes.
    static SecretText adoptUtf8(QByteArray& utf8);
    static SecretText fromString(QStringView text);

    bool isEmpty() const { return utf8().isEmpty(); }
    // The UTF-8 bytes, valid while this text (or a copy) lives.
    QByteArrayView utf8() const;
    // A fresh copy for a widget or a parser: the one who asked wipes it (wipe(QString&)) when done.
    QString toString() const;

private:
    class Buffer;
    std::shared_ptr<const Buffer> m_buffer;
};

} // namespace tallyra
