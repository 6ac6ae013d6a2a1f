/*
 * Checks the text functions for {{n}} variables and the widgets built on them: the variables
 * manager, the template preview and the buttons builder. The text tests call the functions
 * directly with small tables of input and expected output. The widget tests go through a harness
 * that plays the editor: it holds the data, a callback changes that data, and the widget is then
 * drawn again from it. A test therefore acts on a widget and reads the result both from the
 * harness and from what is visible. Visibility counts in these checks, so the widgets are shown
 * before anything is read.
 */
#include "support/qt_printers.h"
#include "whatsapp/domain/template_variable_text.h"
#include "whatsapp/presentation/buttons_builder.h"
#include "whatsapp/presentation/template_preview.h"
#include "whatsapp/presentation/variables_manager.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tallyra;

namespace {

// Both texts must equal the labels in the insert menu letter by letter: choose() finds its action
// by comparing text, and the chips show the same words.
const QString kNombre = QStringLiteral("Nombre del cliente");
const QString kMonto = QStringLiteral("Monto adeudado");

struct TextCase {
    const char* text;
    const char* expected;
};

TEST(TemplateVariableTextTest, IndicesAreDistinctAscendingAndSkipNumbersTooLarge)
{
    // Leading zeros are dropped in parsing, so {{01}} is the same variable as {{1}}. The four
    // tokens hold the numbers 3, 1, 3 and 1, which leave 1 and 3 in ascending order, not in order
    // of appearance.
    EXPECT_EQ(parseVariableIndices(QStringLiteral("{{3}} {{1}} {{3}} {{01}}")), (QList<qint64>{1, 3}));
    // Twenty nines do not fit in a qint64. Such a token is passed over and does not spoil the
    // reading of the others.
    EXPECT_EQ(parseVariableIndices(QStringLiteral("{{2}} {{99999999999999999999}}")), (QList<qint64>{2}));
    // Blanks inside the braces, or single braces, make plain text and not a variable.
    EXPECT_TRUE(parseVariableIndices(QStringLiteral("sin variables {x} {{ 1 }}")).isEmpty());
}

TEST(TemplateVariableTextTest, NextTokenFollowsTheHighestNumber)
{
    // The next number is the highest plus one, not the count plus one: a lone {{5}} gives {{6}}. A
    // token too large to read does not count, so the text holding only that one starts again at
    // {{1}}. The last case is the largest qint64, and the expected token is one above it, so the
    // sum must not wrap to a negative number.
    const TextCase cases[] = {
        {"", "{{1}}"},
        {"Hola", "{{1}}"},
        {"{{1}} y {{2}}", "{{3}}"},
        {"solo {{5}}", "{{6}}"},
        {"{{99999999999999999999}}", "{{1}}"},
        {"{{9223372036854775807}}", "{{9223372036854775808}}"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(nextVariableToken(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TemplateVariableTextTest, RenumberingFollowsFirstAppearance)
{
    // Numbers are given out from 1 as new variables are met from left to right. In {{7}} {{7}}
    // {{3}} the 7 is met first and becomes 1 in both places, then 3 becomes 2. A token too large
    // to read stays as written and uses up no number, so the {{4}} after it becomes {{1}}.
    const TextCase cases[] = {
        {"Saldo {{2}} de {{1}}", "Saldo {{1}} de {{2}}"},
        {"{{7}} {{7}} {{3}}", "{{1}} {{1}} {{2}}"},
        {"{{01}} y {{1}}", "{{1}} y {{1}}"},
        {"sin variables", "sin variables"},
        {"{{99999999999999999999}} {{4}}", "{{99999999999999999999}} {{1}}"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(renumberVariables(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TemplateVariableTextTest, DeletingRemovesEveryOccurrenceAndRenumbers)
{
    // Deletion takes out the token alone and leaves the blanks around it, hence the two spaces
    // after "saldo" in the first case. What remains is then renumbered: {{3}} becomes {{2}}. A
    // number that is not in the text changes nothing.
    struct Case {
        const char* text;
        qint64 number;
        const char* expected;
    } const cases[] = {
        {"Hola {{1}}, saldo {{2}} al {{3}}", 2, "Hola {{1}}, saldo  al {{2}}"},
        {"{{1}} x {{1}} {{2}}", 1, " x  {{1}}"},
        {"{{1}} {{2}} {{3}}", 1, " {{1}} {{2}}"},
        {"nada {{1}}", 4, "nada {{1}}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deleteVariable(QString::fromUtf8(c.text), c.number), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TemplateVariableTextTest, LabelsFollowTheirVariablesThroughADeletion)
{
    const QString body = QStringLiteral("{{1}} {{2}} {{3}}");
    const VariableLabels labels{{1, kNombre}, {3, kMonto}};
    // Without 1 the body keeps 2 and 3, which become 1 and 2. The label of 3 therefore moves to 2,
    // the label of 1 goes, and the new 1 has none because the old 2 had none.
    EXPECT_EQ(renumberLabelsAfterDelete(body, 1, labels), (VariableLabels{{2, kMonto}}));
    EXPECT_EQ(renumberLabelsAfterDelete(body, 2, labels), (VariableLabels{{1, kNombre}, {2, kMonto}}));
    // A number not in the text leaves the labels as they were, even those of absent numbers.
    const VariableLabels stray{{1, kNombre}, {9, kMonto}};
    EXPECT_EQ(renumberLabelsAfterDelete(body, 5, stray), stray);
    // Otherwise labels of numbers that are not in the text go.
    EXPECT_EQ(renumberLabelsAfterDelete(body, 3, stray), (VariableLabels{{1, kNombre}}));
    // Order of first appearance decides, as in the renumbering of the body.
    EXPECT_EQ(renumberLabelsAfterDelete(QStringLiteral("{{3}} {{1}} {{2}}"), 1, {{2, kMonto}}),
              (VariableLabels{{2, kMonto}}));
    // The body that goes with the labels above: 3 comes first and becomes 1, while 2 comes second
    // and stays 2. Labels and body must agree on this numbering, or a label would end up on
    // another variable.
    EXPECT_EQ(deleteVariable(QStringLiteral("{{3}} {{1}} {{2}}"), 1), QStringLiteral("{{1}}  {{2}}"));
}

TEST(TemplateVariableTextTest, SamplesComeFromTheLabelThenThePosition)
{
    // Three sources in order: a known label (1 and 4), then the sample for the number itself (2
    // and 3), then the text "Variable {{n}}". Number 5 has a label that is not known and number 6
    // has none, and neither has a sample by number, so both end in the last form.
    const VariableLabels labels{{1, QStringLiteral("CUIT del cliente")}, {4, QStringLiteral("Período anterior")},
                                {5, QStringLiteral("etiqueta desconocida")}};
    EXPECT_EQ(resolveMockVariables(QStringLiteral("{{1}}|{{2}}|{{3}}|{{4}}|{{5}}|{{6}}"), labels),
              QStringLiteral("20-12345678-9|$50.000|01/06/2026|abril 2026|Variable {{5}}|Variable {{6}}"));
    EXPECT_EQ(resolveMockVariables(QStringLiteral("Hola {{1}}"), {}), QStringLiteral("Hola Ganrel Ivo Tarso"));
    // A number that cannot be read has no label or position to look up, so its token stays in the
    // text unchanged.
    EXPECT_EQ(resolveMockVariables(QStringLiteral("{{99999999999999999999}}"), {}),
              QStringLiteral("{{99999999999999999999}}"));
    // Every kind of value has its own sample.
    const QStringList samples{QStringLiteral("Ganrel Ivo Tarso"), QStringLiteral("20-12345678-9"),
                              QStringLiteral("02/05/2026"),       QStringLiteral("10/05/2026"),
                              QStringLiteral("$50.000"),          QStringLiteral("mayo 2026"),
                              QStringLiteral("abril 2026")};
    // A fatal check, because the loop below uses one index for both lists and would run past the
    // end of a shorter list of options.
    ASSERT_EQ(semanticVariableOptions().size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // The samples above must stand in the same order as semanticVariableOptions(). The label
        // is stored under 7, the number in the token, although it is the only variable in the
        // text: labels go by number, not by place.
        const VariableLabels one{{7, semanticVariableOptions().at(i).label}};
        EXPECT_EQ(resolveMockVariables(QStringLiteral("{{7}}"), one), samples.at(i)) << i;
    }
}

// The editor's side of the manager: it owns the body and the labels and draws the manager again.
struct ManagerHarness {
    QString body;
    VariableLabels labels;
    // A log of the callbacks in the order they came, so that a test can check the order as well as
    // the result.
    QStringList calls;
    std::unique_ptr<VariablesManager> manager;

    // The callbacks capture this, so the harness must stay at one address for as long as the
    // manager can call back.
    explicit ManagerHarness(QString initial)
        : body(std::move(initial))
    {
        VariablesManagerCallbacks callbacks;
        callbacks.insert = [this](const QString& token, const QString& label) {
            calls.append(QStringLiteral("insert ") + token);
            // Cuts the two braces off each end to get the number: "{{12}}" has six characters, so
            // two are taken from position 2, giving 12. The label is stored before the redraw, so
            // the new chip already shows it.
            labels.insert(token.mid(2, token.size() - 4).toLongLong(), label);
            body += token;
            redraw();
        };
        // Takes the new text as it comes, already without the deleted variable and renumbered, and
        // draws once. The labels must be right by then.
        callbacks.replaceBody = [this](const QString& text) {
            calls.append(QStringLiteral("replace ") + text);
            body = text;
            redraw();
        };
        // Needs the body as it was before the deletion, because the new label numbers are worked
        // out from the old text. It does not redraw, as the replaceBody call that follows does
        // that with labels and body in step.
        callbacks.deleted = [this](qint64 number) {
            calls.append(QStringLiteral("deleted %1").arg(number));
            labels = renumberLabelsAfterDelete(body, number, labels);
        };
        manager = std::make_unique<VariablesManager>(std::move(callbacks));
        manager->resize(600, 200);
        // A child widget reports isVisible() as true only when its window is shown, and the
        // helpers below count visible chips only.
        manager->show();
        redraw();
    }
    void redraw() { manager->setContent(body, labels); }
    // The texts of the chips on show, in the order findChildren gives them. Hidden chips are
    // passed over, since findChildren also returns children that are not on show.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (QWidget* chip : manager->findChildren<QWidget*>(QStringLiteral("variableChip"))) {
            if (chip->isVisible())
                texts.append(chip->findChild<QLabel*>(QStringLiteral("variableChipText"))->text());
        }
        return texts;
    }
    // Triggers the menu action directly, without opening the menu. A label that matches no action
    // does nothing, so a misspelt one shows up only in the checks that follow.
    void choose(const QString& label)
    {
        auto* insert = manager->findChild<QToolButton*>(QStringLiteral("insertVariableChip"));
        for (QAction* action : insert->menu()->actions()) {
            if (action->text() == label)
                action->trigger();
        }
    }
    // The index counts visible chips from 0, in the same order as chipTexts(), and must be within
    // range. The click is delivered at once, so the callbacks have run by the time this returns.
    void deleteChip(int index)
    {
        QList<QWidget*> chips;
        for (QWidget* chip : manager->findChildren<QWidget*>(QStringLiteral("variableChip"))) {
            if (chip->isVisible())
                chips.append(chip);
        }
        QTest::mouseClick(chips.at(index)->findChild<QToolButton*>(QStringLiteral("variableChipDelete")),
                          Qt::LeftButton);
    }
};

TEST(VariablesManagerTest, InsertingAddsTheNextTokenWithItsLabel)
{
    ManagerHarness harness(QStringLiteral("Hola "));
    EXPECT_TRUE(harness.chipTexts().isEmpty());
    auto* insert = harness.manager->findChild<QToolButton*>(QStringLiteral("insertVariableChip"));
    // Stops the test here if the chip is missing, because the pointer is used in the lines that
    // follow.
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->toolTip(), QStringLiteral("Insertar variable"));
    QStringList menu;
    for (QAction* action : insert->menu()->actions())
        menu.append(action->text());
    EXPECT_EQ(menu, (QStringList{kNombre, QStringLiteral("CUIT del cliente"), QStringLiteral("Fecha de hoy"),
                                 QStringLiteral("Fecha de vencimiento"), kMonto, QStringLiteral("Período actual"),
                                 QStringLiteral("Período anterior")}));

    // The body has no variable yet, so the manager offers {{1}}, and the harness puts it at the
    // end of the text.
    harness.choose(kNombre);
    EXPECT_EQ(harness.body, QStringLiteral("Hola {{1}}"));
    EXPECT_EQ(harness.chipTexts(), (QStringList{QStringLiteral("{{1}} · Nombre del cliente")}));
    // The chips added to the shown row are laid out: the new chip first, the insert chip after it.
    QCoreApplication::processEvents();
    auto* chip = harness.manager->findChild<QWidget*>(QStringLiteral("variableChip"));
    EXPECT_LE(chip->geometry().right(), insert->geometry().left());

    // Stands for a variable typed by hand: it reaches the body without a label, so its chip shows
    // the bare token. The manager must read it from the new content, or the next insertion would
    // offer {{2}} again.
    harness.body += QStringLiteral(" y {{2}}");
    harness.redraw();
    harness.choose(kMonto);
    EXPECT_EQ(harness.calls.last(), QStringLiteral("insert {{3}}"));
    EXPECT_EQ(harness.chipTexts(), (QStringList{QStringLiteral("{{1}} · Nombre del cliente"), QStringLiteral("{{2}}"),
                                                QStringLiteral("{{3}} · Monto adeudado")}));
}

TEST(VariablesManagerTest, DeletingAChipReportsFirstThenReplacesTheBody)
{
    // Variable 1 occurs twice, at the start and at the end, to show that one chip stands for both
    // and that deleting it removes both.
    ManagerHarness harness(QStringLiteral("{{1}} {{2}} {{3}} y otra vez {{1}}"));
    harness.labels = {{1, kNombre}, {3, kMonto}};
    // The labels were set from outside, without a callback, so the manager has to be given the
    // content again.
    harness.redraw();
    EXPECT_EQ(harness.chipTexts().size(), 3);
    harness.deleteChip(0);
    // The log order is the rule under test: "deleted" comes first, while the harness still has the
    // old body. The second entry has two spaces after "replace", one from the log text and one
    // left in the body where the first {{1}} stood.
    EXPECT_EQ(harness.calls, (QStringList{QStringLiteral("deleted 1"), QStringLiteral("replace  {{1}} {{2}} y otra vez ")}));
    EXPECT_EQ(harness.labels, (VariableLabels{{2, kMonto}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.chipTexts(), (QStringList{QStringLiteral("{{1}}"), QStringLiteral("{{2}} · Monto adeudado")}));
}

TEST(TemplatePreviewTest, DrawsTheResolvedPartsAndOneBoxPerButton)
{
    TemplatePreview preview;
    preview.resize(500, 600);
    preview.show();
    // Finds a label by object name on each call. A wrong name gives a null pointer, which the
    // checks below would dereference.
    const auto label = [&preview](const char* name) { return preview.findChild<QLabel*>(QString::fromLatin1(name)); };

    // Header and body share the same labels. In the body, 1 is resolved by its label, 2 by its
    // number, and 4 has neither and shows as "Variable {{4}}".
    preview.setContent({.header = QStringLiteral("{{1}}"),
                        .body = QStringLiteral("Hola {{1}}, debés {{2}} al {{4}}"),
                        .footer = QStringLiteral("Estudio"),
                        .buttonTexts = {QStringLiteral("Pagar"), QString()},
                        .labels = {{1, kNombre}}});
    EXPECT_TRUE(label("previewHeader")->isVisible());
    EXPECT_EQ(label("previewHeader")->text(), QStringLiteral("Ganrel Ivo Tarso"));
    EXPECT_TRUE(label("previewHeader")->font().bold());
    EXPECT_EQ(label("previewBody")->text(), QStringLiteral("Hola Ganrel Ivo Tarso, debés $50.000 al Variable {{4}}"));
    EXPECT_EQ(label("previewFooter")->text(), QStringLiteral("Estudio"));
    EXPECT_EQ(label("previewTime")->text(), QStringLiteral("12:00 ✓✓"));
    QCoreApplication::processEvents();
    QList<QWidget*> boxes = preview.findChildren<QWidget*>(QStringLiteral("previewButton"));
    // Must stop the test on a wrong count, as both boxes are read by index. The button with an
    // empty text still gets its box, and only the text label inside is hidden.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(0)->findChild<QLabel*>(QStringLiteral("previewButtonText"))->text(), QStringLiteral("Pagar"));
    EXPECT_FALSE(boxes.at(1)->findChild<QLabel*>(QStringLiteral("previewButtonText"))->isVisible());
    EXPECT_LE(preview.findChild<QWidget*>(QStringLiteral("previewBubble"))->width(), TemplatePreview::maxBubbleWidth);

    // An empty body, and header and footer left empty: the time mark alone, and no button.
    preview.setContent({.header = QString(), .body = QString(), .footer = std::nullopt});
    QCoreApplication::processEvents();
    // The header was given as an empty string and the footer as no value at all, and both lead to
    // a hidden label. The same preview is used again, so nothing from the first content may
    // remain.
    EXPECT_FALSE(label("previewHeader")->isVisible());
    EXPECT_FALSE(label("previewBody")->isVisible());
    EXPECT_FALSE(label("previewFooter")->isVisible());
    EXPECT_TRUE(label("previewTime")->isVisible());
    // findChildren also returns hidden widgets, so the old boxes must be gone from the preview and
    // not merely hidden.
    EXPECT_TRUE(preview.findChildren<QWidget*>(QStringLiteral("previewButton")).isEmpty());
}

TEST(ButtonEditsTest, EachEditReplacesOneButtonAsTheBuilderMeans)
{
    // The constructor takes type, text, URL, phone number and payload in that order. The first
    // button has a URL and a payload and the second a phone number, so a value that gets lost can
    // be noticed.
    const QList<TemplateButton> start{
        TemplateButton(QStringLiteral("URL"), QStringLiteral("Ver"), QStringLiteral("https://a.example"),
                       std::nullopt, QStringLiteral("p1")),
        TemplateButton(QStringLiteral("PHONE_NUMBER"), QStringLiteral("Llamar"), std::nullopt,
                       QStringLiteral("+5491100000000"))};

    // A change of kind keeps only the text. URL, phone number and payload belong to the old kind
    // and are dropped.
    const QList<TemplateButton> kind = ButtonEdits::withKind(start, 0, TemplateButtonKind::quickReply);
    EXPECT_EQ(kind.at(0).type(), QStringLiteral("QUICK_REPLY"));
    EXPECT_EQ(kind.at(0).text(), QStringLiteral("Ver"));
    // Tests whether the optionals hold a value, so an empty string left in one of them would fail
    // here.
    EXPECT_FALSE(kind.at(0).url() || kind.at(0).phoneNumber() || kind.at(0).payload());

    const QList<TemplateButton> text = ButtonEdits::withText(start, 0, QStringLiteral("Abrir"));
    EXPECT_EQ(text.at(0).text(), QStringLiteral("Abrir"));
    EXPECT_EQ(text.at(0).url(), QStringLiteral("https://a.example"));
    EXPECT_EQ(text.at(0).payload(), QStringLiteral("p1"));

    // URL and phone number exclude each other: setting one clears the other. The type is left
    // alone, even when it does not fit the value just set.
    const QList<TemplateButton> url = ButtonEdits::withUrl(start, 1, QStringLiteral("https://b.example"));
    EXPECT_EQ(url.at(1).url(), QStringLiteral("https://b.example"));
    EXPECT_FALSE(url.at(1).phoneNumber());
    EXPECT_EQ(url.at(1).type(), QStringLiteral("PHONE_NUMBER"));

    const QList<TemplateButton> phone = ButtonEdits::withPhoneNumber(start, 0, QStringLiteral("+54"));
    EXPECT_EQ(phone.at(0).phoneNumber(), QStringLiteral("+54"));
    EXPECT_FALSE(phone.at(0).url());

    const QList<TemplateButton> removed = ButtonEdits::without(start, 0);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).text(), QStringLiteral("Llamar"));

    // A new button is a quick reply with empty text at the end of the list. With three buttons the
    // list comes back at the same size, so the limit holds in this function and does not depend on
    // the widget.
    QList<TemplateButton> grown = ButtonEdits::withNewButton(start);
    ASSERT_EQ(grown.size(), 3);
    EXPECT_EQ(grown.at(2).type(), QStringLiteral("QUICK_REPLY"));
    EXPECT_EQ(grown.at(2).text(), QString());
    EXPECT_EQ(ButtonEdits::withNewButton(grown).size(), 3);
    // The list given is never changed.
    EXPECT_EQ(start.at(0).text(), QStringLiteral("Ver"));
}

TEST(ButtonKindTest, CodesAndLabels)
{
    // The code is what a button stores as its type, and the label is what the kind box shows.
    const struct {
        TemplateButtonKind kind;
        const char* code;
        const char* label;
    } kinds[] = {{TemplateButtonKind::quickReply, "QUICK_REPLY", "Respuesta rápida"},
                 {TemplateButtonKind::callToActionUrl, "URL", "CTA - URL"},
                 {TemplateButtonKind::phoneNumber, "PHONE_NUMBER", "CTA - Teléfono"}};
    for (const auto& k : kinds) {
        EXPECT_EQ(templateButtonKindCode(k.kind), QString::fromLatin1(k.code));
        EXPECT_EQ(templateButtonKindLabel(k.kind), QString::fromUtf8(k.label));
        EXPECT_EQ(templateButtonKindFromCode(QString::fromLatin1(k.code)), k.kind);
    }
    // Reading a code is exact about case, and whatever it does not know becomes a quick reply. The
    // kind therefore cannot give the original code back, and the button must keep its own code
    // string.
    EXPECT_EQ(templateButtonKindFromCode(QStringLiteral("COPY_CODE")), TemplateButtonKind::quickReply);
    EXPECT_EQ(templateButtonKindFromCode(QStringLiteral("url")), TemplateButtonKind::quickReply);
}

// The editor's side of the builder: it keeps the list and draws the builder again with each change.
struct BuilderHarness {
    QList<TemplateButton> buttons;
    bool readOnly = false;
    // Counts the callbacks, so a test can tell one change per key from none at all.
    int changes = 0;
    std::unique_ptr<ButtonsBuilder> builder;

    explicit BuilderHarness(QList<TemplateButton> initial, bool ro = false)
        : buttons(std::move(initial)), readOnly(ro)
    {
        // The list is stored before the builder is drawn from it. This runs inside the builder's
        // own callback, so setContent() must cope with being called while a field or button of the
        // builder is still handling its event. The builder pointer is set only after construction,
        // so the constructor must not call back.
        builder = std::make_unique<ButtonsBuilder>([this](const QList<TemplateButton>& next) {
            ++changes;
            buttons = next;
            builder->setContent(buttons, readOnly);
        });
        builder->resize(500, 700);
        builder->show();
        builder->setContent(buttons, readOnly);
    }
    // Looks the card up on each call, because the cards change as buttons are added and removed.
    // The index must be within range.
    ButtonRowCard* card(int i) const { return builder->cards().at(i); }
    QPushButton* add() const { return builder->findChild<QPushButton*>(QStringLiteral("addButtonButton")); }
    // Acts as a user's choice would. setCurrentIndex() does not emit activated(), which Qt keeps
    // for choices by the user, so the signal is sent by hand. The enum value serves as the index,
    // so the box must list the kinds in enum order.
    void chooseKind(int i, TemplateButtonKind kind)
    {
        QComboBox* box = card(i)->kindBox();
        box->setCurrentIndex(static_cast<int>(kind));
        Q_EMIT box->activated(static_cast<int>(kind));
    }
};

TEST(ButtonsBuilderTest, AnUnknownCodeShowsAsQuickReplyAndKeepsItsCode)
{
    BuilderHarness harness({TemplateButton(QStringLiteral("COPY_CODE"), QStringLiteral("Copiar"))});
    EXPECT_EQ(harness.card(0)->kindBox()->currentText(), QStringLiteral("Respuesta rápida"));
    // Typing changes the text only: the box shows a quick reply, yet the stored code stays
    // COPY_CODE until a kind is really chosen.
    QTest::keyClicks(harness.card(0)->textField(), QStringLiteral("!"));
    EXPECT_EQ(harness.buttons.at(0).type(), QStringLiteral("COPY_CODE"));
    EXPECT_EQ(harness.buttons.at(0).text(), QStringLiteral("Copiar!"));
    harness.chooseKind(0, TemplateButtonKind::callToActionUrl);
    EXPECT_EQ(harness.buttons.at(0).type(), QStringLiteral("URL"));
    EXPECT_TRUE(harness.card(0)->urlField()->isVisible());
    EXPECT_FALSE(harness.card(0)->phoneField()->isVisible());
}

TEST(ButtonsBuilderTest, SwitchingKindDropsTheUrl)
{
    BuilderHarness harness({TemplateButton(QStringLiteral("URL"), QStringLiteral("Ver"))});
    EXPECT_EQ(harness.card(0)->urlField()->placeholderText(), QStringLiteral("https://..."));
    QTest::keyClicks(harness.card(0)->urlField(), QStringLiteral("https://estudio.example"));
    EXPECT_EQ(harness.buttons.at(0).url(), QStringLiteral("https://estudio.example"));
    harness.chooseKind(0, TemplateButtonKind::quickReply);
    EXPECT_FALSE(harness.card(0)->urlField()->isVisible());
    // Going back to the URL kind finds an empty field, because the URL was removed from the button
    // itself and not just hidden with its field.
    harness.chooseKind(0, TemplateButtonKind::callToActionUrl);
    EXPECT_EQ(harness.card(0)->urlField()->text(), QString());
    EXPECT_FALSE(harness.buttons.at(0).url());
    EXPECT_EQ(harness.buttons.at(0).text(), QStringLiteral("Ver"));
    harness.chooseKind(0, TemplateButtonKind::phoneNumber);
    EXPECT_EQ(harness.card(0)->phoneField()->placeholderText(), QStringLiteral("+549..."));
    EXPECT_TRUE(harness.card(0)->phoneField()->isVisible());
}

TEST(ButtonsBuilderTest, AddingStopsAtThreeAndRemovingShowsTheAddButtonAgain)
{
    BuilderHarness harness({});
    ASSERT_TRUE(harness.add()->isVisible());
    for (int i = 0; i < 3; ++i)
        harness.add()->click();
    ASSERT_EQ(harness.buttons.size(), 3);
    EXPECT_FALSE(harness.add()->isVisible());
    // click() also works on a hidden button as long as it is enabled, so hiding alone would not
    // keep the list at three.
    harness.add()->click();
    EXPECT_EQ(harness.buttons.size(), 3);

    // The first button stays without text, so after its deletion "Dos" and "Tres" must each move
    // up one place.
    QTest::keyClicks(harness.card(1)->textField(), QStringLiteral("Dos"));
    QTest::keyClicks(harness.card(2)->textField(), QStringLiteral("Tres"));
    harness.card(0)->deleteButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(harness.buttons.size(), 2);
    ASSERT_EQ(harness.builder->cards().size(), 2);
    // Each field shows the button now at its position.
    EXPECT_EQ(harness.card(0)->textField()->text(), QStringLiteral("Dos"));
    EXPECT_EQ(harness.card(1)->textField()->text(), QStringLiteral("Tres"));
    EXPECT_TRUE(harness.add()->isVisible());
}

TEST(ButtonsBuilderTest, TypingKeepsTheFocusAndTheCursor)
{
    BuilderHarness harness({TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("Sí"))});
    QLineEdit* field = harness.card(0)->textField();
    field->activateWindow();
    field->setFocus();
    // Typing at the start shows whether a redraw moves the cursor. If it jumped to the end after
    // "D", the next letters would land behind "Sí" and give "DSíale, ".
    field->setCursorPosition(0);
    QTest::keyClicks(field, QStringLiteral("Dale, "));
    EXPECT_EQ(harness.buttons.at(0).text(), QStringLiteral("Dale, Sí"));
    // "Dale, " has six characters and each calls back once. Each call redraws the builder, so the
    // field must come through six redraws as the same widget with its cursor in place.
    EXPECT_EQ(harness.changes, 6);
    EXPECT_EQ(field->cursorPosition(), 6);
    EXPECT_EQ(harness.card(0)->textField(), field);
}

TEST(ButtonsBuilderTest, ReadOnlyShowsTheButtonsWithoutAnyWayToChangeThem)
{
    BuilderHarness harness({TemplateButton(QStringLiteral("URL"), QStringLiteral("Ver"), QStringLiteral("https://x"))},
                           true);
    EXPECT_FALSE(harness.add()->isVisible());
    // A combo box has no read-only state, so it is disabled, while the text fields are read-only
    // and still show their values.
    EXPECT_FALSE(harness.card(0)->kindBox()->isEnabled());
    EXPECT_FALSE(harness.card(0)->deleteButton()->isVisible());
    EXPECT_TRUE(harness.card(0)->textField()->isReadOnly());
    EXPECT_TRUE(harness.card(0)->urlField()->isReadOnly());
    EXPECT_EQ(harness.card(0)->urlField()->text(), QStringLiteral("https://x"));
    // The keys reach the field but must change nothing, so the callback is never run.
    QTest::keyClicks(harness.card(0)->textField(), QStringLiteral("zz"));
    EXPECT_EQ(harness.changes, 0);
}

} // namespace
