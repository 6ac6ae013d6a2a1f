/*
 * Builds the window that lists the clients a batch export failed for, grouped by cause. The
 * failures are read twice: first to collect the distinct causes, then once per cause to place its
 * clients under it. Nothing is kept between calls, and the caller has to show the dialog it gets
 * back.
 */
#include "reports/presentation/widgets/batch_errors_dialog.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

QDialog* batchErrorsDialog(QWidget* parent, const QList<std::pair<QString, QString>>& failures)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("batchErrorsDialog"));
    // Closing deletes the dialog together with its child widgets, so a caller must not use the
    // returned pointer after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Errores en la exportación"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(QStringLiteral("Errores en la exportación"), dialog);
    setTextRole(title, TextRole::titleLarge);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->addWidget(new QLabel(QStringLiteral("No se pudo generar el extracto para:"), content));
    const QColor error = Theme::current().scheme().error;
    // One cause (a full disk) is usually behind every failure: each is said once, above its clients.
    QStringList causes;
    // Causes keep the order in which they first appear. For (A, "disco"), (B, ""), (C, "disco")
    // the list is "disco", "": A and C share one heading and B follows.
    for (const auto& failure : failures)
        if (!causes.contains(failure.second))
            causes << failure.second;
    for (const QString& cause : std::as_const(causes)) {
        // An empty cause gets no heading, but its clients are still listed below.
        if (!cause.isEmpty()) {
            auto* because = new QLabel(cause, content);
            because->setObjectName(QStringLiteral("batchFailureCause"));
            because->setWordWrap(true);
            setTextRole(because, TextRole::bodySmall);
            rows->addWidget(because);
        }
        // Each failure matches exactly one collected cause, so it gets one row. Two failures with
        // the same name give two rows.
        for (const auto& [name, itsCause] : failures) {
            if (itsCause != cause)
                continue;
            auto* row = new QHBoxLayout;
            auto* icon = new GlyphLabel(Glyph::error, 16, error, content);
            row->addWidget(icon);
            auto* label = new QLabel(name, content);
            label->setObjectName(QStringLiteral("batchFailedName"));
            row->addWidget(label, 1);
            rows->addLayout(row);
        }
    }
    // Takes up the spare height, so a short list stays at the top of the scroll area.
    rows->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), dialog);
    close->setObjectName(QStringLiteral("batchErrorsClose"));
    setButtonVariant(close, ButtonVariant::text);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(420, 360);
    return dialog;
}

} // namespace tallyra
