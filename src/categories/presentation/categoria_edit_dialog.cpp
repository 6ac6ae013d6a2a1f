/*
 * Fills the form from an existing categoría, or with the defaults of a new one, and turns the
 * typed text back into a Categoria on saving. save() clears old errors, checks the text, gathers
 * CategoriaFields, constructs the Categoria and then accepts. A refusal can come from
 * validateForm(), which looks at the text, or from the Categoria constructor, which applies the
 * domain rules; either one leaves the dialog open.
 */
#include "categories/presentation/categoria_edit_dialog.h"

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
    return Logger::get(QStringLiteral("tallyra.categories.categoria_edit_dialog"));
}

} // namespace

// The base class is initialised first, so the title is chosen before `editing` is moved from. The
// body has to read m_editing instead of the parameter.
CategoriaEditDialog::CategoriaEditDialog(std::optional<Categoria> editing, std::shared_ptr<const Clock> clock,
                                         QWidget* parent)
    : CategoryFormDialog(editing ? QStringLiteral("Editar categoría") : QStringLiteral("Nueva categoría"),
                         std::move(clock), parent),
      m_editing(std::move(editing))
{
    setObjectName(QStringLiteral("categoriaEditDialog"));
    const Categoria* e = m_editing ? &*m_editing : nullptr;
    const LeadingFields leading = e ? addLeadingFields(e->nombre(), e->descripcion(), e->codigoAfip())
                                    : addLeadingFields(QString(), std::nullopt, std::nullopt);
    m_nombre = leading.nombre;
    m_descripcion = leading.descripcion;
    m_codigoAfip = leading.codigoAfip;
    m_alicuota = addNumberField(QStringLiteral("alicuota"), QStringLiteral("Alícuota IVA default (%)"),
                                e ? decimalFieldText(e->alicuotaIvaDefault()) : QString(),
                                QStringLiteral("Vacío = sin default"));
    m_orden = addNumberField(QStringLiteral("orden"), QStringLiteral("Orden"), QString::number(e ? e->orden() : 0));
    m_activa = addActivaSwitch(e ? e->activa() : true);
}

// Goes on after a missing nombre, so both fields can show their error in one attempt. An empty
// rate passes as "no default", and so does 0.
bool CategoriaEditDialog::validateForm()
{
    bool valid = requireNombre(m_nombre);
    const QString rate = m_alicuota->text().trimmed();
    if (!rate.isEmpty()) {
        const std::optional<double> value = readDecimalText(rate);
        if (!value) {
            showFieldError(QStringLiteral("alicuota"), QStringLiteral("Número inválido"));
            valid = false;
        } else if (*value < 0) {
            showFieldError(QStringLiteral("alicuota"), QStringLiteral("No puede ser negativo"));
            valid = false;
        }
    }
    return valid;
}

void CategoriaEditDialog::save()
{
    clearErrors();
    if (!validateForm())
        return;
    // One clock reading serves both times, so a new categoría starts with createdAt equal to
    // updatedAt.
    const QDateTime now = nowUtc();
    CategoriaFields fields;
    fields.id = m_editing ? m_editing->id() : 0;
    fields.nombre = m_nombre->text().trimmed();
    fields.descripcion = trimmedOrNone(m_descripcion->toPlainText());
    fields.codigoAfip = trimmedOrNone(m_codigoAfip->text());
    fields.alicuotaIvaDefault = readDecimalText(m_alicuota->text());
    fields.activa = m_activa->isChecked();
    fields.orden = readWholeNumberText(m_orden->text()).value_or(0);
    // The form does not offer esBase, so an edit carries it over, as it does id and createdAt.
    fields.esBase = m_editing ? m_editing->esBase() : false;
    fields.createdAt = m_editing ? m_editing->createdAt() : now;
    fields.updatedAt = now;
    try {
        // If the constructor throws, emplace leaves m_answer empty, so answer() gives none after a
        // refusal.
        m_answer.emplace(std::move(fields));
    } catch (const CategoriaValidationException& refusal) {
        logger().fine(QStringLiteral("Categoría refused by its rules"), std::current_exception());
        // Maps the rule's field names to the form's keys; they differ for the rate,
        // alicuotaIvaDefault against alicuota.
        showRuleRefusal(refusal, {{QStringLiteral("nombre"), QStringLiteral("nombre")},
                                  {QStringLiteral("alicuotaIvaDefault"), QStringLiteral("alicuota")},
                                  {QStringLiteral("orden"), QStringLiteral("orden")}});
        return;
    }
    accept();
}

} // namespace tallyra
