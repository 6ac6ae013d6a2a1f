/*
 * Drives the page shown when the local database can't be opened, using hand-built failures, and
 * checks its texts, layout, buttons and support message. Helpers at the top build failures, flush
 * pending events and collect visible texts in reading order. The fixture shows a page with a
 * recording opener, so a click on the support button leaves a URL to compare instead of launching
 * a browser. Parameterised suites cover the detail rows, the message box height and the support
 * text; the last test puts the page in a dialog to check that back gestures don't close it.
 */
#include "app/db_error_page.h"
#include "db/sqlite/storage_failure.h"
#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

namespace {

using tallyra::DatabaseOpenFailure;
using tallyra::DbErrorPage;
using tallyra::SupportContact;

// Stands in for the desktop's URL opener. It records the address before returning the answer, so a
// refused open still shows up in the list and can be counted.
class RecordingUrlOpener final : public tallyra::UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return answer;
    }

    QList<QUrl> opened;
    // What the next open reports. Set it to false before clicking to imitate a desktop that
    // couldn't open the link.
    bool answer = true;
};

// Each failure gets the same non-empty stack trace, which lets the support message test prove the
// trace is left out. An optional passed as nullopt means the failure doesn't name that item, and
// the page then shows no row for it.
DatabaseOpenFailure failureWith(QString type, QString message, std::optional<QString> table,
                                std::optional<QString> column, std::optional<QString> sql)
{
    return DatabaseOpenFailure(QStringLiteral("#0 main (main.cpp:1)"), std::move(type), std::move(message),
                               std::move(table), std::move(column), std::move(sql));
}

// A file-system error while the restore sidecar is copied: nothing but type and message.
DatabaseOpenFailure sidecarFailure(QString message = QStringLiteral("FileSystemError: cannot copy tallyra.db"))
{
    return failureWith(QStringLiteral("FileSystemError"), std::move(message), std::nullopt, std::nullopt,
                       std::nullopt);
}

// Carries the causing statement inside the message itself, so the word ALTER would leak into the
// support text through either the message or the SQL field.
const QString duplicateColumnMessage = QStringLiteral(
    "SqliteException(1): while executing, duplicate column name: parent_id, SQL logic error (code 1)\n"
    "  Causing statement: ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER;");

DatabaseOpenFailure duplicateColumnFailure()
{
    return failureWith(QStringLiteral("SqliteException(1)"), duplicateColumnMessage, QStringLiteral("clients"),
                       QStringLiteral("parent_id"),
                       QStringLiteral("ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER"));
}

// Delivers posted events first, such as layout requests, then handles what is pending. Call it
// after a show, resize or click and before reading geometry. It makes one pass and doesn't wait
// for timers or work that has yet to be queued.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct PlacedText {
    int y;
    int x;
    QString text;
    // Compares the row first and the column second: a label at y 10, x 0 comes before its value at
    // y 10, x 80, and both come before anything at y 11. Widgets must share the same y to be read
    // as one row.
    bool operator<(const PlacedText& other) const { return std::tie(y, x) < std::tie(other.y, other.x); }
};

// Every text the user can see below `root`, top to bottom and left to right.
QStringList visibleTexts(QWidget* root, QWidget* within = nullptr)
{
    // `within` narrows the search only. Visibility and positions are still measured against
    // `root`, so `root` must be an ancestor of each widget found.
    QWidget* scope = within ? within : root;
    QList<PlacedText> found;
    for (QWidget* widget : scope->findChildren<QWidget*>()) {
        // Asks whether the widget would show if `root` were shown. Collapsed details drop out,
        // while text merely scrolled out of the viewport still counts.
        if (!widget->isVisibleTo(root))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* edit = qobject_cast<QTextEdit*>(widget))
            text = edit->toPlainText();
        // Layout containers and labels holding only a picture end up here with no text and are
        // left out of the list.
        if (text.isEmpty())
            continue;
        // Widgets sit in different parents, so their own positions can't be compared; mapping each
        // origin to `root` gives them one coordinate system.
        const QPoint at = widget->mapTo(root, QPoint(0, 0));
        found.append({at.y(), at.x(), text});
    }
    std::sort(found.begin(), found.end());
    QStringList texts;
    for (const PlacedText& placed : found)
        texts.append(placed.text);
    return texts;
}

class DbErrorPageTest : public ::testing::Test {
protected:
    // Each call replaces the page, and the earlier one is destroyed, so a reference returned
    // before no longer holds. The size is set before showing so that the first layout already uses
    // it: 900 pixels leave room around the 480-pixel column.
    DbErrorPage& showPage(DatabaseOpenFailure failure, SupportContact contact = {})
    {
        m_page = std::make_unique<DbErrorPage>(std::move(failure), m_opener, std::move(contact));
        m_page->resize(900, 700);
        m_page->show();
        settle();
        return *m_page;
    }

    // Finds a child of the current page by object name and gives nullptr when there is none or its
    // type differs. Needs a showPage call first, as it dereferences the page without a check.
    template <typename T>
    T* part(const QString& objectName)
    {
        return m_page->findChild<T*>(objectName);
    }

    // Clicks the toggle rather than forcing a state, so a second call collapses the details again.
    // The ASSERT returns from this helper only; the calling test carries on.
    void expandDetails()
    {
        auto* toggle = part<QAbstractButton>(QStringLiteral("dbErrorDetailsToggle"));
        ASSERT_NE(toggle, nullptr);
        toggle->click();
        settle();
    }

    // Declared before the page so that it is destroyed after it: the page is given this opener and
    // uses it on later clicks.
    RecordingUrlOpener m_opener;
    std::unique_ptr<DbErrorPage> m_page;
};

TEST_F(DbErrorPageTest, ShowsTheFixedTextsInOrderInACentredColumn)
{
    SupportContact contact;
    contact.phone = QStringLiteral("+54 9 351 555-0101");
    DbErrorPage& page = showPage(sidecarFailure(), contact);

    // The comparison covers the entire list, so it also fails if an extra text shows, such as a
    // storage notice or details that start out expanded.
    EXPECT_EQ(visibleTexts(&page),
              QStringList({QStringLiteral("Error de base de datos"),
                           QStringLiteral("No pudimos abrir tu base de datos local.\n"
                                          "El problema es técnico, acá en tu computadora."),
                           QStringLiteral("Reintentar"), QStringLiteral("Contactar soporte"), QStringLiteral("Salir"),
                           QStringLiteral("Ver detalles técnicos"),
                           QStringLiteral("Si el problema persiste, escribinos a +54 9 351 555-0101.")}));

    auto* icon = part<QLabel>(QStringLiteral("dbErrorIcon"));
    auto* title = part<QLabel>(QStringLiteral("dbErrorTitle"));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(icon->height(), 64);
    EXPECT_LT(icon->mapTo(&page, QPoint(0, 0)).y(), title->mapTo(&page, QPoint(0, 0)).y());
    // Samples the drawn icon instead of a property. The point is a fraction of the image size,
    // which keeps it on the same spot of the glyph when the screen scale makes the image larger;
    // at 64 pixels high it is row 51.
    const QImage glyph = icon->grab().toImage();
    EXPECT_EQ(glyph.pixelColor(glyph.width() / 2, glyph.height() * 4 / 5), QColor(0xFF, 0xA0, 0x00));

    auto* column = part<QWidget>(QStringLiteral("dbErrorColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), 480);
    // On a 900-pixel page a centred column starts at x 210, and 210 + 240 = 450. The one-pixel
    // tolerance absorbs integer halving of odd widths.
    const int centre = column->mapTo(&page, QPoint(0, 0)).x() + column->width() / 2;
    EXPECT_NEAR(centre, page.width() / 2, 1);
}

// A disk that filled while the file was upgraded: the page says so in the user's words, with the
// folder and what to do, before "Reintentar"; the support message still names only the type.
TEST_F(DbErrorPageTest, AFullDiskWhileUpgradingSaysWhereAndWhatToDo)
{
    tallyra::db::StorageFailureException full(13, 13, QStringLiteral("database or disk is full"),
                                               QStringLiteral("CREATE INDEX idx ON ledger_entry(client_id)"));
    // Must come before make_exception_ptr, which copies the exception: a folder set afterwards
    // wouldn't reach the page.
    full.setFolder(QStringLiteral("/home/estudio/.local/share/tallyra"));
    DbErrorPage& page = showPage(DatabaseOpenFailure::from(std::make_exception_ptr(full), QString()));

    const QString told = QStringLiteral(
        "No queda espacio libre en el disco de la carpeta de datos de Tallyra (/home/estudio/.local/share/tallyra), "
        "así que no se guardó nada. Liberá espacio en ese disco (vaciá la papelera, borrá o mové archivos que no "
        "uses) y volvé a intentar.");
    const QStringList texts = visibleTexts(&page);
    // indexOf gives -1 for a text that isn't there, hence the check for at least 0 before the
    // order is compared. On failure the joined list shows what the page really said.
    const qsizetype at = texts.indexOf(told);
    ASSERT_GE(at, 0) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_LT(at, texts.indexOf(QStringLiteral("Reintentar")));
    // The folder path can hold the user's account name, so it may be shown on the page but not put
    // into the message sent to support.
    EXPECT_FALSE(DbErrorPage::buildSupportMessage(page.failure()).contains(QStringLiteral("/home/estudio")));

    // Any other failure keeps the page as it was.
    showPage(sidecarFailure());
    // The lookup goes to the new page. The `page` reference above belongs to the one just
    // destroyed and mustn't be used from here on.
    EXPECT_EQ(part<QLabel>(QStringLiteral("dbErrorStorage")), nullptr);
}

TEST_F(DbErrorPageTest, ScrollsInsteadOfClippingInASmallWindow)
{
    DbErrorPage& page = showPage(duplicateColumnFailure());
    expandDetails();
    // Narrower than the 480-pixel column and too short for the expanded details, so the column has
    // to shrink sideways while the height is left to the scroll bar.
    page.resize(360, 320);
    settle();

    auto* scroll = part<QScrollArea>(QStringLiteral("dbErrorScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    auto* footer = part<QLabel>(QStringLiteral("dbErrorFooter"));
    ASSERT_NE(footer, nullptr);
    scroll->ensureWidgetVisible(footer);
    settle();
    // Maps the footer's bottom right corner into viewport coordinates, so being inside the
    // rectangle means the end of the page can be reached by scrolling.
    EXPECT_TRUE(scroll->viewport()->rect().contains(footer->mapTo(scroll->viewport(), footer->rect().bottomRight())));
}

TEST_F(DbErrorPageTest, DetailsAreCollapsedUntilTheTileIsClicked)
{
    DbErrorPage& page = showPage(sidecarFailure());
    auto* body = part<QWidget>(QStringLiteral("dbErrorDetailsBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isVisibleTo(&page));

    expandDetails();
    EXPECT_TRUE(body->isVisibleTo(&page));

    // The same click now goes the other way, since the helper toggles.
    expandDetails();
    EXPECT_FALSE(body->isVisibleTo(&page));
}

struct DetailRowsCase {
    const char* name;
    // A plain function pointer, so the lambdas in the case list must not capture anything. The
    // failure is built inside the test body, not when the cases are registered.
    DatabaseOpenFailure (*failure)();
    QStringList expectedTexts;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it, the report
// would show the struct's raw bytes.
void PrintTo(const DetailRowsCase& testCase, std::ostream* out) { *out << testCase.name; }

// Adds WithParamInterface to the existing fixture. TestWithParam wouldn't do, as it brings in a
// second ::testing::Test base.
class DbErrorPageDetailRowsTest : public DbErrorPageTest, public ::testing::WithParamInterface<DetailRowsCase> {};

TEST_P(DbErrorPageDetailRowsTest, ListsOnlyTheItemsTheFailureNames)
{
    DbErrorPage& page = showPage(GetParam().failure());
    expandDetails();
    auto* body = part<QWidget>(QStringLiteral("dbErrorDetailsBody"));
    ASSERT_NE(body, nullptr);

    // Expects label and value in turn, in row order. A row for an item the failure lacks would be
    // noticed by its label even if its value were blank, because blank texts are skipped.
    EXPECT_EQ(visibleTexts(&page, body), GetParam().expectedTexts);

    // Short labels sit in a fixed 80-pixel column with the value right after it.
    auto* type = part<QTextEdit>(QStringLiteral("dbErrorDetailType"));
    ASSERT_NE(type, nullptr);
    for (QLabel* label : body->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Tipo")) {
            EXPECT_EQ(label->width(), 80);
            // The value starts exactly where the 80-pixel label ends, with no layout spacing
            // between them.
            EXPECT_EQ(type->mapTo(body, QPoint(0, 0)).x(), label->mapTo(body, QPoint(0, 0)).x() + 80);
        }
    }
    // Every value is monospace and selectable, so it can be copied for support.
    for (QTextEdit* value : body->findChildren<QTextEdit*>()) {
        // Measured, not QFontInfo::fixedPitch(): Qt reports some monospace families (Noto Sans Mono,
        // the fixed font where fonts-noto is installed) as proportional.
        const QFontMetrics metrics(value->font());
        // The narrowest and widest letters advance equally only in a fixed-width font.
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
            << value->objectName().toStdString();
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(value->isReadOnly());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DbErrorPageDetailRowsTest,
    ::testing::Values(
        DetailRowsCase{"NeitherTableNorColumn", [] { return sidecarFailure(); },
                       {QStringLiteral("Tipo"), QStringLiteral("FileSystemError"), QStringLiteral("Mensaje"),
                        QStringLiteral("FileSystemError: cannot copy tallyra.db")}},
        DetailRowsCase{"ColumnWithoutStatement",
                       [] {
                           // Names a column but neither table nor statement, which shows that each
                           // row depends on its own item and not on the others.
                           return failureWith(QStringLiteral("SqliteException(1)"),
                                              QStringLiteral("duplicate column name: parent_id"), std::nullopt,
                                              QStringLiteral("parent_id"), std::nullopt);
                       },
                       {QStringLiteral("Tipo"), QStringLiteral("SqliteException(1)"), QStringLiteral("Columna"),
                        QStringLiteral("parent_id"), QStringLiteral("Mensaje"),
                        QStringLiteral("duplicate column name: parent_id")}},
        DetailRowsCase{"TableColumnAndSql", [] { return duplicateColumnFailure(); },
                       {QStringLiteral("Tipo"), QStringLiteral("SqliteException(1)"), QStringLiteral("Tabla"),
                        QStringLiteral("clients"), QStringLiteral("Columna"), QStringLiteral("parent_id"),
                        QStringLiteral("SQL"), QStringLiteral("ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER"),
                        QStringLiteral("Mensaje"), duplicateColumnMessage}}),
    [](const ::testing::TestParamInfo<DetailRowsCase>& info) { return std::string(info.param.name); });

struct MessageLinesCase {
    const char* name;
    QString message;
    // Lines the box should be tall enough to show, not lines in the message: forty lines still
    // give 8.
    int shownLines;
    bool scrolls;
};

void PrintTo(const MessageLinesCase& testCase, std::ostream* out) { *out << testCase.name; }

// Joins without a trailing line break, so the text has exactly `count` lines; an extra break would
// turn the eight-line case into nine and make it scroll.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("línea %1 del error").arg(i));
    return lines.join(QLatin1Char('\n'));
}

class DbErrorPageMessageLinesTest : public DbErrorPageTest,
                                    public ::testing::WithParamInterface<MessageLinesCase> {};

TEST_P(DbErrorPageMessageLinesTest, ShowsAtMostEightLinesAndKeepsAllOfItSelectable)
{
    const MessageLinesCase& testCase = GetParam();
    DbErrorPage& page = showPage(sidecarFailure(testCase.message));
    expandDetails();
    auto* message = part<QTextEdit>(QStringLiteral("dbErrorDetailMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isVisibleTo(&page));

    const int lineHeight = QFontMetrics(message->font()).height();
    EXPECT_GE(message->height(), testCase.shownLines * lineHeight);
    // Allows two pixels above the exact text height. With a line height of 17, eight lines must
    // give 136 to 138 pixels, so neither a cut line nor part of a ninth passes.
    EXPECT_LE(message->height(), testCase.shownLines * lineHeight + 2);
    EXPECT_EQ(message->verticalScrollBar()->maximum() > 0, testCase.scrolls);
    // A long message must open at its beginning, where the error is named, and not at its end.
    EXPECT_EQ(message->verticalScrollBar()->value(), 0);

    // The whole message, not only what shows, can be selected and copied.
    message->selectAll();
    message->copy();
    // The clipboard is shared by the whole process, but the copy just made replaces whatever it
    // held. Equality with the full text proves that the height limit hides lines without cutting
    // them.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), testCase.message);

    // A long message never widens the page past its column.
    auto* column = part<QWidget>(QStringLiteral("dbErrorColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->width(), 480);
    EXPECT_EQ(part<QScrollArea>(QStringLiteral("dbErrorScroll"))->horizontalScrollBar()->maximum(), 0);
}

// Eight and forty lines sit on either side of the scrolling limit. The 3000 unbroken characters
// have no space to wrap at, so they must be broken inside the word to fill the box without
// widening the page.
INSTANTIATE_TEST_SUITE_P(
    Messages, DbErrorPageMessageLinesTest,
    ::testing::Values(MessageLinesCase{"TwoLines", numberedLines(2), 2, false},
                      MessageLinesCase{"ExactlyEightLines", numberedLines(8), 8, false},
                      MessageLinesCase{"FortyLines", numberedLines(40), 8, true},
                      MessageLinesCase{"OneLongUnbrokenLine", QString(3000, QLatin1Char('x')), 8, true}),
    [](const ::testing::TestParamInfo<MessageLinesCase>& info) { return std::string(info.param.name); });

struct SupportMessageCase {
    const char* name;
    DatabaseOpenFailure (*failure)();
    QString expected;
};

void PrintTo(const SupportMessageCase& testCase, std::ostream* out) { *out << testCase.name; }

// Needs no fixture or shown page, because the message is built by a static function from the
// failure alone.
class DbErrorPageSupportMessageTest : public ::testing::TestWithParam<SupportMessageCase> {};

TEST_P(DbErrorPageSupportMessageTest, NamesTypeTableAndColumnOnly)
{
    const DatabaseOpenFailure failure = GetParam().failure();
    const QString message = DbErrorPage::buildSupportMessage(failure);
    EXPECT_EQ(message, GetParam().expected);
    // The exact comparison above already fixes the text; these checks state the privacy rule apart
    // from it, so editing an expected string can't quietly admit the raw message, SQL or stack
    // trace.
    EXPECT_FALSE(message.contains(failure.exceptionMessage()));
    EXPECT_FALSE(message.contains(QStringLiteral("ALTER")));
    EXPECT_FALSE(message.contains(failure.stackTrace()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DbErrorPageSupportMessageTest,
    ::testing::Values(
        SupportMessageCase{"TwoLines", [] { return sidecarFailure(); },
                           QStringLiteral("Hola, no puedo abrir Tallyra.\nError: FileSystemError\n")},
        SupportMessageCase{"ColumnOnly",
                           [] {
                               return failureWith(QStringLiteral("SqliteException(1)"),
                                                  QStringLiteral("duplicate column name: parent_id"), std::nullopt,
                                                  QStringLiteral("parent_id"), std::nullopt);
                           },
                           QStringLiteral("Hola, no puedo abrir Tallyra.\nError: SqliteException(1)\n"
                                          "Columna: parent_id\n")},
        SupportMessageCase{"FourLines", [] { return duplicateColumnFailure(); },
                           QStringLiteral("Hola, no puedo abrir Tallyra.\nError: SqliteException(1)\n"
                                          "Tabla: clients\nColumna: parent_id\n")}),
    [](const ::testing::TestParamInfo<SupportMessageCase>& info) { return std::string(info.param.name); });

TEST_F(DbErrorPageTest, SupportButtonOpensTheEncodedChatLinkThroughTheOpener)
{
    DbErrorPage& page = showPage(duplicateColumnFailure());
    QSignalSpy retry(&page, &DbErrorPage::retryRequested);
    QSignalSpy exit(&page, &DbErrorPage::exitRequested);

    part<QAbstractButton>(QStringLiteral("dbErrorSupportButton"))->click();

    ASSERT_EQ(m_opener.opened.size(), 1);
    // FullyEncoded keeps the escapes visible in the comparison. Line breaks become %0A, including
    // the last one, and the parentheses of the type become %28 and %29. No contact was passed, so
    // the number and base are SupportContact's defaults.
    EXPECT_EQ(m_opener.opened.first().toString(QUrl::FullyEncoded),
              QStringLiteral("https://wa.me/+541152634700?text="
                             "Hola%2C%20no%20puedo%20abrir%20Tallyra.%0A"
                             "Error%3A%20SqliteException%281%29%0A"
                             "Tabla%3A%20clients%0A"
                             "Columna%3A%20parent_id%0A"));
    EXPECT_EQ(retry.count(), 0);
    EXPECT_EQ(exit.count(), 0);
}

TEST(DbErrorPageSupportLink, KeepsOnlyDigitsAndPlusOfThePhoneAndEncodesUtf8)
{
    SupportContact contact;
    // Spaces, brackets and the dash are dropped while the leading plus stays, leaving
    // +5493515550101 as the last path segment.
    contact.phone = QStringLiteral(" +54 (9) 351 555-0101 ");
    contact.clickToChatBase = QStringLiteral("http://127.0.0.1:8080/chat");
    // Mixes characters that must stay as they are (_ - . ~) with ones that would change the link
    // if left bare: & would start another parameter and # a fragment. The ó takes two UTF-8 bytes,
    // so it becomes %C3%B3.
    const DatabaseOpenFailure failure = failureWith(QStringLiteral("Excepción_de-archivo.v2~x/y+z&q=1#f"),
                                                    QStringLiteral("m"), std::nullopt, std::nullopt, std::nullopt);

    EXPECT_EQ(DbErrorPage::supportChatUrl(failure, contact).toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8080/chat/+5493515550101?text="
                             "Hola%2C%20no%20puedo%20abrir%20Tallyra.%0A"
                             "Error%3A%20Excepci%C3%B3n_de-archivo.v2~x%2Fy%2Bz%26q%3D1%23f%0A"));
}

TEST_F(DbErrorPageTest, AFailedOpenIsIgnored)
{
    m_opener.answer = false;
    DbErrorPage& page = showPage(sidecarFailure());
    // Taken before the clicks, so a dialog or message box raised by the failed open would show up
    // as an extra top-level widget.
    const QWidgetList windowsBefore = QApplication::topLevelWidgets();

    part<QAbstractButton>(QStringLiteral("dbErrorSupportButton"))->click();
    part<QAbstractButton>(QStringLiteral("dbErrorSupportButton"))->click();
    settle();

    // Two entries mean the first refusal didn't disable the button.
    EXPECT_EQ(m_opener.opened.size(), 2);
    EXPECT_EQ(QApplication::topLevelWidgets(), windowsBefore);
    EXPECT_TRUE(page.isVisible());
}

TEST_F(DbErrorPageTest, RetryAndExitOnlyAnnounceThemselves)
{
    DbErrorPage& page = showPage(sidecarFailure());
    QSignalSpy retry(&page, &DbErrorPage::retryRequested);
    QSignalSpy exit(&page, &DbErrorPage::exitRequested);

    part<QAbstractButton>(QStringLiteral("dbErrorRetryButton"))->click();
    EXPECT_EQ(retry.count(), 1);
    EXPECT_EQ(exit.count(), 0);

    part<QAbstractButton>(QStringLiteral("dbErrorExitButton"))->click();
    EXPECT_EQ(retry.count(), 1);
    EXPECT_EQ(exit.count(), 1);

    // Lets queued work run first, so a close or an open that was merely posted by the clicks would
    // be seen by the checks below.
    settle();
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST(DbErrorPageBackAction, BackKeysAndTheMouseBackButtonDoNotLeaveThePage)
{
    RecordingUrlOpener opener;
    // A QDialog rejects itself on Escape, which makes it a strict host: a key press the page lets
    // through would close it. Being declared after the opener, it and the page it owns are
    // destroyed first.
    QDialog window;
    auto* page = new DbErrorPage(sidecarFailure(), opener);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page);
    window.resize(900, 700);
    window.show();
    settle();
    QSignalSpy retry(page, &DbErrorPage::retryRequested);
    QSignalSpy exit(page, &DbErrorPage::exitRequested);
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("dbErrorRetryButton"));
    ASSERT_NE(button, nullptr);

    // Sent to a button inside the page because an unaccepted key event travels up through the
    // parents, the same path a real key press takes from the focused widget.
    QTest::keyClick(button, Qt::Key_Escape);
    QTest::keyClick(button, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(button, Qt::Key_Back);
    // Built by hand and sent straight to the page, with the position given both locally and
    // globally as the event requires.
    QMouseEvent backPress(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
                          Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(page, &backPress);
    settle();

    // Rejecting would hide the window, and accepting would also change the result from its initial
    // 0.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.result(), 0);
    EXPECT_EQ(retry.count(), 0);
    EXPECT_EQ(exit.count(), 0);
}

} // namespace
