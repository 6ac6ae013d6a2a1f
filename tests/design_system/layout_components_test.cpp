/*
 * Checks text length limits, digit masks, labels that cut long text, dialogs drawn inside their
 * window, and open combo lists. The tests build their own widgets, act on them through edits, key
 * events or resizes, and read back text and geometry. Where a result depends on layout, pending
 * events are processed before it is read.
 */
#include "design_test_support.h"

#include "design_system/components/digit_mask.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/field_length.h"
#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/loading_overlay.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace tallyra {
namespace {

QString repeated(int count)
{
    return QString(count, QLatin1Char('a'));
}

TEST(FieldLength, APasteLongerThanTheBoundIsRefusedWholeWithAVisibleHint)
{
    test::applyTheme(Brightness::light);
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* notes = new QPlainTextEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(line);
    layout->addWidget(notes);
    limitFieldLength(line, kLineTextMaxLength);
    limitFieldLength(notes, kNotesMaxLength);
    window.show();

    line->insert(QStringLiteral("Estudio "));
    // The field already holds 8 characters, so 5000 more would pass the bound of 200. The
    // insertion is dropped whole, not trimmed to the 192 that would still fit.
    line->insert(repeated(5000));
    EXPECT_EQ(line->text(), QStringLiteral("Estudio "));
    EXPECT_EQ(lastLengthRefusal(line), QStringLiteral("Máximo 200 caracteres"));
    // Fills the field to exactly the bound, which is allowed: 8 + 192 = 200. The key typed next is
    // the first character too many.
    line->insert(repeated(kLineTextMaxLength - 8));
    EXPECT_EQ(line->text().size(), kLineTextMaxLength);
    QTest::keyClick(line, Qt::Key_B);
    EXPECT_EQ(line->text().size(), kLineTextMaxLength);

    notes->insertPlainText(QStringLiteral("Nota"));
    // The multi-line field follows the same rule with its own bound: 4 + 5000 is over 2000, so
    // just "Nota" remains.
    notes->insertPlainText(repeated(5000));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Nota"));
    EXPECT_EQ(lastLengthRefusal(notes), QStringLiteral("Máximo 2000 caracteres"));
}

TEST(FieldLength, AStoredTextLongerThanTheBoundIsKeptAndCanOnlyGetShorter)
{
    QLineEdit line;
    QPlainTextEdit notes;
    limitFieldLength(&line, 10);
    limitFieldLength(&notes, 10);
    // setText() and setPlainText() get past the bound of 10, so loading a longer stored value does
    // not cut it.
    line.setText(repeated(30));
    notes.setPlainText(repeated(30));
    EXPECT_EQ(line.text().size(), 30);
    EXPECT_EQ(notes.toPlainText().size(), 30);

    line.setCursorPosition(30);
    QTest::keyClick(&line, Qt::Key_Backspace);
    EXPECT_EQ(line.text().size(), 29);
    // Deleting one character leaves 29, still above 10, so the freed place cannot be filled again.
    QTest::keyClick(&line, Qt::Key_B);
    EXPECT_EQ(line.text().size(), 29);
}

TEST(DigitMask, SeparatorsAreWrittenAsDigitsArrive)
{
    // typed is raw input that may already hold separators, letters or too many digits; shown is
    // the text expected after the mask.
    struct Case {
        const char* pattern;
        const char* typed;
        const char* shown;
    };
    // A separator appears once a digit follows it: "20" stays as it is, while "201" becomes
    // "20-1". Letters are dropped, so "2o1" counts as 21, and digits beyond the last # are cut. A
    // typed "+54" is matched with the pattern's own prefix; read as plain digits, "+54 11
    // 1234-5678" would turn into "+54 54 1112-3456". Empty input stays empty and does not bring up
    // the prefix.
    const Case cases[] = {
        {"##-########-#", "20", "20"},
        {"##-########-#", "201", "20-1"},
        {"##-########-#", "20123456789", "20-12345678-9"},
        {"##-########-#", "20-12345678-9", "20-12345678-9"},
        {"##-########-#", "201234567890000", "20-12345678-9"},
        {"##-########-#", "2o1", "21"},
        {"+54 ## ####-####", "1", "+54 1"},
        {"+54 ## ####-####", "1112345678", "+54 11 1234-5678"},
        {"+54 ## ####-####", "+54 11 1234-5678", "+54 11 1234-5678"},
        {"+54 ## ####-####", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyDigitMask(QString::fromUtf8(c.pattern), QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown))
            << c.pattern << " " << c.typed;

    QLineEdit cuit;
    installDigitMask(&cuit, QStringLiteral("##-########-#"));
    // Keys arrive one at a time and the text is rewritten between them, so the cursor has to end
    // up after the last digit or the next one would land in the wrong place.
    QTest::keyClicks(&cuit, QStringLiteral("20123456789"));
    EXPECT_EQ(cuit.text(), QStringLiteral("20-12345678-9"));
    QLineEdit phone;
    installDigitMask(&phone, QStringLiteral("+54 ## ####-####"));
    // Typing the prefix by hand passes through partial forms such as "+" and "+5"; the finished
    // number must still contain 54 just once.
    QTest::keyClicks(&phone, QStringLiteral("+54 1112345678"));
    EXPECT_EQ(phone.text(), QStringLiteral("+54 11 1234-5678"));
}

TEST(ElidedTextLabel, ALongTextIsCutToItsWidthWithTheWholeTextInTheTooltip)
{
    test::applyTheme(Brightness::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Four repeats make 144 characters, too long for a window 300 pixels wide but short enough for
    // the 4000 used later.
    const QString name = QStringLiteral("Cooperativa de Trabajo Agropecuaria ").repeated(4);
    auto* label = new ElidedTextLabel(name, &window);
    layout->addWidget(label);
    window.resize(300, 80);
    window.show();
    QCoreApplication::processEvents();
    // A label that demanded room for its full text would push the window wider through the layout,
    // and nothing would need cutting.
    EXPECT_LE(window.width(), 300);
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(label->toolTip(), name);

    window.resize(4000, 80);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// On an X11 desktop without a compositor a translucent window blacks out what lies under it: the
// layers are drawn inside their window and take its input while shown.
TEST(InWindowOverlays, TheLayerIsAChildOfTheWindowAndKeepsItsKeysUntilClosed)
{
    test::applyTheme(Brightness::light);
    QWidget window;
    window.resize(700, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    int shortcutRuns = 0;
    // A window shortcut can fire without its key being typed into the field, so it is counted
    // separately to show that the layer holds it back too.
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutRuns; });
    window.show();
    field->setFocus();
    QCoreApplication::processEvents();

    auto task = showSuccessDialog(&window, QStringLiteral("Listo"), QStringLiteral("Guardado"));
    auto* dialog = window.findChild<FeedbackDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->parentWidget(), &window);
    // The dialog is placed in the window's own coordinates, so it is compared with rect(), which
    // starts at (0, 0), and not with the window's position on the desktop.
    EXPECT_EQ(dialog->geometry(), window.rect());

    // Keys aimed at the page under the layer do nothing.
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 0);

    // The layer has to follow a resize while open, or part of the page would lie uncovered beside
    // it.
    window.resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->geometry(), window.rect());

    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(task.isReady());
    // The page gets its keyboard back where it was.
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

TEST(ComboPopups, TheOpenListShowsEveryItem)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        test::applyTheme(brightness);
        for (const int count : {3, 5}) {
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* combo = new QComboBox(&window);
            for (int i = 0; i < count; ++i)
                combo->addItem(QStringLiteral("Opción %1").arg(i + 1));
            layout->addWidget(combo);
            window.resize(320, 200);
            window.show();
            QCoreApplication::processEvents();
            combo->showPopup();
            QCoreApplication::processEvents();
            QAbstractItemView* view = combo->view();
            // visualRect() is in viewport coordinates. The last item is in view when its bottom
            // does not pass the viewport's bottom and its top is not negative, as it would be if
            // the list had scrolled past it.
            const QRect last = view->visualRect(combo->model()->index(count - 1, 0));
            EXPECT_LE(last.bottom(), view->viewport()->rect().bottom()) << count;
            EXPECT_GE(last.top(), 0) << count;
            combo->hidePopup();
        }
    }
}

} // namespace
} // namespace tallyra
