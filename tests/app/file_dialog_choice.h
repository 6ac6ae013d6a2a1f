#pragma once

#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tallyra::test {

// Presses `opener` and chooses `path` in the window's own file dialog as a user does: the name typed
// in its field, then its Open button. False when no dialog opened.
inline bool chooseInFileDialog(QAbstractButton* opener, const QString& path)
{
    bool named = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || named)
            return;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field || !field->isVisible())
            return;
        named = true;
        field->setText(path);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (open)
            QTest::mouseClick(open, Qt::LeftButton);
    });
    typist.start(20);
    QTimer::singleShot(0, opener, &QAbstractButton::click);
    const bool opened = waitUntil([&] { return named; });
    typist.stop();
    return opened;
}

} // namespace tallyra::test
