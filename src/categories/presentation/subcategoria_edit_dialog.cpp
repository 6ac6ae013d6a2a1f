/*
 * Turns typed text into a Subcategoria in two stages. The form's own checks run first and can show
 * several refusals at once; only when they pass is the entity built, and its constructor may still
 * refuse by throwing. Either kind of refusal leaves the dialog open with the message in view, and
 * accept() is reached only once m_answer holds a value. m_editing supplies the starting texts and
 * later the id and creation time that an edit must keep.
 */
#include "categories/presentation/subcategoria_edit_dialog.h"

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/number_text.h"
#include "shared/logging/logger.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("tallyra.categories.subcategoria_edit_dialog"));
}

} // namespace

// The title is chosen from `editing` before the parameter is moved into m_editing, which holds
// because a base class is initialised ahead of the members.
SubcategoriaEditDialog::SubcategoriaEditDialog(qint64 categoriaId, std::optional<Subcategoria> editing,
                                               std::shared_ptr<const Clock> clock, QWidget* parent)
    : CategoryFormDialog(editing ? QStringLiteral("Editar subcategoría") : QStringLiteral("Nueva subcategoría"),
                         std::move(clock), parent),
      m_categoriaId(categoriaId), m_editing(std::move(editing))
{
    setObjectName(QStringLiteral("subcategoriaEditDialog"));
    // Points into m_editing because the parameter has been moved from by now; null means a new
    // subcategoría, which starts with orden 0 and active.
    const Subcategoria* e = m_editing ? &*m_editing : nullptr;
    const LeadingFields leading = e ? addLeadingFields(e->nombre(), e->descripcion(), e->codigoAfip())
                                    : addLeadingFields(QString(), std::nullopt, std::nullopt);
    m_nombre = leading.nombre;
    m_descripcion = leading.descripcion;
    m_codigoAfip = leading.codigoAfip;
    m_alicuota = addNumberField(QStringLiteral("alicuota"), QStringLiteral("Alícuota IVA (%)"),
                                e ? decimalFieldText(e->alicuotaIva()) : QString(),
                                QStringLiteral("Override; vacío = hereda de categoría padre"));
    m_tope = addNumberField(QStringLiteral("tope"), QStringLiteral("Tope facturación"),
                            e ? decimalFieldText(e->topeFacturacion()) : QString(),
                            QStringLiteral("Solo donde aplica (ej. monotributo A-K)"));
    m_orden = addNumberField(QStringLiteral("orden"), QStringLiteral("Orden"), QString::number(e ? e->orden() : 0));
    m_activa = addActivaSwitch(e ? e->activa() : true);
}

// The checks do not stop at the first failure, so an empty name and a bad rate are both marked in
// one pass.
bool SubcategoriaEditDialog::validateForm()
{
    bool valid = requireNombre(m_nombre);
    // A rate or cap that does not read as a number is refused rather than dropped, so that a
    // "21,5" never silently turns into "inherits the parent's rate" or "no cap".
    for (const auto& [key, field] : {std::pair{QStringLiteral("alicuota"), m_alicuota},
                                     std::pair{QStringLiteral("tope"), m_tope}}) {
        const QString text = field->text().trimmed();
        if (!text.isEmpty() && !readDecimalText(text)) {
            showFieldError(key, QStringLiteral("Número inválido"));
            valid = false;
        }
    }
    return valid;
}

void SubcategoriaEditDialog::save()
{
    clearErrors();
    if (!validateForm())
        return;
    const QDateTime now = nowUtc();
    SubcategoriaFields fields;
    // A new subcategoría carries id 0 and the same instant in both timestamps; an edit keeps its
    // id and createdAt and moves only updatedAt.
    fields.id = m_editing ? m_editing->id() : 0;
    fields.categoriaId = m_categoriaId;
    fields.nombre = m_nombre->text().trimmed();
    fields.codigoAfip = trimmedOrNone(m_codigoAfip->text());
    fields.alicuotaIva = readDecimalText(m_alicuota->text());
    fields.topeFacturacion = readDecimalText(m_tope->text());
    fields.descripcion = trimmedOrNone(m_descripcion->toPlainText());
    fields.activa = m_activa->isChecked();
    fields.orden = readWholeNumberText(m_orden->text()).value_or(0);
    fields.createdAt = m_editing ? m_editing->createdAt() : now;
    fields.updatedAt = now;
    try {
        // If the constructor throws, emplace leaves the optional empty, so answer() stays none
        // after a refusal.
        m_answer.emplace(std::move(fields));
    } catch (const SubcategoriaValidationException& refusal) {
        logger().fine(QStringLiteral("Subcategoría refused by its rules"), std::current_exception());
        // The rules speak of the entity's names while the form uses shorter keys: a message that
        // starts with "alicuotaIva" lands under the field keyed "alicuota".
        showRuleRefusal(refusal, {{QStringLiteral("nombre"), QStringLiteral("nombre")},
                                  {QStringLiteral("alicuotaIva"), QStringLiteral("alicuota")},
                                  {QStringLiteral("topeFacturacion"), QStringLiteral("tope")},
                                  {QStringLiteral("orden"), QStringLiteral("orden")}});
        return;
    }
    accept();
}

} // namespace tallyra
