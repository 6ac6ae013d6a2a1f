// The command palette in the real window (the providers, the router's frame and the shell as the
// program composes them) over a file of 20,002 clients: the palette opened with Ctrl+K and the
// rail's "Buscar", then a client's name, its CUIT's digits and a CUIT with dashes typed at 60 ms a
// key. For every key, the time from when it was pressed to the first paint of the results view
// holding the rows that key's text (or a later key's) asks for; the time from the last key to the
// last results; the event loop's longest stall while typing (a 5-ms timer); the time from the key or
// click that opens the palette to its first paint, and to every client listed; and the process's
// resident size (at the end and its peak). The rows each text asks for are counted here from the
// file, apart from the program, so a wrong list never passes for a fast one.
//   palette_bench make FILE            writes the file (the studio data set, then clients up to 20,002)
//   QT_QPA_PLATFORM=offscreen palette_bench run FILE [rounds]
// tools/run-palette-bench.sh runs it against a build of the code before, in interleaved pairs.

#include "bench_data.h"
#include "event_loop_probe.h"
#include "process_memory.h"

#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "db/disk_open.h"
#include "design_system/theme/theme.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

constexpr int kTotalClients = 20002;
constexpr int kKeyGapMs = 60;
// How long after the last key the results may still come before the round counts as failed.
constexpr int kLateMs = 10000;

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : -1;
}

// --- what each text finds, counted apart from the program ------------------------------------------

QString folded(const QString& text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c.toLower();
    return out;
}

QString digitsOf(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c.isDigit() && c.unicode() < 128)
            out += c;
    return out;
}

struct Searchable {
    QString group;
    QStringList texts; // folded title, subtitle and keywords
    QStringList digits;
};

Searchable searchable(const QString& group, const QStringList& texts)
{
    Searchable s{group, {}, {}};
    for (const QString& text : texts) {
        s.texts << folded(text);
        s.digits << digitsOf(text);
    }
    return s;
}

// The fixed entries, then one per client of the file: the palette's rows.
std::vector<Searchable> paletteEntries(const QString& file)
{
    const QString acciones = QStringLiteral("Acciones");
    const QString pantallas = QStringLiteral("Pantallas");
    std::vector<Searchable> entries = {
        searchable(acciones, {"Nuevo cliente", "crear", "agregar", "alta"}),
        searchable(pantallas, {"Clientes"}),   searchable(pantallas, {"Reportes"}),
        searchable(pantallas, {"Servicios"}),  searchable(pantallas, {"Documentos"}),
        searchable(pantallas, {"Plantillas"}), searchable(pantallas, {"Ajustes"}),
    };
    sqlite3* db = openBare(file);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT business_name, cuit FROM clients", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        const QString cuit = sqlite3_column_type(statement, 1) == SQLITE_NULL
                                 ? QString()
                                 : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        const QString shown =
            cuit.size() == 11 ? cuit.left(2) + '-' + cuit.mid(2, 8) + '-' + cuit.right(1) : QStringLiteral("sin CUIT");
        entries.push_back(searchable(QStringLiteral("Clientes"), {name, shown}));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return entries;
}

bool digitsWithSeparators(const QString& text)
{
    bool any = false;
    for (QChar c : text) {
        if (c.isDigit())
            any = true;
        else if (c != '-' && c != '.' && c != ' ')
            return false;
    }
    return any;
}

// The rows of the results view for a text: the entries found and a heading per group among them.
int expectedRows(const std::vector<Searchable>& entries, const QString& typed)
{
    const QString needle = folded(typed);
    const QString needleDigits = digitsWithSeparators(typed.trimmed()) ? digitsOf(typed) : QString();
    int rows = 0;
    QString lastGroup;
    for (const Searchable& entry : entries) {
        bool hit = typed.trimmed().isEmpty();
        for (qsizetype i = 0; !hit && i < entry.texts.size(); ++i)
            hit = entry.texts[i].contains(needle) || (!needleDigits.isEmpty() && entry.digits[i].contains(needleDigits));
        if (!hit)
            continue;
        rows += entry.group != lastGroup ? 2 : 1;
        lastGroup = entry.group;
    }
    return rows;
}

// --- the window -------------------------------------------------------------------------------------

struct Window {
    QTemporaryDir home;
    std::unique_ptr<Providers> providers;
    Router router;
    QWidget window;
    RouterFrame* frame = nullptr;

    explicit Window(const QString& file)
    {
        auto paths = std::make_shared<FixedProductPaths>(home.path() + QStringLiteral("/data"),
                                                         home.path() + QStringLiteral("/Documents"),
                                                         home.path() + QStringLiteral("/tmp"));
        QDir().mkpath(paths->productDir());
        QFile::copy(file, paths->productDir() + QStringLiteral("/tallyra.db"));
        // What the shell asks the maker at start goes to a closed port of this machine.
        QFile settings(paths->productDir() + QStringLiteral("/settings.json"));
        settings.open(QIODevice::WriteOnly);
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), "http://127.0.0.1:9"},
                                                 {QStringLiteral("updatesBaseUrl"), "http://127.0.0.1:9"}})
                           .toJson());
        settings.close();
        Providers::Overrides overrides;
        overrides.paths = paths;
        overrides.secureStore = std::make_shared<InMemorySecureStore>();
        providers = std::make_unique<Providers>(std::move(overrides));
        Theme::current();
        Providers* root = providers.get();
        Router* routerPointer = &router;
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 900);
        frame->resize(1280, 900);
        window.show();
    }
};

// One text typed into an open palette at kKeyGapMs a key.
struct Typing {
    std::vector<double> keyMs; // pressed to results painted, per key
    double lastMs = -1;        // the last key to its results painted
    double stallMs = 0;
    bool complete = false;
};

// One key typed as the keyboard gives it: its text with the press (QTest knows only ASCII keys).
void typeKey(QWidget* field, QChar c)
{
    const int code = c.unicode() < 128 ? QChar(c).toUpper().unicode() : int(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
}

class TypingRun final : public QObject {
public:
    TypingRun(QLineEdit* field, QListView* view, const QString& text, std::vector<int> expected)
        : m_field(field), m_view(view), m_text(text), m_expected(std::move(expected)),
          m_sentSerial(std::size_t(text.size()), 0), m_shownNs(std::size_t(text.size()), -1)
    {
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::modelReset, this, [this] { ++m_serial; });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { ++m_serial; });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ++m_serial; });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ++m_serial; });
        view->viewport()->installEventFilter(this);
    }

    Typing run()
    {
        StallMeter stall;
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        driver.setInterval(1);
        connect(&driver, &QTimer::timeout, this, &TypingRun::tick);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        giveUp.start(int(m_text.size()) * kKeyGapMs + kLateMs);
        stall.start();
        m_clock.start();
        driver.start();
        m_loop.exec();
        Typing typing;
        typing.stallMs = stall.stopMs();
        typing.complete = m_answered == int(m_text.size()) - 1;
        for (int i = 0; i <= m_answered; ++i)
            typing.keyMs.push_back(double(m_shownNs[std::size_t(i)] - pressedNs(i)) / 1e6);
        if (typing.complete)
            typing.lastMs = typing.keyMs.back();
        m_view->viewport()->removeEventFilter(this);
        return typing;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        check();
        if (m_matched > m_answered) {
            const qint64 now = m_clock.nsecsElapsed();
            for (int i = m_answered + 1; i <= m_matched; ++i)
                m_shownNs[std::size_t(i)] = now;
            m_answered = m_matched;
            if (m_answered == int(m_text.size()) - 1)
                QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return false;
    }

private:
    qint64 pressedNs(int key) const { return qint64(key) * kKeyGapMs * 1000000; }

    // Presses every key that is due, as the keyboard's queue would hand them over.
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        while (m_next < int(m_text.size()) && now >= pressedNs(m_next)) {
            m_sentSerial[std::size_t(m_next)] = m_serial;
            const int key = m_next++;
            typeKey(m_field, m_text.at(key));
            check();
        }
        check();
    }

    // The latest key whose rows the view holds, once the list changed after it was pressed.
    void check()
    {
        const int rows = m_view->model()->rowCount();
        for (int i = m_next - 1; i > m_matched; --i) {
            if (m_serial > m_sentSerial[std::size_t(i)] && rows == m_expected[std::size_t(i)]
                && m_field->text() == m_text.left(m_next)) {
                m_matched = i;
                break;
            }
        }
    }

    QLineEdit* m_field;
    QListView* m_view;
    QString m_text;
    std::vector<int> m_expected;
    std::vector<quint64> m_sentSerial;
    std::vector<qint64> m_shownNs;
    quint64 m_serial = 0;
    int m_next = 0;
    int m_matched = -1;
    int m_answered = -1;
    QElapsedTimer m_clock;
    QEventLoop m_loop;
};

// When the palette's search field is first painted after a key or click.
class FirstPaint final : public QObject {
public:
    FirstPaint() { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    qint64 ns = -1;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (ns < 0 && event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("paletteSearch"))
            ns = clock.nsecsElapsed();
        return false;
    }
};

// `shownMs`: to the palette's first paint with its field focused; `openMs`: to every entry listed.
QLineEdit* openPalette(Window& w, bool fromRail, double* shownMs, double* openMs, int rowsWhenEmpty)
{
    FirstPaint painted;
    painted.clock.start();
    if (fromRail) {
        auto* rail = w.window.findChild<QAbstractButton*>(QStringLiteral("railSearch"));
        QTest::mouseClick(rail, Qt::LeftButton);
    } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    }
    QLineEdit* field = nullptr;
    const bool open = QTest::qWaitFor(
        [&] {
            field = w.window.findChild<QLineEdit*>(QStringLiteral("paletteSearch"));
            auto* view = w.window.findChild<QListView*>(QStringLiteral("paletteResults"));
            return field && view && field->isVisible() && field->hasFocus() && painted.ns >= 0
                   && view->model()->rowCount() == rowsWhenEmpty;
        },
        kGiveUpMs);
    *openMs = double(painted.clock.nsecsElapsed()) / 1e6;
    *shownMs = double(painted.ns) / 1e6;
    return open ? field : nullptr;
}

void closePalette(Window& w, QLineEdit* field)
{
    QTest::keyClick(field, Qt::Key_Escape);
    (void)QTest::qWaitFor([&] { return !w.window.findChild<QLineEdit*>(QStringLiteral("paletteSearch")); }, kGiveUpMs);
    QApplication::setActiveWindow(&w.window);
    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kGiveUpMs);
}

int make(const QString& file)
{
    QFile::remove(file);
    auto database = std::make_unique<TallyraDatabase>(openDatabaseFile(file));
    SqliteServiceCatalogRepository catalogue;
    populateNoted(*database, catalogue);
    const auto count = [&] {
        return std::get<qint64>(await(database->select(QStringLiteral("SELECT COUNT(*) FROM clients"))).scalar());
    };
    const qint64 have = count();
    await(addClients(*database, int(have) + 1, int(kTotalClients - have)));
    std::fprintf(stderr, "%lld clients in %s\n", qlonglong(count()), qPrintable(file));
    database->close();
    return 0;
}

QString clientField(const QString& file, const char* sql)
{
    sqlite3* db = openBare(file);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    QString value;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

struct Text {
    const char* kind;
    QString typed;
    std::vector<int> expected;
};

int run(const QString& file, int rounds)
{
    // The counts are made before the window and their data let go, so the peak is the program's.
    std::vector<Searchable> entries = paletteEntries(file);
    const int clients = int(entries.size()) - 7;
    // A name with an accent, typed as written in lower case; a CUIT's digits; a CUIT with dashes.
    const QString name = clientField(
        file, "SELECT business_name FROM clients WHERE id > 12000 AND (business_name LIKE '%á%' "
              "OR business_name LIKE '%é%' OR business_name LIKE '%í%' OR business_name LIKE '%ó%') ORDER BY id LIMIT 1");
    const QString cuit = clientField(file, "SELECT cuit FROM clients WHERE id = 15001");
    const QString dashed = clientField(file, "SELECT cuit FROM clients WHERE id = 7007");
    std::vector<Text> texts = {
        {"letters", name.toLower().left(12), {}},
        {"digits", cuit, {}},
        {"digits", dashed.left(2) + '-' + dashed.mid(2, 8) + '-' + dashed.right(1), {}},
    };
    for (Text& text : texts)
        for (qsizetype i = 1; i <= text.typed.size(); ++i)
            text.expected.push_back(expectedRows(entries, text.typed.left(i)));
    const int rowsWhenEmpty = expectedRows(entries, QString());
    std::vector<Searchable>().swap(entries);
    malloc_trim(0);
    resetPeak();

    Window w(file);
    w.router.go(QStringLiteral("/clients"));
    bool started = false;
    if (!QTest::qWaitFor([&] { return w.frame->shell() && w.frame->shell()->isReady(); }, kGiveUpMs))
        return 2;
    QObject::connect(w.frame->shell(), &AppShell::startupTasksFinished, [&started] { started = true; });
    QApplication::setActiveWindow(&w.window);
    if (!QTest::qWaitFor([&] { return started && QApplication::focusWidget(); }, 4 * kGiveUpMs)) {
        std::fprintf(stderr, "the start-up tasks did not finish\n");
        return 2;
    }
    // The list scrolled end to end, as a user looking for a client would before searching.
    for (QAbstractItemView* view : w.frame->shell()->page()->findChildren<QAbstractItemView*>()) {
        view->scrollToBottom();
        QTest::qWait(200);
        view->scrollToTop();
    }
    QTest::qWait(300);
    const double beforeMiB = double(statusKiB("VmRSS:")) / 1024;
    double afterFirstMiB = 0;

    std::vector<double> opens;
    std::vector<double> shown;
    std::vector<double> letterKeys;
    std::vector<double> digitKeys;
    std::vector<double> lasts;
    std::vector<double> stalls;
    bool ok = true;
    int opening = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const Text& text : texts) {
            double shownMs = 0;
            double openMs = 0;
            QLineEdit* field = openPalette(w, opening++ % 2 == 1, &shownMs, &openMs, rowsWhenEmpty);
            if (!field) {
                std::fprintf(stderr, "the palette did not open with every entry\n");
                return 2;
            }
            shown.push_back(shownMs);
            opens.push_back(openMs);
            if (opens.size() == 1)
                afterFirstMiB = double(statusKiB("VmRSS:")) / 1024;
            QTest::qWait(200);
            auto* view = w.window.findChild<QListView*>(QStringLiteral("paletteResults"));
            TypingRun typing(field, view, text.typed, text.expected);
            const Typing result = typing.run();
            ok = ok && result.complete;
            auto& keys = std::string_view(text.kind) == "letters" ? letterKeys : digitKeys;
            keys.insert(keys.end(), result.keyMs.begin(), result.keyMs.end());
            if (result.complete)
                lasts.push_back(result.lastMs);
            stalls.push_back(result.stallMs);
            closePalette(w, field);
            QTest::qWait(100);
        }
    }
    const double peakMiB = double(statusKiB("VmHWM:")) / 1024;
    std::printf("%d clients, %d rounds of %zu texts at %d ms a key (\"%s\", \"%s\", \"%s\"), load %.2f\n",
                clients, rounds, texts.size(), kKeyGapMs, qPrintable(texts[0].typed),
                qPrintable(texts[1].typed), qPrintable(texts[2].typed), loadAverage());
    std::printf("  opening: first shown %.1f ms, first with every client %.1f ms; the others shown median %.1f ms, "
                "with every client median %.1f ms\n",
                shown.front(), opens.front(), median(std::vector<double>(shown.begin() + 1, shown.end())),
                median(std::vector<double>(opens.begin() + 1, opens.end())));
    std::printf("  per letter: median %.1f ms, max %.1f ms; per digit: median %.1f ms, max %.1f ms\n",
                median(letterKeys), maximum(letterKeys), median(digitKeys), maximum(digitKeys));
    std::printf("  last key to its results: median %.1f ms, max %.1f ms; longest stall typing: median %.1f ms, "
                "max %.1f ms\n",
                median(lasts), maximum(lasts), median(stalls), maximum(stalls));
    const double endMiB = double(statusKiB("VmRSS:")) / 1024;
    std::printf("  resident: %.1f MiB before the palette, %.1f MiB after its first opening, %.1f MiB at the end, "
                "peak %.1f MiB; every text answered: %s\n",
                beforeMiB, afterFirstMiB, endMiB, peakMiB, ok ? "yes" : "NO");
    std::vector<double> allKeys = letterKeys;
    allKeys.insert(allKeys.end(), digitKeys.begin(), digitKeys.end());
    std::printf("RESULT first_shown=%.1f first_full=%.1f key_median=%.1f key_max=%.1f last_max=%.1f stall_max=%.1f "
                "rss_end_mib=%.1f peak_mib=%.1f answered=%d\n",
                shown.front(), opens.front(), median(allKeys), maximum(allKeys), maximum(lasts), maximum(stalls), endMiB,
                peakMiB, ok ? 1 : 0);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("make"))
        return make(QString::fromLocal8Bit(argv[2]));
    if (mode == QStringLiteral("run"))
        return run(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    std::fprintf(stderr, "usage: palette_bench make FILE | palette_bench run FILE [rounds]\n");
    return 2;
}
