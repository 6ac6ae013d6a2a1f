/*
 * Supplies the shared pieces of a report screen: a read-only table preview, the export buttons and
 * a few small widgets for empty, failed and back states. The preview's texts sit in a model that a
 * QTableView reads for cells, headings and alignment. The export buttons keep one callback per
 * format and run it on a click. Their two-page stack shows either the buttons or a spinner, and
 * the page on display is itself the record of whether an export is running.
 */
#include "reports/presentation/widgets/report_preview.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

// Takes over both lists and has no way to change them later, so the model never needs to signal a
// reset or a data change.
ReportRowsModel::ReportRowsModel(QList<ReportTableColumn> columns, QList<QStringList> rows, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_rows(std::move(rows))
{
}

int ReportRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a flat table have no children; Qt's table models
    // must answer 0 there.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReportRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    // value() gives an empty string when a row has fewer texts than there are columns, where
    // indexing would run past the end.
    if (role == Qt::DisplayRole)
        return m_rows[index.row()].value(index.column());
    // fromValue stores the flags as Qt::Alignment, the type the view's delegate expects for this
    // role.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter
                                   | (m_columns[index.column()].numeric ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

// Takes the columns as an argument and not from a model, so another table model can give its
// headings the same look. Vertical headers and sections out of range get an invalid QVariant,
// which leaves the view to its defaults.
QVariant reportColumnHeading(const QList<ReportTableColumn>& columns, int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return columns[section].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (columns[section].numeric ? Qt::AlignRight : Qt::AlignLeft));
    if (role == Qt::FontRole) {
        QFont font = Theme::current().font(TextRole::labelMedium);
        font.setWeight(QFont::Bold);
        return font;
    }
    return {};
}

QVariant ReportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return reportColumnHeading(m_columns, section, orientation, role);
}

Qt::ItemFlags ReportRowsModel::flags(const QModelIndex& index) const
{
    // Enabled without the selectable or editable flag: cells are drawn as normal text, not greyed
    // out, yet can't be picked or changed.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

ReportPreviewTable::ReportPreviewTable(QList<ReportTableColumn> columns, QList<QStringList> rows, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("reportPreviewTable"));
    // The view is the model's parent, so both go away together when this widget is destroyed.
    m_model = new ReportRowsModel(std::move(columns), std::move(rows), m_view);
    m_view->setModel(m_model);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setSortingEnabled(false);
    m_view->setShowGrid(false);
    m_view->setAlternatingRowColors(true);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(32);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    // Column widths from the headings and the first rows: measuring every row of a large report
    // would stall the window.
    m_view->horizontalHeader()->setResizeContentsPrecision(200);
    // Needs the model and the precision set beforehand, as it measures the model's contents once,
    // here; later width changes come from the user or the stretched last section.
    m_view->resizeColumnsToContents();
    // Adds 16 pixels of room and keeps a floor of 64: a measured 40 gives 56 and is raised to 64,
    // while 100 becomes 116.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->setColumnWidth(c, std::max(m_view->columnWidth(c) + 16, 64));
    layout->addWidget(m_view);
}

ReportExportButtons::ReportExportButtons(QWidget* parent)
    : ReportExportButtons({ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}, ExportButtonsLook::labelled, parent)
{
}

ReportExportButtons::ReportExportButtons(const QList<ReportFormat>& formats, ExportButtonsLook look, QWidget* parent)
    : QWidget(parent)
{
    // Page 0 is the button row and page 1 the spinner, in the order they are added below;
    // setExporting and isExporting rely on these indexes.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(look == ExportButtonsLook::icons ? 0 : 8);
    const QColor iconColor = look == ExportButtonsLook::icons ? Theme::current().scheme().onSurfaceVariant
                                                               : Theme::current().scheme().primary;
    // Builds one button. The index is its slot in m_actions and has to match the order used in
    // setActions: 0 for PDF, 1 for CSV, 2 for xlsx.
    auto make = [&](ReportFormat format, const QString& text, const char* name, Glyph glyph, int index) {
        auto* button = new QPushButton(glyphIcon(glyph, iconColor), QString(), row);
        button->setObjectName(QString::fromLatin1(name));
        if (look == ExportButtonsLook::icons) {
            button->setToolTip(QStringLiteral("Exportar ") + text);
            button->setAccessibleName(QStringLiteral("Exportar ") + text);
            button->setIconSize(QSize(22, 22));
            setButtonVariant(button, ButtonVariant::text);
        } else {
            button->setText(text);
            button->setIconSize(QSize(18, 18));
            setButtonVariant(button, ButtonVariant::outlined);
        }
        // Stays disabled until setActions supplies a callback for it.
        button->setEnabled(false);
        // A format that wasn't asked for still gets its button, merely hidden, so the three
        // pointers are valid for setActions and button() whatever the formats.
        button->setVisible(formats.contains(format));
        // Looks the action up at click time, so a later setActions takes effect without
        // reconnecting. A click that arrives while the spinner is showing is dropped, which
        // prevents a second export from starting.
        connect(button, &QPushButton::clicked, this, [this, index] {
            if (m_actions[index] && !isExporting())
                m_actions[index]();
        });
        rowLayout->addWidget(button);
        return button;
    };
    m_pdf = make(ReportFormat::pdf, QStringLiteral("PDF"), "exportPdf", Glyph::pictureAsPdf, 0);
    m_csv = make(ReportFormat::csv, QStringLiteral("CSV"), "exportCsv", Glyph::tableChart, 1);
    m_xlsx = make(ReportFormat::xlsx, QStringLiteral("xlsx"), "exportXlsx",
                  look == ExportButtonsLook::icons ? Glyph::gridView : Glyph::draft, 2);
    // The first page added becomes the current one, so the widget starts out showing its buttons.
    m_stack->addWidget(row);
    auto* spinnerBox = new QWidget(this);
    auto* spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new Spinner(20, 2, spinnerBox);
    spinner->setObjectName(QStringLiteral("exportSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerBox);
    // Maximum keeps the widget from growing wider than its size hint when the surrounding layout
    // has spare room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QPushButton* ReportExportButtons::button(ReportFormat format) const
{
    switch (format) {
    case ReportFormat::pdf:
        return m_pdf;
    case ReportFormat::csv:
        return m_csv;
    case ReportFormat::xlsx:
        // Leaves the switch for the shared return below, so the function also has a result for a
        // value outside the enumerators.
        break;
    }
    return m_xlsx;
}

// Replaces all three callbacks at once. An empty function converts to false, so passing a PDF
// action and two empty ones enables PDF and disables the others, even if they were enabled before.
void ReportExportButtons::setActions(Action pdf, Action csv, Action xlsx)
{
    m_actions[0] = std::move(pdf);
    m_actions[1] = std::move(csv);
    m_actions[2] = std::move(xlsx);
    m_pdf->setEnabled(bool(m_actions[0]));
    m_csv->setEnabled(bool(m_actions[1]));
    m_xlsx->setEnabled(bool(m_actions[2]));
}

void ReportExportButtons::setExporting(bool exporting)
{
    // Switches only the visible page; the callbacks and the enabled states are kept, and the
    // buttons come back as they were.
    m_stack->setCurrentIndex(exporting ? 1 : 0);
}

bool ReportExportButtons::isExporting() const
{
    return m_stack->currentIndex() == 1;
}

QWidget* reportEmptyState(const QIcon& icon, const QString& title, const QString& message, QWidget* parent)
{
    EmptyStateOptions options;
    options.title = title;
    options.message = message;
    options.variant = EmptyStateVariant::empty;
    options.icon = icon;
    // Belongs to the parent if one is given; otherwise the caller has to place it in a layout or
    // delete it.
    auto* state = new EmptyState(std::move(options), parent);
    state->setObjectName(QStringLiteral("reportEmptyState"));
    return state;
}

QToolButton* reportBackButton(const QString& objectName, QWidget* parent)
{
    auto* back = new QToolButton(parent);
    back->setObjectName(objectName);
    back->setToolTip(QStringLiteral("Volver"));
    // The button has no text, so screen readers depend on this name.
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    back->setIconSize(QSize(20, 20));
    back->setAutoRaise(true);
    return back;
}

QWidget* reportErrorText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("reportErrorText"));
    label->setAlignment(Qt::AlignCenter);
    // Lets a long error message break over several lines where it would otherwise force the page
    // wider.
    label->setWordWrap(true);
    setTextTone(label, TextTone::error);
    return label;
}

} // namespace tallyra
