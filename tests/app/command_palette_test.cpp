#include "routed_window.h"
#include "app/router/router.h"
#include "app/shell/app_shell.h"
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
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>

using namespace tallyra;

namespace {

QList<Client> sampleClients()
{
    return {
        Client(ClientFields{.id = 1, .businessName = QStringLiteral("Juan Pérez"),
                            .cuit = Cuit::parse(QStringLiteral("20-12345678-6"))}),
        Client(ClientFields{.id = 2, .businessName = QStringLiteral("Juana Díaz")}),
        Client(ClientFields{.id = 3, .businessName = QStringLiteral("Clientes Unidos SA")}),
    };
}

QStringList titles(const QList<BvCommand>& commands)
{
    QStringList result;
    for (const BvCommand& command : commands)
        result << command.title;
    return result;
}

} // namespace

TEST(CommandPaletteTest, EntriesAreTheFixedCommandsThenOnePerClient)
{
    Router router;
    const QList<BvCommand> commands = shellCommands(sampleClients(), router);
    EXPECT_EQ(titles(commands), (QStringList{"Nuevo cliente", "Clientes", "Reportes", "Servicios", "Documentos",
                                             "Plantillas", "Ajustes", "Juan Pérez", "Juana Díaz",
                                             "Clientes Unidos SA"}));
    EXPECT_EQ(commands[7].subtitle, QStringLiteral("20-12345678-6"));
    EXPECT_EQ(commands[7].keywords, QStringList{QStringLiteral("20-12345678-6")});
    EXPECT_EQ(commands[8].subtitle, QStringLiteral("sin CUIT"));
    EXPECT_TRUE(commands[8].keywords.isEmpty());
    EXPECT_EQ(commands[0].group, QStringLiteral("Acciones"));
    EXPECT_EQ(commands[9].group, QStringLiteral("Clientes"));

    // Every entry goes to its location, replacing the current one.
    const QStringList locations = {"/clients", "/clients", "/reports", "/master-fee", "/documents",
                                   "/templates", "/settings", "/clients/1", "/clients/2", "/clients/3"};
    for (qsizetype i = 0; i < commands.size(); ++i) {
        commands[i].action();
        EXPECT_EQ(router.location(), locations[i]) << commands[i].title.toStdString();
    }
}

TEST(CommandPaletteTest, FilterMatchesTitleSubtitleAndKeywordsInTheGivenOrder)
{
    Router router;
    const QList<BvCommand> commands = shellCommands(sampleClients(), router);
    const std::pair<const char*, QStringList> cases[] = {
        {"   ", titles(commands)},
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
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(filterCommands(commands, QString::fromUtf8(query))), expected) << query;
}

TEST(CommandPaletteTest, KeysMoveTheSelectionRunTheEntryAndTypingStartsAgainAtTheTop)
{
    Router router;
    const QList<BvCommand> commands = shellCommands(sampleClients(), router);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto* palette = new CommandPalette([commands](const QString& q) { return filterCommands(commands, q); }, &window);
    palette->setAttribute(Qt::WA_DeleteOnClose);
    palette->open();
    QLineEdit* field = palette->searchField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Buscar clientes, acciones, pantallas…"));

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette->selectedIndex(), 2);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette->selectedIndex(), 0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette->selectedIndex(), commands.size() - 1);

    QTest::keyClicks(field, QStringLiteral("zzz"));
    EXPECT_EQ(palette->selectedIndex(), 0);
    EXPECT_EQ(palette->emptyText(), QStringLiteral("Sin resultados para \"zzz\"."));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));

    // The pointer picks the row it rests on.
    field->clear();
    const QRect third = palette->entryRect(2);
    ASSERT_TRUE(third.isValid());
    QTest::mouseMove(palette->resultsViewport(), third.center());
    EXPECT_EQ(palette->selectedIndex(), 2);

    field->clear();
    QTest::keyClicks(field, QStringLiteral("sin"));
    QTest::keyClick(field, Qt::Key_Down);
    QPointer<CommandPalette> guarded = palette;
    QTest::keyClick(field, Qt::Key_Return);
    // Closed first; the entry's action follows.
    EXPECT_TRUE(!guarded || !guarded->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == QStringLiteral("/clients/3"); }, 30000));
}

TEST(CommandPaletteTest, AStudioOfTwentyThousandClientsOpensAndFiltersWithoutAWidgetPerRow)
{
    Router router;
    QList<Client> clients;
    for (int i = 1; i <= 20000; ++i)
        clients << Client(ClientFields{.id = i, .businessName = QStringLiteral("Cliente %1 S.A.").arg(i)});
    const QList<BvCommand> commands = shellCommands(clients, router);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    CommandPalette palette([commands](const QString& q) { return filterCommands(commands, q); }, &window);
    palette.open();
    EXPECT_EQ(palette.visible().size(), 20007);
    // One view draws them all: the widgets do not grow with the clients.
    EXPECT_LT(palette.findChildren<QWidget*>().size(), 100);

    // A click on an entry far down the list runs it.
    QTest::keyClicks(palette.searchField(), QStringLiteral("cliente 1999"));
    ASSERT_EQ(palette.visible().size(), 11); // 1999 and 19990 … 19999
    const QRect last = palette.entryRect(10);
    ASSERT_TRUE(last.isValid());
    QTest::mouseClick(palette.resultsViewport(), Qt::LeftButton, {}, last.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == QStringLiteral("/clients/19999"); }, 30000));
}

TEST(CommandPaletteTest, EscapeClosesThePaletteWithoutRunningAnything)
{
    Router router;
    router.go(QStringLiteral("/reports"));
    const QList<BvCommand> commands = shellCommands({}, router);
    QWidget window;
    window.show();
    CommandPalette palette([commands](const QString& q) { return filterCommands(commands, q); }, &window);
    palette.open();
    EXPECT_EQ(palette.visible().size(), 7);
    QTest::keyClick(palette.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());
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
    const QString name = QStringLiteral("Viejo ") + QString(1000000 - 6, QLatin1Char('M'));
    test::runTask(
        providers.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"), {name, old}));

    routed.router.go(QStringLiteral("/clients"));
    AppShell* shell = routed.frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 60000));
    QApplication::setActiveWindow(&routed.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&routed.window, 60000));
    QWidget* focus = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (focus = QApplication::focusWidget()) != nullptr; }, 60000));
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() && shell->palette()->isVisible(); }, 60000));
    CommandPalette* palette = shell->palette();

    // What every row hands its painter is at most a line's worth.
    const auto rowTexts = [palette] {
        QStringList texts;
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
    EXPECT_LE(longest(shown), kLongestShownText + 1);
    EXPECT_TRUE(shown.contains(name.left(kLongestShownText) + QStringLiteral("…")));
    // Drawn once whole, as the window does.
    EXPECT_FALSE(palette->grab().isNull());

    QTest::keyClicks(palette->searchField(), QStringLiteral("viejo mmm"));
    ASSERT_EQ(palette->visible().size(), 1);
    EXPECT_EQ(palette->visible().front().title, name) << "the entry keeps the whole name for its action";
    shown = rowTexts();
    EXPECT_LE(longest(shown), kLongestShownText + 1);
    EXPECT_FALSE(palette->grab().isNull());
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return routed.router.location() == QStringLiteral("/clients/%1").arg(old); }, 60000));
}
