/*
 * Builds the small element trees shared by the PDF documents: an identity block, a running header,
 * a page footer and a table cell. Each function is independent, reads only its arguments and
 * returns a new element that the caller places in a document. The text helper and the two greys
 * keep the styles of the first three consistent.
 */
#include "settings/pdf/pdf_blocks.h"

namespace tallyra {

namespace {

using pdf::ElementPtr;
using pdf::TextStyle;

const QColor contactGrey(0x61, 0x61, 0x61);
const QColor footerGrey(0x75, 0x75, 0x75);

// Shared shorthand for a text element without margins; pdfCell builds its own because it needs
// them.
ElementPtr text(const QString& content, TextStyle style, pdf::Text::Align align = pdf::Text::Align::start)
{
    return std::make_shared<pdf::Text>(content, style, align);
}

} // namespace

pdf::ElementPtr studioBlock(const StudioSettings& settings)
{
    std::vector<ElementPtr> lines;
    lines.push_back(text(settings.hasName() ? settings.name : QStringLiteral("Estudio Contable"),
                         TextStyle{16, true, Qt::black}));
    // The gap is added together with its line, so a missing CUIT leaves no empty space.
    if (settings.cuit) {
        lines.push_back(std::make_shared<pdf::Gap>(2));
        lines.push_back(text(QStringLiteral("CUIT: ") + settings.cuit->toString(), TextStyle{10, false, Qt::black}));
    }
    QStringList contact;
    // An address can be present but empty, so both cases are checked; phone and e-mail are value
    // objects and only their presence counts.
    if (settings.address && !settings.address->isEmpty())
        contact.append(*settings.address);
    if (settings.phone)
        contact.append(QStringLiteral("Tel: ") + settings.phone->toString());
    if (settings.email)
        contact.append(settings.email->address());
    // Joining puts the separator only between existing parts: with no phone, the address and the
    // e-mail are still separated by a single dot.
    if (!contact.isEmpty()) {
        lines.push_back(std::make_shared<pdf::Gap>(2));
        lines.push_back(text(contact.join(QStringLiteral(" · ")), TextStyle{9, false, contactGrey}));
    }
    return std::make_shared<pdf::Column>(std::move(lines));
}

pdf::ElementPtr runningHeaderText(const StudioSettings& settings)
{
    // Without a studio name the first cell stays as empty text, so the row keeps its two cells;
    // studioBlock prints a fixed title instead.
    auto row = std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
        {text(settings.hasName() ? settings.name : QString(), TextStyle{9, true, contactGrey})},
        {text(QStringLiteral("Listado de clientes"), TextStyle{9, false, contactGrey}, pdf::Text::Align::end)},
    });
    return std::make_shared<pdf::Padded>(std::move(row), QMarginsF(0, 0, 0, 10));
}

pdf::ElementPtr pdfFooter(const pdf::PageContext& context)
{
    auto row = std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
        {text(QStringLiteral("Página ") + QString::number(context.pageNumber) + QStringLiteral(" de ")
                  + QString::number(context.pageCount),
              TextStyle{9, false, footerGrey}, pdf::Text::Align::end)},
    });
    // The 10 units are above the text here and below it in the running header, so in both cases
    // the space faces the page content.
    return std::make_shared<pdf::Padded>(std::move(row), QMarginsF(0, 10, 0, 0));
}

pdf::ElementPtr pdfCell(const QString& content, PdfCellOptions options)
{
    return std::make_shared<pdf::Text>(content, TextStyle{9, options.bold, Qt::black},
                                       options.alignRight ? pdf::Text::Align::end : pdf::Text::Align::start,
                                       QMarginsF(6, 4, 6, 4));
}

} // namespace tallyra
