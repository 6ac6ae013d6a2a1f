#include "design_system/components/field_length.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <memory>

namespace tallyra {

namespace {

constexpr char kRefusalProperty[] = "brivantLengthRefusal";

void showRefusal(QWidget* field, int maxLength)
{
    const QString hint = fieldLengthHint(maxLength);
    field->setProperty(kRefusalProperty, hint);
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), hint, field);
}

} // namespace

QString fieldLengthHint(int maxLength)
{
    return QStringLiteral("Máximo %1 caracteres").arg(maxLength);
}

void limitFieldLength(QLineEdit* field, int maxLength)
{
    // textEdited comes only from the user and before textChanged, so `shown` still holds the
    // text as it was before the edit.
    auto shown = std::make_shared<QString>(field->text());
    QObject::connect(field, &QLineEdit::textChanged, field, [field, shown] { *shown = field->text(); });
    QObject::connect(field, &QLineEdit::textEdited, field, [field, maxLength, shown](const QString& text) {
        if (text.size() <= maxLength || text.size() <= shown->size())
            return;
        const QString previous = *shown;
        const int cursor = std::clamp(field->cursorPosition() - int(text.size() - previous.size()), 0,
                                      int(previous.size()));
        field->setText(previous);
        field->setCursorPosition(cursor);
        showRefusal(field, maxLength);
    });
}

void limitFieldLength(QPlainTextEdit* field, int maxLength)
{
    // A plain text edit has no validator: an edit past the bound is undone at once.
    auto previous = std::make_shared<QString>(field->toPlainText());
    QPointer<QPlainTextEdit> guarded = field;
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [guarded, maxLength, previous] {
        if (!guarded)
            return;
        const QString text = guarded->toPlainText();
        // A text set by the program clears the undo history; only the user's edits are bounded.
        const bool userEdit = guarded->document()->isUndoAvailable();
        if (!userEdit || text.size() <= maxLength || text.size() <= previous->size()) {
            *previous = text;
            return;
        }
        const int cursor = std::min<int>(guarded->textCursor().position() - int(text.size() - previous->size()),
                                         int(previous->size()));
        {
            const QSignalBlocker block(guarded.data());
            guarded->setPlainText(*previous);
        }
        QTextCursor restored = guarded->textCursor();
        restored.setPosition(std::max(cursor, 0));
        guarded->setTextCursor(restored);
        showRefusal(guarded, maxLength);
    });
}

QString lastLengthRefusal(const QWidget* field)
{
    return field->property(kRefusalProperty).toString();
}

} // namespace tallyra
