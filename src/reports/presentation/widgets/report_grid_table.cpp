/*
 * Builds a small table out of labels in a QGridLayout, with the headings in grid row 0 and the
 * data below. The constructor lays the headings, then addRow appends one grid row per call. A
 * coloured band is a separate widget spanning the same cells as the labels and stacked beneath
 * them. Labels carry their row and column as properties, which is how cellText finds them again.
 */
#include "reports/presentation/widgets/report_grid_table.h"

#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QGridLayout>
#include <QLabel>

namespace tallyra {

namespace {

QString colourText(const QColor& color)
{
    // HexArgb keeps the alpha, which a plain #RRGGBB name would drop: half-transparent black
    // becomes "#80000000".
    return color.name(QColor::HexArgb);
}

} // namespace

ReportGridTable::ReportGridTable(QList<ReportTableColumn> columns, std::optional<QColor> headingBand, QWidget* parent)
    : QFrame(parent), m_columns(std::move(columns))
{
    setObjectName(QStringLiteral("reportGridTable"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);
    if (headingBand)
        m_grid->addWidget(bandOf(0, *headingBand), 0, 0, 1, int(m_columns.size()));
    for (int c = 0; c < m_columns.size(); ++c) {
        auto* heading = new QLabel(m_columns[c].heading, this);
        heading->setObjectName(QStringLiteral("gridHeading"));
        QFont font = Theme::current().font(TextRole::labelMedium);
        font.setWeight(QFont::Bold);
        heading->setFont(font);
        heading->setContentsMargins(10, 8, 10, 8);
        heading->setAlignment(Qt::AlignVCenter | (m_columns[c].numeric ? Qt::AlignRight : Qt::AlignLeft));
        m_grid->addWidget(heading, 0, c);
    }
    // The last text column takes the spare width; the others keep to their contents.
    for (int c = int(m_columns.size()) - 1; c >= 0; --c) {
        // For text, text, numeric the search stops at column 1. When all columns are numeric none
        // is given a stretch.
        if (!m_columns[c].numeric) {
            m_grid->setColumnStretch(c, 1);
            break;
        }
    }
}

QWidget* ReportGridTable::bandOf(int gridRow, const QColor& color)
{
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("gridBand%1").arg(gridRow));
    band->setAttribute(Qt::WA_StyledBackground, true);
    // The rule names this band's own object, so its background doesn't spread to other widgets.
    band->setStyleSheet(QStringLiteral("#gridBand%1 { background-color: %2; }").arg(gridRow).arg(colourText(color)));
    band->lower();
    return band;
}

void ReportGridTable::addRow(const QList<ReportGridCell>& cells, std::optional<QColor> band)
{
    // Incremented before use because grid row 0 holds the headings: the first call gets grid row
    // 1, and its labels store row 0.
    const int gridRow = ++m_rows;
    if (band)
        m_grid->addWidget(bandOf(gridRow, *band), gridRow, 0, 1, int(m_columns.size()));
    for (int c = 0; c < m_columns.size(); ++c) {
        // A row with too few cells is padded with empty ones; cells beyond the last column are
        // ignored.
        const ReportGridCell cell = c < cells.size() ? cells[c] : ReportGridCell{};
        auto* label = new QLabel(cell.text, this);
        label->setObjectName(QStringLiteral("gridCell"));
        label->setProperty("row", gridRow - 1);
        label->setProperty("column", c);
        label->setContentsMargins(10, 6, 10, 6);
        label->setAlignment(Qt::AlignVCenter | (m_columns[c].numeric ? Qt::AlignRight : Qt::AlignLeft));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QString style;
        if (cell.bold)
            style += QStringLiteral("font-weight: bold;");
        if (cell.color)
            style += QStringLiteral("color: %1;").arg(colourText(*cell.color));
        if (!style.isEmpty())
            label->setStyleSheet(style);
        m_grid->addWidget(label, gridRow, c);
    }
}

QString ReportGridTable::cellText(int row, int column) const
{
    // A band may share the cell's place in the grid: look for the label itself.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("gridCell"), Qt::FindDirectChildrenOnly))
        if (label->property("row").toInt() == row && label->property("column").toInt() == column)
            return label->text();
    // Also the result for an unknown row or column, so a caller can't tell that from a cell with
    // empty text.
    return {};
}

} // namespace tallyra
