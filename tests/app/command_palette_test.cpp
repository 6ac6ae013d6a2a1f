/*
 * Checks the command palette at three depths: its filter called as a plain function, the
 * CommandPalette widget over a bare window, and the palette opened from the full window with a
 * database behind it. A query goes in as text and comes back as a PaletteResults whose rows are
 * addressed by index: the seven fixed commands come first, then the clients, less whatever the
 * query drops. Running an entry moves the Router, so its location shows what ran. The palette
 * closes before its action runs, so the tests that run an entry through the widget wait for the
 * new location instead of reading it at once.
 */
#include "routed_window.h"
#include "app/router/router.h"
#include "app/shell/app_shell.h"
#include "app/shell/client_search_list.h"
#include "app/shell/command_palette.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/domain/client.h"
#include "design_system/components/elided_text_label.h"
#include "schema/tallyra_database.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>

using namespace tallyra;

namespace {

// Only the first client has a CUIT, so the other two show the "sin CUIT" subtitle. "Juan" is the
// start of "Juana", and "Clientes" is also a screen and a group, which gives the filter cases
// names to tell apart. The ids reappear in the expected locations, as in /clients/3.
QList<ClientIdentity> sampleClients()
{
    return {
        {.id = 1, .businessName = QStringLiteral("Juan Pérez"), .cuit = Cuit::parse(QStringLiteral("20-12345678-6"))},
        {.id = 2, .businessName = QStringLiteral("Juana Díaz")},
        {.id = 3, .businessName = QStringLiteral("Clientes Unidos SA")},
    };
}

// Copies the titles out in row order, so comparing with an expected list checks the order of the
// entries as well as which ones are there.
QStringList titles(const PaletteResults& results)
{
    QStringList result;
    for (qsizetype i = 0; i < results.size(); ++i)
        result << results.title(i);
    return result;
}

// One key typed as a keyboard gives it, its text with the press: QTest knows ASCII keys only.
void typeKey(QWidget* field, QChar c)
{
    // Qt's codes for the ASCII letters are those of the capitals, so 'a' is sent as 0x41, which is
    // Key_A. A letter such as 'é' goes as Key_unknown and reaches the field only through the
    // event's text. sendEvent delivers before it returns, so a caller can read the palette right
    // after.
    const int code = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
}

// The client list is copied into a shared constant ClientSearchList, so the caller's list may go
// away. The router must outlive the filter's results, since their actions navigate it.
CommandPalette::Filter filterOver(const QList<ClientIdentity>& clients, Router& router)
{
    return shellPaletteFilter(std::make_shared<const ClientSearchList>(clients), router);
}

} // namespace

TEST(CommandPaletteTest, EntriesAreTheFixedCommandsThenOnePerClient)
{
    Router router;
    // An empty query keeps every entry. The shared pointer stays in a local because the reference
    // below points into what it owns.
    const std::shared_ptr<const PaletteResults> all = filterOver(sampleClients(), router)(QString());
    const PaletteResults& commands = *all;
    EXPECT_EQ(titles(commands), (QStringList{"Nuevo cliente", "Clientes", "Reportes", "Servicios", "Documentos",
                                             "Plantillas", "Ajustes", "Juan Pérez", "Juana Díaz",
                                             "Clientes Unidos SA"}));
    // Rows 0 to 6 are commands and have no subtitle at all, while a client without a CUIT still
    // has one, the words "sin CUIT", which can be searched. With three clients, rows 7 to 9 are
    // theirs.
    EXPECT_EQ(commands.subtitle(0), std::nullopt);
    EXPECT_FALSE(commands.hasSubtitle(6));
    EXPECT_EQ(commands.subtitle(7), QStringLiteral("20-12345678-6"));
    EXPECT_EQ(commands.subtitle(8), QStringLiteral("sin CUIT"));
    EXPECT_TRUE(commands.hasSubtitle(8));
    EXPECT_EQ(commands.group(0), QStringLiteral("Acciones"));
    EXPECT_EQ(commands.group(1), QStringLiteral("Pantallas"));
    EXPECT_EQ(commands.group(9), QStringLiteral("Clientes"));
    EXPECT_EQ(commands.icon(0), Glyph::personAdd);
    EXPECT_EQ(commands.icon(8), Glyph::person);
    // Keywords are not shown in the results, so they are read from the command itself. "alta" is
    // the one the filter test below finds "Nuevo cliente" by.
    EXPECT_EQ(shellCommands(router)[0].keywords, (QStringList{"crear", "agregar", "alta"}));

    // Every entry goes to its location, replacing the current one.
    const QStringList locations = {"/clients", "/clients", "/reports", "/master-fee", "/documents",
                                   "/templates", "/settings", "/clients/1", "/clients/2", "/clients/3"};
    // The locations run parallel to the rows, so a command added or moved shifts this list, the
    // titles above and the row numbers in between together.
    for (qsizetype i = 0; i < commands.size(); ++i) {
        commands.action(i)();
        EXPECT_EQ(router.location(), locations[i]) << commands.title(i).toStdString();
    }
}

TEST(CommandPaletteTest, FilterMatchesTitleSubtitleAndKeywordsInTheGivenOrder)
{
    Router router;
    const CommandPalette::Filter filter = filterOver(sampleClients(), router);
    // A query of blanks counts as empty, but a trailing blank after a word is part of the text:
    // "juan " finds "Juan Pérez" and not "Juana Díaz", where an 'a' follows. "sin" matches the
    // subtitle of the two clients without a CUIT, and "pantallas" finds nothing because it is only
    // a group's name.
    const std::pair<const char*, QStringList> cases[] = {
        {"   ", titles(*filter(QString()))},
        {"ALTA", {"Nuevo cliente"}},
        // The group is not searched: only the screen and the client whose name says it.
        {"clientes", {"Clientes", "Clientes Unidos SA"}},
        // A CUIT with or without its dashes.
        {"20123456786", {"Juan Pérez"}},
        {"20-12345678-6", {"Juan Pérez"}},
        {"12345678", {"Juan Pérez"}},
        {"sin", {"Juana Díaz", "Clientes Unidos SA"}},
        {"juan ", {"Juan Pérez"}},
        {"JUAN", {"Juan Pérez", "Juana Díaz"}},
        // Case and accents do not matter, either way round.
        {"perez", {"Juan Pérez"}},
        {"PÉREZ", {"Juan Pérez"}},
        {"díaz", {"Juana Díaz"}},
        {"juán", {"Juan Pérez", "Juana Díaz"}},
        {"pantallas", {}},
    };
    // The same filter object answers each query in turn, narrow ones before wider ones, so a
    // result must depend on its own query and not on the one before.
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(*filter(QString::fromUtf8(query))), expected) << query;
}

// A name and its CUIT are searched each on its own, and each client apart from the next: digits that
// only span the end of a name and the start of its CUIT, or one client and the next, find nothing.
TEST(CommandPaletteTest, ANameItsCuitAndTheNextClientAreNeverSearchedAsOneText)
{
    Router router;
    // The digits are placed so that joined texts would match: "Obras 2" followed by 30-71234567-1
    // would contain "230", and that CUIT followed by "7 Hermanos" would contain "17".
    const QList<ClientIdentity> clients = {
        {.id = 1, .businessName = QStringLiteral("Juan Pérez"), .cuit = Cuit::parse(QStringLiteral("20-12345678-6"))},
        {.id = 2, .businessName = QStringLiteral("Obras 2"), .cuit = Cuit::parse(QStringLiteral("30-71234567-1"))},
        {.id = 3, .businessName = QStringLiteral("7 Hermanos")},
    };
    const CommandPalette::Filter filter = filterOver(clients, router);
    // The last four queries do find clients, which shows that the empty results above come from
    // the borders between texts and not from digits being left out of the search. "7" finds all
    // three: two by their CUIT, one by its name.
    const std::pair<const char*, QStringList> cases[] = {
        // The name's last digit and the CUIT's first two.
        {"230", {}},
        {"2 30", {}},
        {"2 30-7", {}},
        // A CUIT's last digit and the next name's first.
        {"62", {}},
        {"6obras", {}},
        // A CUIT and the next name's digits.
        {"17", {}},
        {"obras 2", {"Obras 2"}},
        {"30", {"Obras 2"}},
        {"2", {"Juan Pérez", "Obras 2"}},
        {"7", {"Juan Pérez", "Obras 2", "7 Hermanos"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(*filter(QString::fromUtf8(query))), expected) << query;
}

TEST(CommandPaletteTest, KeysMoveTheSelectionRunTheEntryAndTypingStartsAgainAtTheTop)
{
    Router router;
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // On the heap because WA_DeleteOnClose makes the palette delete itself when it closes; a
    // palette on the stack, as in the tests below, must not have that attribute.
    auto* palette = new CommandPalette(filterOver(sampleClients(), router), &window);
    palette->setAttribute(Qt::WA_DeleteOnClose);
    palette->open();
    QLineEdit* field = palette->searchField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Buscar clientes, acciones, pantallas…"));

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette->selectedIndex(), 2);
    // From row 2, three steps up give 1, 0 and 0: the selection stops at the first row and does
    // not wrap. Twenty steps down stop likewise at row 9, the last of ten.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette->selectedIndex(), 0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette->selectedIndex(), 9);

    // Typing brings the selection back from row 9 to 0, and it reads 0 even when no row is left.
    QTest::keyClicks(field, QStringLiteral("zzz"));
    EXPECT_EQ(palette->selectedIndex(), 0);
    EXPECT_EQ(palette->emptyText(), QStringLiteral("Sin resultados para \"zzz\"."));
    // With no results, Down and Return do nothing: the palette stays open and the router stays
    // where it began.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));

    // The pointer picks the row it rests on.
    field->clear();
    // Clearing the field brings the ten rows back, so row 2 exists again. The rectangle is in the
    // coordinates of the results' viewport, which is why the mouse event goes to that widget and
    // not to the palette.
    const QRect third = palette->entryRect(2);
    ASSERT_TRUE(third.isValid());
    QTest::mouseMove(palette->resultsViewport(), third.center());
    EXPECT_EQ(palette->selectedIndex(), 2);

    field->clear();
    QTest::keyClicks(field, QStringLiteral("sin"));
    // "sin" leaves "Juana Díaz" and "Clientes Unidos SA", so one step down from the top selects
    // client 3, the location awaited below.
    QTest::keyClick(field, Qt::Key_Down);
    // Return may delete the palette at once or only hide it until the event loop deletes it. The
    // QPointer turns null in the first case, so the check below never touches a dead object.
    QPointer<CommandPalette> guarded = palette;
    QTest::keyClick(field, Qt::Key_Return);
    // Closed first; the entry's action follows.
    EXPECT_TRUE(!guarded || !guarded->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == QStringLiteral("/clients/3"); }, 30000));
}

TEST(CommandPaletteTest, AStudioOfTwentyThousandClientsOpensAndFiltersWithoutAWidgetPerRow)
{
    Router router;
    QList<ClientIdentity> clients;
    // Each id equals the number in the name, so the final location tells exactly which row was
    // clicked.
    for (int i = 1; i <= 20000; ++i)
        clients << ClientIdentity{.id = i, .businessName = QStringLiteral("Cliente %1 S.A.").arg(i)};
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Declared after the window, so it is destroyed first and takes itself off its parent; the
    // other way round the window would delete an object on the stack.
    CommandPalette palette(filterOver(clients, router), &window);
    palette.open();
    EXPECT_EQ(palette.visible().size(), 20007);
    // One view draws them all: the widgets do not grow with the clients.
    EXPECT_LT(palette.findChildren<QWidget*>().size(), 100);

    // A click on an entry far down the list runs it.
    QTest::keyClicks(palette.searchField(), QStringLiteral("cliente 1999"));
    ASSERT_EQ(palette.visible().size(), 11); // 1999 and 19990 … 19999
    // The filter keeps the clients' order, so row 0 is client 1999, row 1 is 19990 and row 10 is
    // 19999.
    const QRect last = palette.entryRect(10);
    ASSERT_TRUE(last.isValid());
    QTest::mouseClick(palette.resultsViewport(), Qt::LeftButton, {}, last.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == QStringLiteral("/clients/19999"); }, 30000));
}

TEST(CommandPaletteTest, EscapeClosesThePaletteWithoutRunningAnything)
{
    Router router;
    // Starts away from /clients, where several entries lead, so that an action run by mistake
    // would show in the location.
    router.go(QStringLiteral("/reports"));
    QWidget window;
    window.show();
    CommandPalette palette(filterOver({}, router), &window);
    palette.open();
    EXPECT_EQ(palette.visible().size(), 7);
    QTest::keyClick(palette.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());
    // An entry's action runs after the palette has closed, so events still waiting are handled
    // first; checking at once could miss an action that was already queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/reports"));
}

// An old client whose name has a million characters (stored before names had a bound): Ctrl+K
// in the window opens the palette and typing filters it, and no line hands the painter more than
// a line can show, so neither eliding at each paint nor searching at each keystroke goes over the
// whole name.
TEST(CommandPaletteTest, AMillionCharacterNameIsShownAndSearchedAsFarAsALineShows)
{
    test::RoutedWindow routed;
    Providers& providers = routed.providers;
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    NewClientInput input;
    input.businessName = QStringLiteral("Cliente nuevo");
    input.categoriaId = categorias.isEmpty() ? 1 : categorias.first().id();
    const qint64 old = test::runTask(providers.clients().service()->createClient(input));
    input.businessName = QStringLiteral("Otro cliente");
    test::runTask(providers.clients().service()->createClient(input));
    // "Viejo " takes six characters and the rest are the letter M, a million in all.
    const QString name = QStringLiteral("Viejo ") + QString(1000000 - 6, QLatin1Char('M'));
    // Written straight to the table, past the client service, to stand for a row stored under
    // older rules.
    test::runTask(
        providers.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"), {name, old}));

    routed.router.go(QStringLiteral("/clients"));
    AppShell* shell = routed.frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 60000));
    QApplication::setActiveWindow(&routed.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&routed.window, 60000));
    QWidget* focus = nullptr;
    // The shortcut is sent to whichever widget has the focus. The wait also stores that widget, so
    // the key press below has a target that is not null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (focus = QApplication::focusWidget()) != nullptr; }, 60000));
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() && shell->palette()->isVisible(); }, 60000));
    CommandPalette* palette = shell->palette();
    // The two clients join the screens once read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->visible().size() == 9; }, 60000));

    // What every row hands its painter is at most a line's worth.
    const auto rowTexts = [palette] {
        QStringList texts;
        // Reads the display text from the view's model, which is what the row painter receives.
        // The results' own titles would not do here, since they keep the whole name.
        auto* view = palette->findChild<QListView*>(QStringLiteral("paletteResults"));
        for (int row = 0; row < view->model()->rowCount(); ++row)
            texts << view->model()->index(row, 0).data().toString();
        return texts;
    };
    const auto longest = [](const QStringList& texts) {
        qsizetype most = 0;
        for (const QString& text : texts)
            most = std::max(most, text.size());
        return most;
    };
    QStringList shown = rowTexts();
    // The one extra character is the ellipsis that marks a cut name. The next check makes sure
    // that the long name is among the rows and was cut exactly at the limit.
    EXPECT_LE(longest(shown), kLongestShownText + 1);
    EXPECT_TRUE(shown.contains(name.left(kLongestShownText) + QStringLiteral("…")));
    // Drawn once whole, as the window does.
    EXPECT_FALSE(palette->grab().isNull());

    // Both the word and the letters after it lie at the start of the name, so they match within
    // the part a line shows. "Otro cliente" drops out, leaving one row.
    QTest::keyClicks(palette->searchField(), QStringLiteral("viejo mmm"));
    ASSERT_EQ(palette->visible().size(), 1);
    EXPECT_EQ(palette->visible().title(0), name) << "the entry keeps the whole name for its action";
    shown = rowTexts();
    EXPECT_LE(longest(shown), kLongestShownText + 1);
    EXPECT_FALSE(palette->grab().isNull());
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return routed.router.location() == QStringLiteral("/clients/%1").arg(old); }, 60000));
}

// Through the window: Ctrl+K and the rail's "Buscar" open the palette over the register, the
// results follow each key (a name with or without its accents, a CUIT's digits with or without
// dashes), and a client added or renamed after the palette was first used is found as it now is.
TEST(CommandPaletteTest, InTheWindowTheResultsFollowTheKeysAndTheRegistersChanges)
{
    test::RoutedWindow routed;
    Providers& providers = routed.providers;
    ClientService& clients = *providers.clients().service();
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    const qint64 categoria = categorias.isEmpty() ? 1 : categorias.first().id();
    // A null cuit leaves the input's field unset, which is how "Martina Gómez" comes to be found
    // by "sin cuit".
    const auto create = [&](const char* name, const char* cuit) {
        NewClientInput input;
        input.businessName = QString::fromUtf8(name);
        input.categoriaId = categoria;
        if (cuit)
            input.cuit = Cuit::parse(QString::fromUtf8(cuit));
        return test::runTask(clients.createClient(input));
    };
    create("Martínez Hnos SRL", "20123456786");
    const qint64 norte = create("Norte Servicios SA", "30712345671");
    create("Martina Gómez", nullptr);

    routed.router.go(QStringLiteral("/clients"));
    AppShell* shell = routed.frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 60000));
    // Opens the palette by either way in and returns it once its search field has the focus, so
    // that keys sent next reach it. It returns null on failure because gtest's ASSERT macros
    // cannot be used in a function that returns a value; the callers assert on the pointer.
    const auto open = [&](bool fromRail) -> CommandPalette* {
        QApplication::setActiveWindow(&routed.window);
        if (!QTest::qWaitForWindowActive(&routed.window, 60000))
            return nullptr;
        if (fromRail) {
            QTest::mouseClick(shell->sidebar()->findChild<QWidget*>(QStringLiteral("railSearch")), Qt::LeftButton);
        } else {
            QWidget* focus = nullptr;
            if (!QTest::qWaitFor([&] { return (focus = QApplication::focusWidget()) != nullptr; }, 60000))
                return nullptr;
            QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
        }
        if (!QTest::qWaitFor([&] { return shell->palette() && shell->palette()->searchField()->hasFocus(); }, 60000)) {
            ADD_FAILURE() << "palette " << (shell->palette() ? "open" : "not open") << ", focus on "
                          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                          : std::string("nothing"));
            return nullptr;
        }
        return shell->palette();
    };
    const auto shown = [](CommandPalette* palette) { return titles(palette->visible()); };

    CommandPalette* palette = open(false);
    ASSERT_NE(palette, nullptr);
    // Seven commands and three clients. The palette can open before the clients are read, and the
    // cases below do not wait, so they need the full list first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->visible().size() == 10; }, 60000));
    QLineEdit* field = palette->searchField();
    // The clients come in order of name and not of creation: "Martina" precedes "Martínez",
    // although it was created last.
    const std::pair<const char*, QStringList> cases[] = {
        {"mart", {"Martina Gómez", "Martínez Hnos SRL"}},
        {"MARTÍNEZ", {"Martínez Hnos SRL"}},
        {"martinez h", {"Martínez Hnos SRL"}},
        {"gomez", {"Martina Gómez"}},
        {"GÓMEZ", {"Martina Gómez"}},
        {"20123456786", {"Martínez Hnos SRL"}},
        {"20-12345678-6", {"Martínez Hnos SRL"}},
        {"30-7123", {"Norte Servicios SA"}},
        {"7123456", {"Norte Servicios SA"}},
        {"servicios", {"Servicios", "Norte Servicios SA"}},
        {"sin cuit", {"Martina Gómez"}},
        {"zzz", {}},
    };
    for (const auto& [typed, expected] : cases) {
        field->clear();
        const QString text = QString::fromUtf8(typed);
        // Key by key: each key's results are those of the text so far.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            typeKey(field, text.at(i - 1));
            const QStringList now = shown(palette);
            // Text that matches in full also matches at each shorter length, so the last expected
            // entry must be there from the first key: "7" already finds "Norte Servicios SA" on
            // the way to "7123456". Other rows may still be present, so the exact list is compared
            // only after the last key.
            if (i < text.size() && !expected.isEmpty()) {
                EXPECT_TRUE(now.contains(expected.last())) << typed << " after " << i << " keys";
            }
        }
        EXPECT_EQ(shown(palette), expected) << typed;
    }
    QTest::keyClick(field, Qt::Key_Escape);
    // The shell must have let go of the closed palette before it is opened again. From here the
    // old palette and field pointers are stale, and both are assigned anew below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() == nullptr; }, 60000));

    // After the palette's first use the register changes: a client renamed, one added.
    Client renamed = test::runTask(clients.getClient(norte));
    // The update starts from the client as stored and changes only the name, so its CUIT must
    // still find it, now under the new name.
    ClientUpdateInput update = updateInputOf(renamed);
    update.businessName = QStringLiteral("Sur Logística SA");
    test::runTask(clients.updateClient(update));
    const qint64 added = create("Ñandú Viajes", "27111111117");

    palette = open(true);
    ASSERT_NE(palette, nullptr);
    field = palette->searchField();
    const std::pair<const char*, QStringList> after[] = {
        {"logistica", {"Sur Logística SA"}},
        {"norte", {}},
        {"30-71234567-1", {"Sur Logística SA"}},
        {"nandu", {"Ñandú Viajes"}},
        {"27111111117", {"Ñandú Viajes"}},
    };
    for (const auto& [typed, expected] : after) {
        field->clear();
        for (QChar c : QString::fromUtf8(typed))
            typeKey(field, c);
        // The palette may open before the changed register has reached it, so each result is
        // waited for, unlike in the first round. "norte" must end up with no rows, as the old name
        // is gone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(palette) == expected; }, 60000))
            << typed << ": " << shown(palette).join(QStringLiteral(", ")).toStdString();
    }
    // Depends on the last case above: its CUIT is still in the field and leaves the added client
    // as the only row, so Return opens that client.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return routed.router.location() == QStringLiteral("/clients/%1").arg(added); }, 60000));
}
