/*
 * Holds the wording of the built-in templates in one constant table and answers from it.
 * canonicalTemplateSpec finds an entry, canonicalMessageText fills its body, and
 * requireCanonicalValues checks values against its list of meanings. Filling does not check, so a
 * caller that needs every placeholder replaced has to run the check first.
 */
#include "whatsapp/domain/canonical_template_spec.h"

#include "whatsapp/domain/outgoing_template.h"

#include <algorithm>

namespace tallyra {

namespace {

// Sets the category and language that the whole table shares. The body is decoded as UTF-8 because
// the texts hold accented letters.
CanonicalTemplateSpec builtIn(CanonicalTemplate canonical, const char* body, QStringList meanings,
                           QList<TemplateButton> buttons = {})
{
    return CanonicalTemplateSpec{canonical,        QString::fromUtf8(body), TemplateCategory::utility,
                                 QStringLiteral("es_AR"), std::move(meanings), std::move(buttons)};
}

} // namespace

const QList<CanonicalTemplateSpec>& canonicalTemplateSpecs()
{
    // Built once, on first use, and constant from then on, so callers may keep references into it.
    // Each body numbers its placeholders from {{1}} without gaps and comes with as many meanings
    // as placeholders.
    static const QList<CanonicalTemplateSpec> specs{
        builtIn(CanonicalTemplate::extractoCuenta,
             "Hola {{1}}, te paso el extracto de tu cuenta del mes {{2}}. Tu saldo es {{3}}. Cualquier consulta "
             "avisame.",
             {QStringLiteral("nombre del cliente"), QString::fromUtf8("período (mes)"),
              QStringLiteral("saldo pendiente")}),
        builtIn(CanonicalTemplate::recordatorioPago,
             "Hola {{1}}, te recuerdo que tenés un saldo pendiente de {{2}} con {{3}} días de antigüedad. Cualquier "
             "consulta avisame.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("monto pendiente"),
              QString::fromUtf8("días vencido")}),
        builtIn(CanonicalTemplate::recordatorioVencimiento,
             "Hola {{1}}, te recuerdo que el {{2}} vence {{3}}. Cualquier consulta avisame.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("fecha de vencimiento"),
              QStringLiteral("nombre del servicio")}),
        builtIn(CanonicalTemplate::resumenMensualEstudio,
             "Hola {{1}}, te paso el resumen del mes {{2}}. Cobrado: {{3}}. Devengado: {{4}}. Saldos al cierre: "
             "{{5}}.",
             {QStringLiteral("nombre del destinatario"), QStringLiteral("mes"), QStringLiteral("total cobrado"),
              QStringLiteral("total devengado"), QStringLiteral("saldos al cierre")}),
        builtIn(CanonicalTemplate::saludoOptOut,
             "Hola {{1}}, soy de {{2}}. A partir de ahora te voy a enviar información sobre tu cuenta por este "
             "medio. Si no querés recibirla, respondé STOP y te doy de baja enseguida.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("nombre del estudio contable")}),
        builtIn(CanonicalTemplate::bienvenidaOptin,
             "Hola {{1}}, soy de {{2}}. A partir de ahora te voy a enviar información sobre tu cuenta por este "
             "medio. ¿Querés recibir estos mensajes?",
             {QStringLiteral("nombre del cliente"), QStringLiteral("nombre del estudio contable")},
             {TemplateButton(QStringLiteral("QUICK_REPLY"), QString::fromUtf8("Sí, acepto"), std::nullopt,
                             std::nullopt, QStringLiteral("OPTIN_YES")),
              TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("No, gracias"))}),
    };
    return specs;
}

const CanonicalTemplateSpec& canonicalTemplateSpec(CanonicalTemplate canonical)
{
    const QList<CanonicalTemplateSpec>& specs = canonicalTemplateSpecs();
    const auto found = std::find_if(specs.cbegin(), specs.cend(),
                                    [canonical](const CanonicalTemplateSpec& entry) { return entry.canonical == canonical; });
    // Q_ASSERT does nothing in release builds, so a new CanonicalTemplate value needs its entry in
    // the table before anything looks it up.
    Q_ASSERT(found != specs.cend());
    return *found;
}

QString canonicalMessageText(CanonicalTemplate canonical, const QStringList& values)
{
    QString text = canonicalTemplateSpec(canonical).body;
    // Placeholders count from 1 and `i` from 0, so values[0] goes into {{1}}. For
    // recordatorioPago, "Ana", "$500" and "12" give "Hola Ana, te recuerdo que tenés un saldo
    // pendiente de $500 con 12 días de antigüedad." A placeholder without a value stays in the
    // text, and a value without a placeholder changes nothing.
    for (qsizetype i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("{{%1}}").arg(i + 1), values[i]);
    return text;
}

void requireCanonicalValues(CanonicalTemplate canonical, const QStringList& values)
{
    // The number of meanings is the number of values required, so this list must keep one entry
    // per placeholder.
    const QStringList& meanings = canonicalTemplateSpec(canonical).variableMeanings;
    for (qsizetype i = 0; i < meanings.size(); ++i) {
        // The size test comes first so that a short list is not read past its end. With two values
        // for recordatorioPago, i = 2 stops here and the error names variable 3, "días vencido".
        // Surplus values are not looked at.
        if (i >= values.size() || isEmptyTemplateValue(values[i]))
            throw EmptyTemplateVariableError(i + 1, meanings[i]);
    }
}

} // namespace tallyra
