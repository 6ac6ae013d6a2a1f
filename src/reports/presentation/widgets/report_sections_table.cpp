/*
 * Shows the lines of a sectioned report as one flat table. ReportSectionsModel answers the view
 * from its list of lines, with custom roles for the band colour and the indent; SectionsDelegate
 * reads those two roles to paint and to measure cells; ReportSectionsTable builds the view around
 * both. The columns are measured once, in the constructor, so the model, the delegate and the
 * measuring precision have to be in place before that.
 */
#include "reports/presentation/widgets/report_sections_table.h"

#include "design_system/theme/theme.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Paints a line's band across the whole row and indents its first text.
class SectionsDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant band = index.data(ReportSectionsModel::bandRole);
        // An unbanded line answers bandRole with an empty QVariant and keeps the view's own
        // background. The fill takes the untouched option.rect, so the fills of neighbouring cells
        // meet and read as one strip.
        if (band.canConvert<QColor>() && band.value<QColor>().isValid())
            painter->fillRect(option.rect, band.value<QColor>());
        QStyleOptionViewItem indented(option);
        // With an indent of 16 the first column's content starts 28 pixels in and ends 12 before
        // the right edge; in the other columns indentRole is 0, which leaves 12 on each side.
        indented.rect.adjust(index.data(ReportSectionsModel::indentRole).toInt() + 12, 0, -12, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // The 24 is the two 12-pixel margins that paint() takes off: a text 100 wide with an
        // indent of 16 asks for 140, and paint() leaves it 140 - 28 - 12 = 100. Change both
        // together or texts get cut.
        return QSize(base.width() + index.data(ReportSectionsModel::indentRole).toInt() + 24, base.height());
    }
};

} // namespace

ReportSectionsModel::ReportSectionsModel(QList<ReportTableColumn> columns, QList<ReportSectionRow> rows, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_rows(std::move(rows))
{
}

int ReportSectionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportSectionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportSectionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const ReportSectionRow& line = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // A line with fewer cells than columns gives empty text here, because value() returns a
        // default QString past the end.
        return line.cells.value(index.column());
    case Qt::DecorationRole:
        return index.column() == 0 && !line.icon.isNull() ? QVariant(line.icon) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
                                   | (m_columns[index.column()].numeric ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole: {
        if (!line.bold)
            return {};
        QFont font = Theme::current().font(line.kind == ReportSectionRow::Kind::item ? TextRole::bodyMedium
                                                                                       : TextRole::titleSmall);
        font.setWeight(QFont::Bold);
        return font;
    }
    case bandRole:
        return line.band ? QVariant(*line.band) : QVariant();
    case Qt::ForegroundRole:
        return line.text ? QVariant(*line.text) : QVariant();
    case kindRole:
        return int(line.kind);
    case indentRole:
        return index.column() == 0 ? line.indent : 0;
    default:
        return {};
    }
}

QVariant ReportSectionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return reportColumnHeading(m_columns, section, orientation, role);
}

Qt::ItemFlags ReportSectionsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

ReportSectionsTable::ReportSectionsTable(QList<ReportTableColumn> columns, QList<ReportSectionRow> rows,
                                         bool showHeadings, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("reportSectionsTable"));
    // The view is the parent of the model and the delegate, so both are destroyed with it.
    m_model = new ReportSectionsModel(std::move(columns), std::move(rows), m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new SectionsDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setIconSize(QSize(18, 18));
    m_view->verticalHeader()->hide();
    // Fixed heights: the view never measures thousands of lines.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(34);
    m_view->horizontalHeader()->setVisible(showHeadings);
    m_view->horizontalHeader()->setHighlightSections(false);
    // Widths come from a sample of lines, not the whole report, so a wider text further down does
    // not widen its column.
    m_view->horizontalHeader()->setResizeContentsPrecision(200);
    m_view->resizeColumnsToContents();
    // Set after the measuring: the first column then gives up its measured width and takes what
    // the others leave.
    m_view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(m_view);
}

QStringList ReportSectionsTable::linesOf(ReportSectionRow::Kind kind) const
{
    // Cells "Total", "" and "1.500" become "Total||1.500": an empty cell keeps its place, and only
    // a line with no cells at all is left out.
    QStringList lines;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->row(r).kind == kind && !m_model->row(r).cells.isEmpty())
            lines << m_model->row(r).cells.join(QLatin1Char('|'));
    return lines;
}

} // namespace tallyra
