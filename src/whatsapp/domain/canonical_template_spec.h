#pragma once

#include "whatsapp/domain/message_template.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tallyra {

// One built-in template as it is first submitted for approval.
struct CanonicalTemplateSpec {
    CanonicalTemplate canonical;
    QString body;
    TemplateCategory category = TemplateCategory::utility;
    QString language;
    // What {{1}}, {{2}}, ... stand for, for people; nothing reads them.
    QStringList variableMeanings;
    QList<TemplateButton> buttons;

    QString templateName() const { return canonicalTemplateName(canonical); }
};

// The six built-in templates in their fixed order, all utility in "es_AR", none with a header or
// a footer.
const QList<CanonicalTemplateSpec>& canonicalTemplateSpecs();
const CanonicalTemplateSpec& canonicalTemplateSpec(CanonicalTemplate canonical);

// The built-in template's body with values[n - 1] in place of each {{n}}: the message as the
// client reads it.
QString canonicalMessageText(CanonicalTemplate canonical, const QStringList& values);

// Throws EmptyTemplateVariableError for the first of the template's variables whose value is
// missing or empty, named by what it stands for.
void requireCanonicalValues(CanonicalTemplate canonical, const QStringList& values);

} // namespace tallyra
