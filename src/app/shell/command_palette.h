#pragma once

#include "design_system/components/glyphs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;

namespace tallyra {

class CommandPaletteModel;
class SearchNeedle;

// One entry of the command palette.
struct BvCommand {
    QString title;
    Glyph icon;
    std::function<void()> action;
    std::optional<QString> subtitle;
    QString group;
    QStringList keywords;
};

// The entries whose title, subtitle or a keyword contains the typed text (its needle, prepared once
// per key), case and accents ignored (a CUIT also by its digits alone), in the given order; a text
// of blanks only gives every entry. A text is searched within what its line can show
// (kLongestShownText characters).
QList<BvCommand> filterCommands(const QList<BvCommand>& entries, const SearchNeedle& needle);

// What the palette lists for one query, in order. Rows are read as the view draws them, so a
// list of thousands is neither copied entry by entry nor given a function each.
class PaletteResults {
public:
    virtual ~PaletteResults();
    virtual qsizetype size() const = 0;
    virtual QString title(qsizetype i) const = 0;
    virtual std::optional<QString> subtitle(qsizetype i) const = 0;
    virtual bool hasSubtitle(qsizetype i) const { return subtitle(i).has_value(); }
    virtual Glyph icon(qsizetype i) const = 0;
    virtual const QString& group(qsizetype i) const = 0;
    // What choosing the entry does; made when it is chosen.
    virtual std::function<void()> action(qsizetype i) const = 0;
};

// Results that are a list of commands.
class CommandListResults final : public PaletteResults {
public:
    explicit CommandListResults(QList<BvCommand> commands) : m_commands(std::move(commands)) {}
    qsizetype size() const override { return m_commands.size(); }
    QString title(qsizetype i) const override { return m_commands[i].title; }
    std::optional<QString> subtitle(qsizetype i) const override { return m_commands[i].subtitle; }
    Glyph icon(qsizetype i) const override { return m_commands[i].icon; }
    const QString& group(qsizetype i) const override { return m_commands[i].group; }
    std::function<void()> action(qsizetype i) const override { return m_commands[i].action; }

private:
    QList<BvCommand> m_commands;
};

// The modal search box over the whole window. It shows what the filter gives for the typed text
// and runs the chosen entry's action after closing.
class CommandPalette : public QDialog {
    Q_OBJECT
public:
    using Filter = std::function<std::shared_ptr<const PaletteResults>(const QString&)>;

    static inline const QString hint = QStringLiteral("Buscar clientes, acciones, pantallas…");

    CommandPalette(Filter filter, QWidget* window);

    QLineEdit* searchField() const { return m_search; }
    // Filters the typed text anew with another filter (the entries changed while open); the
    // selection stays where it was, as far as the list reaches.
    void setFilter(Filter filter);
    const PaletteResults& visible() const { return *m_visible; }
    int selectedIndex() const { return m_selected; }
    // The hint shown instead of the results; empty while results show.
    QString emptyText() const;
    // Closes the palette, then runs the entry.
    void runEntry(int index);
    void setSelectedIndex(int index);
    // Where the entry is drawn in the results list (for pointer tests and accessibility).
    QRect entryRect(int index) const;
    QWidget* resultsViewport() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCard();
    void rebuild();
    bool handleKey(QKeyEvent* event);

    Filter m_filter;
    QWidget* m_card;
    QLineEdit* m_search;
    QListView* m_results;
    CommandPaletteModel* m_model;
    QLabel* m_empty;
    std::shared_ptr<const PaletteResults> m_visible = std::make_shared<CommandListResults>(QList<BvCommand>{});
    int m_selected = 0;
};

} // namespace tallyra
