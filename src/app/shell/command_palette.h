#pragma once

#include "design_system/components/glyphs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;

namespace tallyra {

class CommandPaletteModel;

// One entry of the command palette.
struct BvCommand {
    QString title;
    Glyph icon;
    std::function<void()> action;
    std::optional<QString> subtitle;
    QString group;
    QStringList keywords;
};

// The entries whose title, subtitle or a keyword contains the query, case and accents ignored
// (a CUIT also by its digits alone), in the given order; a query of blanks only gives every entry.
// A text is searched within what its line can show (kLongestShownText characters).
QList<BvCommand> filterCommands(const QList<BvCommand>& entries, const QString& query);

// The modal search box over the whole window. It shows what the filter gives for the typed text
// and runs the chosen entry's action after closing.
class CommandPalette : public QDialog {
    Q_OBJECT
public:
    using Filter = std::function<QList<BvCommand>(const QString&)>;

    static inline const QString hint = QStringLiteral("Buscar clientes, acciones, pantallas…");

    CommandPalette(Filter filter, QWidget* window);

    QLineEdit* searchField() const { return m_search; }
    const QList<BvCommand>& visible() const { return m_visible; }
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
    QList<BvCommand> m_visible;
    int m_selected = 0;
};

} // namespace tallyra
