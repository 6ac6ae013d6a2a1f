/*
 * Pins how the payloads of a change event become readable rows, and how the dialog presents them.
 * auditFieldRows() pairs the two payloads into labelled rows with shown texts, a changed mark and
 * the raw ids. Ids read as "#4" at first, and the dialog swaps in names delivered by an
 * asynchronous lookup, so its tests wait for isNaming() to turn false before reading cells.
 * clientPayload() and fakeNames() supply the data and lookups both sides share.
 */
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_field_changes.h"
#include "shared/domain/money.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::waitUntil;

namespace {

using Json = nlohmann::ordered_json;

// The keys keep the order written here, and the row test expects its labels in that same order.
// Moving a key therefore means moving its expected row.
Json clientPayload(const char* name, qint64 categoria, const char* consent, bool withCuit)
{
    // Each inner list is a pair that starts with a text, which is what makes nlohmann build an
    // object from the outer list rather than an array. Without a CUIT the key stays and holds
    // null, so it still produces a row.
    return Json{{"id", 7},
                {"businessName", name},
                {"cuit", withCuit ? Json("20123456786") : Json(nullptr)},
                {"categoriaId", categoria},
                {"subcategoriaId", nullptr},
                {"tipo", "recurring"},
                {"status", "active"},
                {"whatsappConsentState", consent},
                {"consentDate", nullptr}};
}

// Takes key by value, so the coroutine owns its copy and does not depend on the caller's string
// staying alive. Ids 4 and 2 of categoriaId have names; other ids give an empty optional.
QCoro::Task<std::optional<QString>> nameFor(QString key, qint64 id)
{
    if (key == QLatin1String("categoriaId") && id == 4)
        co_return QStringLiteral("Monotributo");
    if (key == QLatin1String("categoriaId") && id == 2)
        co_return QStringLiteral("Responsable inscripto");
    co_return std::nullopt;
}

// The id lookup is a coroutine while the code lookup answers at once. Codes it does not know, such
// as "recurring", return nothing and are shown as stored.
AuditDiffNames fakeNames()
{
    AuditDiffNames names;
    names.name = nameFor;
    names.codeText = [](ChangeEventEntityType, QString key, QString code) -> std::optional<QString> {
        if (key == QLatin1String("whatsappConsentState") && code == QLatin1String("optedIn"))
            return QStringLiteral("Aceptó");
        if (key == QLatin1String("whatsappConsentState") && code == QLatin1String("notAsked"))
            return QStringLiteral("Sin consultar");
        return std::nullopt;
    };
    return names;
}

} // namespace

// Each field by its Spanish label in the stored order, the entity's id left out, values shown
// the way the screens show them, and only the fields whose value differs marked.
TEST(AuditDiffFields, SpanishLabelsShownValuesAndChangedMarks)
{
    const AuditDiffNames names = fakeNames();
    // Code texts are already applied in the rows, but ids still read "#4" and "#2" although the
    // lookup is passed in.
    const QList<AuditFieldRow> rows =
        auditFieldRows(ChangeEventEntityType::client, Payload(clientPayload("Gonzalez", 4, "notAsked", false)),
                       Payload(clientPayload("González", 2, "optedIn", true)), names);
    struct Expected {
        const char* label;
        const char* before;
        const char* after;
        bool changed;
    };
    // Nine stored keys give eight rows, since the id is dropped. A null value reads as a dash, so
    // a CUIT that appears is a change from a dash to 20-12345678-6. An accent alone, as in
    // González, is enough to mark a row.
    const std::vector<Expected> expected = {
        {"Razón social", "Gonzalez", "González", true},
        {"CUIT", "—", "20-12345678-6", true},
        {"Categoría", "#4", "#2", true},
        {"Subcategoría", "—", "—", false},
        {"Tipo", "recurring", "recurring", false},
        {"Estado", "active", "active", false},
        {"Consentimiento de WhatsApp", "Sin consultar", "Aceptó", true},
        {"Fecha del consentimiento", "—", "—", false},
    };
    // Must hold before the loop, which indexes rows by the table's positions.
    ASSERT_EQ(rows.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(rows[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(rows[i].before, QString::fromUtf8(expected[i].before));
        EXPECT_EQ(rows[i].after, QString::fromUtf8(expected[i].after));
        EXPECT_EQ(rows[i].changed, expected[i].changed);
    }
    // The raw ids travel beside the shown text, so a name can be looked up without parsing "#4"
    // back into a number.
    EXPECT_EQ(rows[2].beforeId, 4);
    EXPECT_EQ(rows[2].afterId, 2);

    // Values of other kinds: money in pesos, days as dd/MM/yyyy, yes and no, a key added later.
    const QList<AuditFieldRow> assignment = auditFieldRows(
        ChangeEventEntityType::serviceAssignment,
        Payload(Json{{"id", 3}, {"startDate", "2025-03-01"}, {"overrideAmountCents", nullptr}, {"activa", true}}),
        Payload(Json{{"id", 3}, {"startDate", "2025-04-01"}, {"overrideAmountCents", 150050}, {"activa", false},
                     {"notes", "nuevo"}}));
    // The after payload has five keys; without the id four remain. The key "notes" exists there
    // alone, so it takes the last row with a dash on its before side and counts as changed.
    ASSERT_EQ(assignment.size(), 4);
    EXPECT_EQ(assignment[0].after, QStringLiteral("01/04/2025"));
    EXPECT_EQ(assignment[1].label, QStringLiteral("Monto especial"));
    // Compared through formatPesos, so this checks that 150050 cents are read as money of 1500.50
    // pesos without fixing the formatter's own layout here.
    EXPECT_EQ(assignment[1].after, formatPesos(Money(150050)));
    EXPECT_EQ(assignment[2].before, QStringLiteral("Sí"));
    EXPECT_EQ(assignment[2].after, QStringLiteral("No"));
    EXPECT_EQ(assignment[3].label, QStringLiteral("Notas"));
    EXPECT_EQ(assignment[3].before, QStringLiteral("—"));
    EXPECT_TRUE(assignment[3].changed);

    // A phone as the client's page shows it, not its stored digits; one that no longer reads stays as stored.
    const QList<AuditFieldRow> phone =
        auditFieldRows(ChangeEventEntityType::client, Payload(Json{{"id", 7}, {"phone", "541140007919"}}),
                       Payload(Json{{"id", 7}, {"phone", "12"}}));
    ASSERT_EQ(phone.size(), 1);
    EXPECT_EQ(phone[0].label, QStringLiteral("Teléfono"));
    EXPECT_EQ(phone[0].before, QStringLiteral("+54 11 4000-7919"));
    EXPECT_EQ(phone[0].after, QStringLiteral("12"));
}

// The dialog names the ids once their names arrive, marks the changed rows and keeps the raw
// JSON one click away.
TEST(AuditDiffFields, TheDialogNamesIdsMarksChangesAndTogglesTheRawJson)
{
    ChangeEvent event({.ts = auditTimeOf(QDateTime(QDate(2025, 3, 1), QTime(18, 4), QTimeZone::utc())),
                       .actor = QStringLiteral("system"),
                       .entityType = ChangeEventEntityType::client,
                       .entityId = 7,
                       .eventType = ChangeEventType::updated,
                       .before = Payload(clientPayload("Gonzalez", 4, "notAsked", true)),
                       .after = Payload(clientPayload("González", 2, "notAsked", true)),
                       .humanDescription = QStringLiteral("Cliente editado")});
    // The zone is given as an offset in seconds, three hours behind UTC, so the event's 18:04 UTC
    // reads 15:04 in the subtitle.
    AuditDiffDialog dialog(event, QTimeZone(-3 * 3600), fakeNames());
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("auditDiffSubtitle"))->text(),
              QStringLiteral("01/03/2025 15:04 · sistema"));
    // The name and the category differ while the CUIT and the consent match on both sides, which
    // makes two. The count does not need the names, so it is read before they arrive.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("auditDiffSummary"))->text(),
              QStringLiteral("2 campos modificados"));
    // The category cells are checked for names further down, so the lookups have to finish first.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isNaming(); }));

    QStringList changed;
    QString categoria;
    for (const QWidget* row : dialog.findChildren<QWidget*>(QStringLiteral("auditDiffRow"))) {
        const QString label = row->findChild<QLabel*>(QStringLiteral("auditDiffRowLabel"))->text();
        // The mark is a dynamic property on the row widget. The labels are collected in the order
        // the rows are found, and the comparison below checks that order too.
        if (row->property("changed").toBool())
            changed << label;
        if (label == QStringLiteral("Categoría"))
            categoria = row->findChild<QLabel*>(QStringLiteral("auditDiffRowBefore"))->text() + QStringLiteral(" → ")
                        + row->findChild<QLabel*>(QStringLiteral("auditDiffRowAfter"))->text();
    }
    EXPECT_EQ(changed, (QStringList{QStringLiteral("Razón social"), QStringLiteral("Categoría")}));
    EXPECT_EQ(categoria, QStringLiteral("Monotributo → Responsable inscripto"));

    auto* toggle = dialog.findChild<QPushButton*>(QStringLiteral("auditDiffRawToggle"));
    ASSERT_NE(toggle, nullptr);
    auto* beforeCard = dialog.findChild<QWidget*>(QStringLiteral("auditDiffBefore"));
    // isVisible() is true only when the parents are shown as well, so these checks depend on the
    // dialog.show() above; without it the later expectation of true would fail.
    EXPECT_FALSE(beforeCard->isVisible());
    toggle->click();
    EXPECT_TRUE(dialog.showsRawJson());
    EXPECT_TRUE(beforeCard->isVisible());
    // The blank after the colon belongs to the indented form of the JSON; a compact dump would
    // have none and would not match.
    EXPECT_TRUE(beforeCard->findChild<QLabel*>(QStringLiteral("auditDiffPayload"))->text().contains(
        QStringLiteral("\"businessName\": \"Gonzalez\"")));
    // The button names the view that a click leads to, so while the raw JSON is open it offers the
    // fields. The next click closes the JSON again.
    EXPECT_EQ(toggle->text(), QStringLiteral("Ver campos"));
    toggle->click();
    EXPECT_FALSE(dialog.showsRawJson());
}

// A value with nowhere to break, such as a 400-character e-mail, keeps every column of the table
// inside the dialog: it is cut at its own column and its tooltip holds it whole.
TEST(AuditDiffFields, AnUnbrokenLongValueLeavesEveryColumnInView)
{
    // 388 letters plus the 12 characters of "@example.com" make 400, with no blank at which a
    // label could wrap.
    const QString email = QString(388, QLatin1Char('a')) + QStringLiteral("@example.com");
    Json before = clientPayload("Gonzalez", 4, "notAsked", true);
    // Stored on both sides, so the before and after columns each have to hold the long text at the
    // same time.
    before["email"] = email.toStdString();
    Json after = clientPayload("González", 4, "notAsked", true);
    after["email"] = email.toStdString();
    ChangeEvent event({.ts = auditTimeOf(QDateTime(QDate(2025, 3, 1), QTime(18, 4), QTimeZone::utc())),
                       .actor = QStringLiteral("system"),
                       .entityType = ChangeEventEntityType::client,
                       .entityId = 7,
                       .eventType = ChangeEventType::updated,
                       .before = Payload(before),
                       .after = Payload(after),
                       .humanDescription = QStringLiteral("Cliente editado")});
    AuditDiffDialog dialog(event, QTimeZone(-3 * 3600), fakeNames());
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isNaming(); }));
    // Lets pending layout events run, since the positions and widths below are meaningless until
    // the rows have been laid out.
    QCoreApplication::processEvents();

    auto* fields = dialog.findChild<QScrollArea*>(QStringLiteral("auditDiffFields"));
    ASSERT_NE(fields, nullptr);
    // The viewport is the part of the scroll area in view. Cells are mapped into its coordinates,
    // so a column pushed off to the side shows up as a position outside this rectangle.
    const QRect shown = fields->viewport()->rect();
    bool sawEmail = false;
    for (QWidget* row : dialog.findChildren<QWidget*>(QStringLiteral("auditDiffRow"))) {
        for (const char* name : {"auditDiffRowLabel", "auditDiffRowBefore", "auditDiffRowAfter"}) {
            auto* cell = row->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(cell, nullptr);
            const QPoint left = cell->mapTo(fields->viewport(), QPoint(0, 0));
            EXPECT_GE(left.x(), shown.left()) << name;
            // QRect::right() is one less than the true edge: a viewport 300 wide reports 299, and
            // a cell ending at exactly 300 still fits.
            EXPECT_LE(left.x() + cell->width(), shown.right() + 1) << name;
            // Staying inside the bounds is not enough, as a column squeezed to almost nothing
            // would do that too.
            EXPECT_GT(cell->width(), 40) << name;
        }
        auto* now = row->findChild<QLabel*>(QStringLiteral("auditDiffRowAfter"));
        // The label's text() is still the full address even when the cell draws it cut, so the row
        // can be found by its value.
        if (now->text() == email) {
            sawEmail = true;
            EXPECT_EQ(now->toolTip(), email);
        }
    }
    // Guards against an empty success: if no cell held the address, the tooltip check above would
    // not have run at all.
    EXPECT_TRUE(sawEmail);
}

