/*
 * Runs one wheel test over a table of field kinds. A table entry supplies a factory and a reader
 * that turns the field's value into text. ScrollingForm builds a fresh window around the field,
 * and the test compares the text and the scroll bar position before and after a turn, first with
 * the focus elsewhere and then on the field.
 */
#include "design_test_support.h"
#include "support/mouse_wheel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tallyra;

namespace {

// make returns a widget without a parent, which ScrollingForm then adopts. value casts the widget
// to the type its own make created; static_cast checks nothing at run time, so the two functions
// have to be changed together.
struct ValueField {
    const char* kind;
    std::function<QWidget*()> make;
    std::function<QString(QWidget*)> value;
};

QComboBox* combo(bool editable)
{
    auto* box = new QComboBox;
    box->setEditable(editable);
    box->addItems(
        {QStringLiteral("Monotributista"), QStringLiteral("Responsable Inscripto"), QStringLiteral("Persona física")});
    // The middle one of the three items leaves a neighbour on both sides, so a wheel step in
    // either direction can change the value.
    box->setCurrentIndex(1);
    return box;
}

const std::vector<ValueField>& valueFields()
{
    // The numeric fields start mid-range, at 50 between 0 and 100. At a limit a wheel step could
    // leave the value as it was and look the same as a step that was ignored.
    static const std::vector<ValueField> fields = {
        {"drop-down", [] { return combo(false); },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"editable drop-down", [] { return combo(true); },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"spin box",
         [] {
             auto* box = new QSpinBox;
             box->setRange(0, 100);
             box->setValue(50);
             return box;
         },
         [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }},
        {"decimal spin box",
         [] {
             auto* box = new QDoubleSpinBox;
             box->setRange(0, 100);
             box->setValue(50);
             return box;
         },
         [](QWidget* w) { return QString::number(static_cast<QDoubleSpinBox*>(w)->value()); }},
        {"date box", [] { return new QDateEdit(QDate(2025, 6, 16)); },
         [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 100);
             slider->setValue(50);
             return slider;
         },
         [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
    };
    return fields;
}

// A short scrolling form with the field in the middle of tall content, shown and active.
struct ScrollingForm {
    // Parent of the widgets below, so the raw pointers stay valid for as long as this struct
    // lives.
    QWidget window;
    QScrollArea* scroll = nullptr;
    QWidget* field = nullptr;
    QLineEdit* other = nullptr;

    explicit ScrollingForm(const ValueField& kind)
    {
        auto* column = new QVBoxLayout(&window);
        scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        auto* content = new QWidget;
        auto* form = new QVBoxLayout(content);
        other = new QLineEdit(content);
        form->addWidget(other);
        // With 600 pixels above the field and 600 below it in a window 240 high, the form can
        // scroll both ways from the field.
        form->addSpacing(600);
        field = kind.make();
        field->setParent(content);
        form->addWidget(field);
        form->addSpacing(600);
        scroll->setWidget(content);
        window.resize(320, 240);
        window.show();
        window.activateWindow();
        // A widget reports hasFocus() only in the active window, so activation is awaited before
        // the focus is set.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
        // Puts the focus on a known widget, so that the field under test does not receive it by
        // default when the window becomes active.
        other->setFocus();
        scroll->ensureWidgetVisible(field);
        QCoreApplication::processEvents();
    }
};

} // namespace

// A drop-down, spin box, date box or slider the user has not focused lets the wheel scroll the
// form and keeps its value; focused, it takes the wheel as usual and the form stays still.
TEST(FocusedWheel, AFieldTakesTheWheelOnlyOnceFocused)
{
    test::applyTheme(Brightness::light);
    for (const ValueField& kind : valueFields()) {
        SCOPED_TRACE(kind.kind);
        ScrollingForm form(kind);
        QScrollBar* bar = form.scroll->verticalScrollBar();
        const QString before = kind.value(form.field);
        const int top = bar->value();
        // A bar already at its end could not move down, and the check that the form scrolled would
        // then fail for the wrong reason.
        ASSERT_LT(top, bar->maximum());

        test::turnWheelOver(form.field, 1);
        EXPECT_EQ(kind.value(form.field), before);
        EXPECT_GT(bar->value(), top);
        // The wheel gave it no focus either.
        EXPECT_TRUE(form.other->hasFocus());

        // The first turn moved the form, so the field is brought back into view before the wheel
        // is turned over it again.
        form.scroll->ensureWidgetVisible(form.field);
        form.field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(form.field->hasFocus());
        // Read after the focus change, because scrolling to the field and focusing it can both
        // move the bar; from here on it must stay put.
        const int shown = bar->value();
        test::turnWheelOver(form.field, 1);
        EXPECT_NE(kind.value(form.field), before);
        EXPECT_EQ(bar->value(), shown);
    }
}
