/*
 * Shows a chip for each variable number found in a message body, followed by a button whose menu
 * inserts another variable. The widget never edits the body itself: it passes a new token or a
 * rewritten body to its callbacks, and the owner brings the result back through setContent, which
 * rebuilds the chips. Tokens and deletions are worked out from the body last given to setContent,
 * so that copy must be kept current.
 */
#include "whatsapp/presentation/variables_manager.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/presentation/flow_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace tallyra {

namespace {

// The kind of value at `index` of semanticVariableOptions(): person, badge, today, event, money,
// month calendar, history.
Glyph semanticVariableGlyph(qsizetype index)
{
    // The order has to match semanticVariableOptions(), since the position is the one link between
    // an option and its glyph. Index 2 gives today; index 6, being past the six entries, gives
    // history, and so does a negative index.
    static constexpr Glyph glyphs[] = {Glyph::person, Glyph::badge, Glyph::today, Glyph::event, Glyph::payments,
                                       Glyph::calendarMonth};
    return index >= 0 && index < qsizetype(std::size(glyphs)) ? glyphs[index] : Glyph::history;
}

} // namespace

VariablesManager::VariablesManager(VariablesManagerCallbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_flow(new FlowLayout(8, 8, this)),
      m_insert(new QToolButton)
{
    setObjectName(QStringLiteral("variablesManager"));
    m_flow->setContentsMargins(0, 0, 0, 0);
    m_flow->setRowsLeftAligned(true);

    m_insert->setObjectName(QStringLiteral("insertVariableChip"));
    m_insert->setText(QStringLiteral("Insertar variable"));
    m_insert->setToolTip(QStringLiteral("Insertar variable"));
    m_insert->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_insert->setPopupMode(QToolButton::InstantPopup);
    m_insert->setCursor(Qt::PointingHandCursor);
    setChip(m_insert);
    // A tool button does not take ownership of the menu set on it, so the menu gets the button as
    // its parent and is destroyed with it.
    auto* menu = new QMenu(m_insert);
    menu->setObjectName(QStringLiteral("insertVariableMenu"));
    for (const SemanticVariableOption& option : semanticVariableOptions()) {
        QAction* action = menu->addAction(option.label);
        // The label is captured by value because the lambda runs long after the loop's reference
        // has ended.
        connect(action, &QAction::triggered, this, [this, label = option.label] { chooseOption(label); });
    }
    m_insert->setMenu(menu);
    m_flow->addWidget(m_insert);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
}

void VariablesManager::setContent(const QString& body, const VariableLabels& labels)
{
    m_body = body;
    m_labels = labels;
    // The chip whose close icon led here may still be in its click handler: it goes later.
    for (QWidget* chip : std::as_const(m_chips)) {
        // Deletion waits for the event loop, so the old chip is taken out of the layout and hidden
        // now; otherwise it would show beside its replacement.
        m_flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    // Taken out here and added again after the chips, so that the insert button stays last in the
    // flow.
    m_flow->removeWidget(m_insert);
    const QColor ink = Theme::current().scheme().onSurface;
    for (const qint64 number : parseVariableIndices(body)) {
        auto* chip = new QFrame(this);
        chip->setObjectName(QStringLiteral("variableChip"));
        setChip(chip);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(4);
        // For number 2 with the label "Monto" the chip reads "{{2}} · Monto"; without a label it
        // reads just "{{2}}".
        QString text = QStringLiteral("{{%1}}").arg(number);
        if (const auto label = labels.constFind(number); label != labels.constEnd())
            text += QStringLiteral(" · ") + *label;
        auto* textLabel = new QLabel(text, chip);
        textLabel->setObjectName(QStringLiteral("variableChipText"));
        // Keeps a label that contains markup characters from being rendered as rich text.
        textLabel->setTextFormat(Qt::PlainText);
        auto* close = new QToolButton(chip);
        close->setObjectName(QStringLiteral("variableChipDelete"));
        close->setAutoRaise(true);
        close->setIcon(glyphIcon(Glyph::close, ink));
        close->setIconSize(QSize(14, 14));
        close->setToolTip(QStringLiteral("Eliminar variable"));
        close->setAccessibleName(QStringLiteral("Eliminar variable {{%1}}").arg(number));
        close->setCursor(Qt::PointingHandCursor);
        // Each chip captures its own variable number, not its position, so gaps in the numbering
        // do no harm.
        connect(close, &QToolButton::clicked, this, [this, number] { deleteNumber(number); });
        row->addWidget(textLabel);
        row->addWidget(close);
        m_flow->addWidget(chip);
        // A child created under a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        m_chips.append(chip);
    }
    m_flow->addWidget(m_insert);
}

void VariablesManager::chooseOption(const QString& label)
{
    if (m_callbacks.insert)
        m_callbacks.insert(nextVariableToken(m_body), label);
}

// Reports the number first and hands over the new body second. That body is built from the text as
// it was before the first callback, even if that callback has already led to setContent.
void VariablesManager::deleteNumber(qint64 number)
{
    // Copies: the callbacks redraw this widget.
    const QString body = m_body;
    // A callback that is not set is skipped, so either one can be used without the other.
    const VariablesManagerCallbacks callbacks = m_callbacks;
    if (callbacks.deleted)
        callbacks.deleted(number);
    if (callbacks.replaceBody)
        callbacks.replaceBody(deleteVariable(body, number));
}

void VariablesManager::refreshIcons()
{
    const QColor ink = Theme::current().scheme().onSurface;
    m_insert->setIcon(glyphIcon(Glyph::add, ink));
    const QList<QAction*> actions = m_insert->menu()->actions();
    // Relies on the menu's actions standing in the order in which the constructor added the
    // options.
    for (qsizetype i = 0; i < actions.size(); ++i)
        actions.at(i)->setIcon(glyphIcon(semanticVariableGlyph(i), ink));
    for (QWidget* chip : std::as_const(m_chips)) {
        // Finds the close button by the object name given in setContent; if the two names differ,
        // the icon keeps the old theme's colour.
        if (auto* close = chip->findChild<QToolButton*>(QStringLiteral("variableChipDelete")))
            close->setIcon(glyphIcon(Glyph::close, ink));
    }
}

} // namespace tallyra
