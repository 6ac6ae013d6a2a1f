/*
 * Checks the template data and the rules it must meet before use: names and versions, status and
 * category codes, buttons as JSON, copies with changes, ids, and the validators. A validator
 * returns an optional failure: no value means valid, otherwise a variant says which rule was
 * broken. The helpers turn that into a plain number, so the tables can compare kinds, while the
 * user's text is checked separately through validationFailureMessage(). Many cases sit right on a
 * limit or hold odd input, because the order of the checks and the fallbacks are part of what is
 * fixed here.
 */
#include "core/error.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/template_validators.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tallyra;

namespace {

// The index of the failure kind, or -1 for none: compares kinds without caring for their data.
int kindOf(const ValidationResult& result)
{
    // The number is the place of the failure type in the variant, so it means something only next
    // to the result of kind() and must not be written out as a literal.
    return result ? int(result->index()) : -1;
}

// Gives the number that kindOf() returns for one failure type. It builds the failure with default
// values, so it works only for types that can be made without arguments.
template <typename Failure>
int kind()
{
    return int(ValidationFailure(Failure{}).index());
}

// A rejected template at version 2, the starting point for the copy tests. Its metaName is not
// set, so the effective name has to be put together from name and version.
MessageTemplate sampleTemplate()
{
    MessageTemplate::Fields f;
    f.id = QStringLiteral("id-1");
    f.name = QStringLiteral("recordatorio_pago");
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}");
    // The reason is held twice, in the status and in a field of its own. A copy that changes the
    // status must also clear the field if the reason is to go.
    f.status = TemplateStatus::rejected(QStringLiteral("Contenido"));
    f.rejectionReason = QStringLiteral("Contenido");
    f.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    f.updatedAt = f.createdAt;
    f.version = 2;
    return MessageTemplate(std::move(f));
}

TEST(TemplateModelTest, ProviderNamesSplitIntoBaseNameAndVersion)
{
    // Only the last "_v" followed by digits is split off: "a_v2_v5" gives "a_v2" and 5. If the
    // suffix is no usable version, because it is 0, has no digits or is too large for a qint64,
    // the whole name stays as the base and the version is 1.
    const struct {
        QString name;
        QString base;
        qint64 version;
    } cases[] = {
        {QStringLiteral("recordatorio_pago_v3"), QStringLiteral("recordatorio_pago"), 3},
        {QStringLiteral("a_v2_v5"), QStringLiteral("a_v2"), 5},
        {QStringLiteral("hola_v0"), QStringLiteral("hola_v0"), 1},
        {QStringLiteral("saludo"), QStringLiteral("saludo"), 1},
        {QStringLiteral("x_v"), QStringLiteral("x_v"), 1},
        {QStringLiteral("x_v12345678901234567890"), QStringLiteral("x_v12345678901234567890"), 1},
        // A trailing line break is not the end of the name.
        {QStringLiteral("saludo_v2\n"), QStringLiteral("saludo_v2\n"), 1},
    };
    for (const auto& c : cases) {
        const auto [base, version] = parseMetaTemplateName(c.name);
        EXPECT_EQ(base, c.base) << c.name.toStdString();
        EXPECT_EQ(version, c.version) << c.name.toStdString();
    }
}

TEST(TemplateModelTest, StatusCodesReadBackAndUnknownOnesFail)
{
    // Turns each status into its code and back, so a status whose code cannot be read again is
    // noticed here.
    for (const TemplateStatus& status :
         {TemplateStatus::draft(), TemplateStatus::pending(), TemplateStatus::approved(), TemplateStatus::rejected(),
          TemplateStatus::paused(), TemplateStatus::disabled()})
        EXPECT_EQ(templateStatusFromCode(status.code(), std::nullopt), status);

    // A rejected status without a stored reason is valid and reads back with an empty one.
    const TemplateStatus rejected = templateStatusFromCode(QStringLiteral("rejected"), std::nullopt);
    EXPECT_TRUE(rejected.isRejected());
    EXPECT_EQ(rejected.reason(), QString());
    EXPECT_EQ(templateStatusFromCode(QStringLiteral("rejected"), QStringLiteral("Spam")).reason(),
              QStringLiteral("Spam"));
    // Reasons do not count for equality.
    EXPECT_EQ(TemplateStatus::rejected(QStringLiteral("a")), TemplateStatus::rejected(QStringLiteral("b")));
    EXPECT_FALSE(TemplateStatus::approved() == TemplateStatus::pending());

    // Status codes are exact about case, and an unknown one throws instead of falling back to some
    // status. Categories, by contrast, fall back to utility.
    try {
        templateStatusFromCode(QStringLiteral("APPROVED"), std::nullopt);
        // Reached only if nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "upper-case code accepted";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown template status code: APPROVED"));
    }
}

TEST(TemplateModelTest, LabelsAndCategoryCodes)
{
    const QStringList labels{QStringLiteral("Borrador"),  QStringLiteral("Pendiente"), QStringLiteral("Aprobado"),
                             QStringLiteral("Rechazado"), QStringLiteral("Pausado"),   QStringLiteral("Deshabilitado")};
    // Must stand in the same order as the labels above, because the loop pairs them by index.
    const QList<TemplateStatus> statuses{TemplateStatus::draft(),    TemplateStatus::pending(),
                                         TemplateStatus::approved(), TemplateStatus::rejected(),
                                         TemplateStatus::paused(),   TemplateStatus::disabled()};
    for (qsizetype i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i].label(), labels[i]);

    EXPECT_EQ(templateCategoryMetaCode(TemplateCategory::marketing), QStringLiteral("MARKETING"));
    EXPECT_EQ(templateCategoryName(TemplateCategory::utility), QStringLiteral("utility"));
    // The stored form is read exactly: "MARKETING" counts, while "marketing" and an empty string
    // become utility.
    EXPECT_EQ(templateCategoryFromStored(QStringLiteral("MARKETING")), TemplateCategory::marketing);
    EXPECT_EQ(templateCategoryFromStored(QStringLiteral("marketing")), TemplateCategory::utility);
    EXPECT_EQ(templateCategoryFromStored(QString()), TemplateCategory::utility);
    // Unlike the stored form, the provider's form is also accepted in lower case. A category
    // unknown here, such as AUTHENTICATION, becomes utility.
    EXPECT_EQ(templateCategoryFromProvider(QStringLiteral("marketing")), TemplateCategory::marketing);
    EXPECT_EQ(templateCategoryFromProvider(QStringLiteral("AUTHENTICATION")), TemplateCategory::utility);
}

TEST(TemplateModelTest, ButtonsJsonRoundTripAndDefaults)
{
    // Each button carries a different optional value, so the three JSON keys for them are each
    // written once and left out twice.
    const QList<TemplateButton> buttons{
        TemplateButton(QStringLiteral("URL"), QStringLiteral("Ver"), QStringLiteral("https://e.com/{{1}}")),
        TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("Baja"), std::nullopt, std::nullopt,
                       QStringLiteral("STOP")),
        TemplateButton(QStringLiteral("PHONE_NUMBER"), QStringLiteral("Llamar"), std::nullopt,
                       QStringLiteral("+5491100000000")),
    };
    const QString json = MetaTemplateMapper::buttonsToJson(buttons);
    // Compares the whole text, so the order of the keys counts as well. Values that are not set
    // give no key at all, not a null.
    EXPECT_EQ(json,
              QStringLiteral(R"([{"type":"URL","text":"Ver","url":"https://e.com/{{1}}"},)"
                             R"({"type":"QUICK_REPLY","text":"Baja","payload":"STOP"},)"
                             R"({"type":"PHONE_NUMBER","text":"Llamar","phone_number":"+5491100000000"}])"));
    const QList<TemplateButton> back = MetaTemplateMapper::buttonsFromJson(json);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].url(), buttons[0].url());
    EXPECT_EQ(back[1].payload(), QStringLiteral("STOP"));
    EXPECT_EQ(back[2].phoneNumber(), QStringLiteral("+5491100000000"));
    EXPECT_EQ(MetaTemplateMapper::buttonsToJson({}), QStringLiteral("[]"));

    // Text that holds no button gives an empty list and not an error: no value, an empty string,
    // an empty array, broken JSON, an object instead of an array, and an array of numbers.
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("[]")),
          std::optional<QString>(QStringLiteral("no es json")), std::optional<QString>(QStringLiteral("{\"a\":1}")),
          std::optional<QString>(QStringLiteral("[1,2]"))})
        EXPECT_TRUE(MetaTemplateMapper::buttonsFromJson(text).isEmpty())
            << text.value_or(QStringLiteral("<none>")).toStdString();

    // Entries that are not objects are skipped one by one and do not discard the rest. The object
    // without a type becomes a QUICK_REPLY, and its missing values stay unset.
    const QList<TemplateButton> onlyText =
        MetaTemplateMapper::buttonsFromJson(QStringLiteral(R"([3, {"text":"Sí"}, "x"])"));
    ASSERT_EQ(onlyText.size(), 1);
    EXPECT_EQ(onlyText[0].type(), QStringLiteral("QUICK_REPLY"));
    EXPECT_EQ(onlyText[0].text(), QStringLiteral("Sí"));
    EXPECT_FALSE(onlyText[0].url() || onlyText[0].phoneNumber() || onlyText[0].payload());
}

TEST(TemplateModelTest, CopiesChangeOnlyWhatTheyAreGiven)
{
    const MessageTemplate original = sampleTemplate();
    EXPECT_EQ(original.effectiveMetaName(), QStringLiteral("recordatorio_pago_v2"));

    // A field that is not named stays unset, and unset means "keep the old value". Removing a
    // reason therefore needs its own flag, as leaving the field out would keep it.
    const MessageTemplate approved = original.copyWith({.metaId = QStringLiteral("987"),
                                                        .status = TemplateStatus::approved(),
                                                        .clearRejectionReason = true,
                                                        .version = 3});
    EXPECT_EQ(approved.metaId(), QStringLiteral("987"));
    EXPECT_EQ(approved.status(), TemplateStatus::approved());
    EXPECT_FALSE(approved.rejectionReason());
    // The name follows the new version, because no metaName was ever set: "recordatorio_pago" with
    // 3 gives "recordatorio_pago_v3".
    EXPECT_EQ(approved.effectiveMetaName(), QStringLiteral("recordatorio_pago_v3"));
    EXPECT_EQ(approved.bodyText(), original.bodyText());
    EXPECT_EQ(approved.createdAt(), original.createdAt());
    // Clearing wins over a reason given in the same call.
    EXPECT_FALSE(
        original.copyWith({.rejectionReason = QStringLiteral("x"), .clearRejectionReason = true}).rejectionReason());
    // A metaName that is set is used as it stands, and neither the name nor version 2 is added to
    // it.
    EXPECT_EQ(original.copyWith({.metaName = QStringLiteral("otro_v9")}).effectiveMetaName(),
              QStringLiteral("otro_v9"));

    // All five values are set, so any value that a copy drops by mistake would show.
    const TemplateButton button(QStringLiteral("URL"), QStringLiteral("Ver"), QStringLiteral("https://a"),
                                QStringLiteral("+54"), QStringLiteral("P"));
    const TemplateButton changed = button.copyWith({.text = QStringLiteral("Abrir"), .clearPhoneNumber = true});
    EXPECT_EQ(changed.text(), QStringLiteral("Abrir"));
    EXPECT_EQ(changed.url(), QStringLiteral("https://a"));
    EXPECT_FALSE(changed.phoneNumber());
    EXPECT_EQ(changed.type(), QStringLiteral("URL"));
    EXPECT_EQ(changed.payload(), QStringLiteral("P"));
    // Clearing wins here too, over a URL given in the same call.
    EXPECT_FALSE(button.copyWith({.url = QStringLiteral("https://b"), .clearUrl = true}).url());
}

TEST(TemplateModelTest, GeneratedIdsAreVersionFourUuids)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = generateTemplateId();
        // A fatal check, because the lines below read fixed positions in the string.
        ASSERT_EQ(id.size(), 36) << id.toStdString();
        // The groups have 8, 4, 4, 4 and 12 digits with dashes between them, so the third group
        // starts at 8 + 1 + 4 + 1 = 14. Its first digit is the version.
        EXPECT_EQ(id[14], QLatin1Char('4'));
        // The fourth group starts at 14 + 4 + 1 = 19. The top bits of its first digit mark the
        // variant, which leaves 8, 9, a or b.
        EXPECT_TRUE(QStringLiteral("89ab").contains(id[19])) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        for (int dash : {8, 13, 18, 23})
            EXPECT_EQ(id[dash], QLatin1Char('-'));
        seen.insert(id);
    }
    // A set keeps equal values once, so a repeated id would make it smaller than 200.
    EXPECT_EQ(seen.size(), 200);
}

TEST(TemplateModelTest, CanonicalTemplatesHaveTheirFixedNames)
{
    // Both the names and their order are compared, so adding or moving a canonical template means
    // changing this list.
    QStringList names;
    for (CanonicalTemplate canonical : canonicalTemplates())
        names.append(canonicalTemplateName(canonical));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("extracto_cuenta"), QStringLiteral("recordatorio_pago"),
                           QStringLiteral("recordatorio_vencimiento"), QStringLiteral("resumen_mensual_estudio"),
                           QStringLiteral("saludo_opt_out"), QStringLiteral("bienvenida_optin")}));
}

TEST(TemplateValidatorsTest, Names)
{
    const QString empty = QStringLiteral("El nombre no puede estar vacío");
    const QString tooLong = QStringLiteral("El nombre no puede superar 512 caracteres");
    const QString pattern = QStringLiteral("El nombre solo puede contener letras minúsculas, números y guiones "
                                           "bajos, y debe comenzar con una letra minúscula");
    // Covers both sides of the 512 limit, then the pattern: a lowercase ASCII letter first, after
    // it letters, digits and underscores. "saludo" with a line break must fail, though a regular
    // expression ending in "$" can match just before a final line break.
    const struct {
        QString name;
        QString message; // empty: valid
    } cases[] = {
        {QString(), empty},
        {QString(512, QLatin1Char('a')), QString()},
        {QString(513, QLatin1Char('a')), tooLong},
        {QString(513, QLatin1Char('A')), tooLong}, // length is checked before the pattern
        {QStringLiteral("1abc"), pattern},
        {QStringLiteral("Abc"), pattern},
        {QStringLiteral("a-b"), pattern},
        {QStringLiteral("a b"), pattern},
        {QStringLiteral("_a"), pattern},
        {QStringLiteral("añ"), pattern},
        {QStringLiteral("saludo\n"), pattern},
        {QStringLiteral("a"), QString()},
        {QStringLiteral("recordatorio_pago_2"), QString()},
    };
    for (const auto& c : cases) {
        const ValidationResult result = TemplateNameValidator::validate(c.name);
        // A valid name must give no failure at all, and there is then no message to compare.
        if (c.message.isEmpty()) {
            EXPECT_FALSE(result) << c.name.left(20).toStdString();
            continue;
        }
        // Stops before the result is dereferenced below. The output shows 20 characters at most,
        // as some of the names have more than 500.
        ASSERT_TRUE(result) << c.name.left(20).toStdString();
        EXPECT_EQ(validationFailureMessage(*result), c.message) << c.name.left(20).toStdString();
    }
}

TEST(TemplateValidatorsTest, BodiesAndVariableSequences)
{
    // 2000 blanks are also over the limit, so this shows two things: blanks alone count as empty,
    // and that is checked before the length.
    EXPECT_EQ(kindOf(TemplateBodyValidator::validate(QString(2000, QLatin1Char(' ')))), kind<EmptyBodyFailure>());
    EXPECT_EQ(kindOf(TemplateBodyValidator::validate(QString(1024, QLatin1Char('x')))), -1);
    const ValidationResult tooLong = TemplateBodyValidator::validate(QString(1025, QLatin1Char('x')));
    ASSERT_TRUE(tooLong);
    // The failure carries the limit, and the message takes its number from the same rule. std::get
    // would throw if the failure were of another kind.
    EXPECT_EQ(std::get<BodyTooLongFailure>(*tooLong).limit, 1024);
    EXPECT_EQ(validationFailureMessage(*tooLong), QStringLiteral("El cuerpo no puede superar 1024 caracteres"));
    // A length in UTF-16 code units: one emoji counts twice.
    EXPECT_EQ(kindOf(TemplateBodyValidator::validate(QString(1022, QLatin1Char('x')) + QStringLiteral("😀"))), -1);
    // 1023 letters and two units for the emoji make 1025, one too many, whereas 1022 and two above
    // make exactly 1024.
    EXPECT_EQ(kindOf(TemplateBodyValidator::validate(QString(1023, QLatin1Char('x')) + QStringLiteral("😀"))),
              kind<BodyTooLongFailure>());

    // The distinct numbers must run from 1 without a gap, in any order and with repeats. The
    // lowest is looked at first: {{0}} {{1}} fails for its start, although 1 is there. A number
    // too large to read is not ignored: next to {{1}} it is a gap, and alone it is a missing
    // start.
    const struct {
        QString text;
        int kind;
    } sequences[] = {
        {QStringLiteral("Sin variables"), -1},
        {QStringLiteral("{{1}} y {{1}} y {{2}}"), -1},
        {QStringLiteral("{{2}} {{3}}"), kind<VariablesMissingStartFailure>()},
        {QStringLiteral("{{1}} {{3}}"), kind<VariableSequenceGapFailure>()},
        {QStringLiteral("{{01}}"), -1},
        {QStringLiteral("{{2}} {{1}}"), -1},
        {QStringLiteral("{{ 1 }} {{x}}"), -1},
        {QStringLiteral("{{0}} {{1}}"), kind<VariablesMissingStartFailure>()},
        {QStringLiteral("{{1}} {{99999999999999999999}}"), kind<VariableSequenceGapFailure>()},
        {QStringLiteral("{{99999999999999999999}}"), kind<VariablesMissingStartFailure>()},
    };
    for (const auto& c : sequences)
        EXPECT_EQ(kindOf(VariableSequenceValidator::validate(c.text)), c.kind) << c.text.toStdString();
    EXPECT_EQ(validationFailureMessage(VariableSequenceGapFailure{}),
              QStringLiteral("Las variables deben ser consecutivas comenzando en {{1}}"));
    // Two failures share one text, so the message cannot tell them apart and the cases above
    // compare kinds instead.
    EXPECT_EQ(validationFailureMessage(VariablesMissingStartFailure{}),
              validationFailureMessage(VariableSequenceGapFailure{}));
}

TEST(TemplateValidatorsTest, HeadersFootersAndButtons)
{
    // The token counts with its own five characters: 55 + 5 = 60, exactly the limit, and not the
    // length of the value put in later.
    const QString sixtyWithVariable = QString(55, QLatin1Char('h')) + QStringLiteral("{{1}}");
    ASSERT_EQ(sixtyWithVariable.size(), 60);
    EXPECT_EQ(kindOf(TemplateHeaderValidator::validate(sixtyWithVariable)), -1);
    EXPECT_EQ(kindOf(TemplateHeaderValidator::validate(QString(61, QLatin1Char('h')))),
              kind<HeaderTextTooLongFailure>());
    // The header counts occurrences, not distinct numbers: {{1}} used twice is already one too
    // many, though the same repeat is fine in a body.
    EXPECT_EQ(kindOf(TemplateHeaderValidator::validate(QStringLiteral("{{1}} y {{1}}"))),
              kind<HeaderTooManyVariablesFailure>());
    EXPECT_EQ(validationFailureMessage(HeaderTooManyVariablesFailure{}),
              QStringLiteral("El encabezado excede el límite o tiene más de una variable"));
    EXPECT_EQ(validationFailureMessage(HeaderTextTooLongFailure{}),
              validationFailureMessage(HeaderTooManyVariablesFailure{}));

    EXPECT_EQ(kindOf(TemplateFooterValidator::validate(QString(60, QLatin1Char('f')))), -1);
    const ValidationResult footer = TemplateFooterValidator::validate(QString(61, QLatin1Char('f')));
    ASSERT_TRUE(footer);
    EXPECT_EQ(validationFailureMessage(*footer), QStringLiteral("El pie no puede superar 60 caracteres"));

    QList<TemplateButton> buttons;
    // Three buttons are the most that pass, and the fourth, added below, makes the same list fail.
    for (int i = 0; i < 3; ++i)
        buttons.append(TemplateButton(QStringLiteral("QUICK_REPLY"), QString::number(i)));
    EXPECT_EQ(kindOf(TemplateButtonsValidator::validate(buttons)), -1);
    buttons.append(TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("4")));
    const ValidationResult tooMany = TemplateButtonsValidator::validate(buttons);
    EXPECT_EQ(kindOf(tooMany), kind<TooManyButtonsFailure>());
    // This failure has an empty message, so a caller must look at the result and not at the text
    // to know that the check failed.
    EXPECT_EQ(validationFailureMessage(*tooMany), QString());
}

TEST(TemplateValidatorsTest, PromotionalWordsOnlyStopUtilityTemplates)
{
    // The search ignores case and covers the header as well as the body: "Descuento" in the header
    // is enough to fail a plain body. No header at all is allowed.
    const struct {
        QString body;
        std::optional<QString> header;
        bool utilityFails;
    } cases[] = {
        {QStringLiteral("Aprovechá esta PROMOCIÓN"), std::nullopt, true},
        {QStringLiteral("Plan ilimitado"), std::nullopt, true},
        {QStringLiteral("Es GRATIS"), std::nullopt, true},
        {QStringLiteral("Su saldo es {{1}}"), QStringLiteral("Descuento"), true},
        {QStringLiteral("Su saldo es {{1}}"), QStringLiteral("Aviso"), false},
        {QStringLiteral("Su saldo es {{1}}"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindOf(ProhibitedWordsValidator::validate(c.body, TemplateCategory::utility, c.header)),
                  c.utilityFails ? kind<ProhibitedWordFailure>() : -1)
            << c.body.toStdString();
        // The same texts must pass as marketing, so it is the category that decides and not the
        // words alone.
        EXPECT_EQ(kindOf(ProhibitedWordsValidator::validate(c.body, TemplateCategory::marketing, c.header)), -1);
    }
    EXPECT_EQ(validationFailureMessage(ProhibitedWordFailure{}),
              QStringLiteral("Las plantillas de tipo UTILITY no pueden contener palabras promocionales"));
}

} // namespace
