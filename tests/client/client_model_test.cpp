/*
 * Checks the client domain's value types on their own, with no database. It covers the codes and
 * labels of the enums, equality, hashing and copying of Client and ServiceAssignment, the range of
 * dates on which an assignment is active, and the exact texts of previews and exceptions. Most
 * cases start from a known value, change one field through a copy of its fields struct and compare
 * the result with the original. The texts are compared literally, so changing the wording in the
 * domain code means changing it here as well.
 */
#include "client/domain/assignment.h"
#include "client/domain/assignment_mode.h"
#include "client/domain/cascade_preview.h"
#include "client/domain/client.h"
#include "client/domain/client_tipo.h"
#include "client/domain/errors.h"
#include "client/domain/whatsapp_consent.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/date_functions.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

QDateTime day(const char* text)
{
    return parseDateOnly(QString::fromLatin1(text));
}

// Builds a new value on each call, so comparing two calls compares contents and not one shared
// object. Fields not named here, such as phone and notes, stay at their defaults.
Client sampleClient()
{
    return Client(ClientFields{
        .id = 7,
        .businessName = QStringLiteral("Estudio Pérez"),
        .cuit = Cuit::parse(QStringLiteral("20-12345678-6")),
        .categoriaId = 3,
        .subcategoriaId = 11,
        .tipo = ClientTipo::recurring,
        .parentId = 2,
        .whatsappConsentState = WhatsAppConsentState::optedIn,
        .whatsappConsentDate = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
        .whatsappConsentMethod = WhatsAppConsentMethod::manual,
        .ownerUserId = QStringLiteral("owner-1"),
    });
}

TEST(ClientKinds, CodesLabelsAndUnknownCodes)
{
    EXPECT_EQ(fromCode<ClientTipo>(u"one_time"), ClientTipo::oneTime);
    EXPECT_EQ(fromCode<ClientTipo>(u"recurring"), ClientTipo::recurring);
    // The enumerator's own name is not a code, and matching is case-sensitive, as ONE_TIME shows
    // below. Both give an empty optional instead of an exception.
    EXPECT_EQ(fromCode<ClientTipo>(u"oneTime"), std::nullopt);
    EXPECT_EQ(fromCode<AssignmentMode>(u"one_time"), AssignmentMode::oneTime);
    EXPECT_EQ(fromCode<AssignmentMode>(u"ONE_TIME"), std::nullopt);
    EXPECT_EQ(labelOf(ClientTipo::oneTime), QStringLiteral("Único"));
    EXPECT_EQ(labelOf(AssignmentMode::recurring), QStringLiteral("Recurrente"));
    // Three texts exist for one value: the code one_time, the label Único, and this form made of
    // type and enumerator.
    EXPECT_EQ(toString(ClientTipo::oneTime), QStringLiteral("ClientTipo.oneTime"));
    EXPECT_EQ(toString(AssignmentMode::oneTime), QStringLiteral("AssignmentMode.oneTime"));

    // The two parsers return different types; wrapping each call in a function without a result
    // lets one loop check both.
    struct Case {
        std::function<void()> parse;
        QString message;
    };
    const Case cases[] = {
        {[] { parseOrThrow<ClientTipo>(u"weekly"); }, QStringLiteral("unknown client tipo")},
        {[] { parseOrThrow<AssignmentMode>(u"weekly"); }, QStringLiteral("unknown assignment mode")},
    };
    for (const Case& c : cases) {
        try {
            c.parse();
            ADD_FAILURE() << "accepted an unknown code";
        } catch (const ArgumentValueError& error) {
            EXPECT_EQ(error.message(), c.message);
            // The exception carries the argument's name and the rejected text apart from the
            // message, so a caller need not take the message apart.
            EXPECT_EQ(error.argumentName(), QStringLiteral("code"));
            EXPECT_EQ(error.invalidValue(), QStringLiteral("weekly"));
        }
    }
}

TEST(ClientKinds, ConsentCodesNeverGiveNothing)
{
    // These parsers return a plain value, not an optional, so an unknown text can only be reported
    // by throwing.
    EXPECT_EQ(whatsAppConsentStateFromCode(u"opted_in"), WhatsAppConsentState::optedIn);
    EXPECT_EQ(whatsAppConsentMethodFromCode(u"first_message_reply"), WhatsAppConsentMethod::firstMessageReply);
    EXPECT_EQ(labelOf(WhatsAppConsentState::notAsked), QStringLiteral("Consentimiento no registrado"));
    EXPECT_EQ(labelOf(WhatsAppConsentState::revoked), QStringLiteral("Dado de baja"));
    try {
        whatsAppConsentStateFromCode(u"maybe");
        ADD_FAILURE();
    } catch (const ConsentValidationException& error) {
        // toString() puts the type name around the message; message(), checked for the method
        // below, gives the bare text.
        EXPECT_EQ(error.toString(), QStringLiteral("ConsentValidationException(estado inválido: maybe)"));
    }
    try {
        whatsAppConsentMethodFromCode(u"carrier pigeon");
        ADD_FAILURE();
    } catch (const ConsentValidationException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("método inválido: carrier pigeon"));
    }
}

TEST(ClientValue, EqualityCoversConsentDateAndOwner)
{
    const Client a = sampleClient();
    EXPECT_EQ(a, sampleClient());
    // Values that compare equal must hash alike, or a QHash or QSet would fail to find them.
    EXPECT_EQ(qHash(a), qHash(sampleClient()));

    ClientFields otherDate = a.fields();
    // One second is enough to make two clients differ, so the comparison uses the full time and
    // not just the day.
    otherDate.whatsappConsentDate = otherDate.whatsappConsentDate->addSecs(1);
    EXPECT_NE(a, Client(otherDate));

    ClientFields otherOwner = a.fields();
    // A missing owner counts as a difference; it does not match any owner.
    otherOwner.ownerUserId = std::nullopt;
    EXPECT_NE(a, Client(otherOwner));

    // The stored column texts are carried along, not compared.
    ClientFields withStoredText = a.fields();
    withStoredText.storedPhoneText = QStringLiteral("123");
    EXPECT_EQ(a, Client(withStoredText));
}

TEST(ClientValue, CopyWithNeverClearsButWithCategoriaDoes)
{
    const Client a = sampleClient();

    // An empty argument to copyWith means keep, so it has no way to clear a field. Here nothing
    // changes, and the subcategoría 11 stays too.
    const Client keep = a.copyWith(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(keep, a);

    const Client kindOnly = a.copyWith(std::nullopt, std::nullopt, ClientTipo::oneTime);
    ClientFields expected = a.fields();
    expected.tipo = ClientTipo::oneTime;
    EXPECT_EQ(kindOnly, Client(expected));

    // In withCategoria an empty subcategoría means none: the 11 of the sample is dropped, not
    // carried into categoría 4 where it might not belong.
    const Client moved = a.withCategoria(4, std::nullopt);
    EXPECT_EQ(moved.categoriaId(), 4);
    EXPECT_EQ(moved.subcategoriaId(), std::nullopt);
    EXPECT_EQ(moved.withCategoria(5, 12).subcategoriaId(), 12);
}

TEST(ClientValue, TextForm)
{
    // The text uses the stored codes for tipo, status and consent, not the Spanish labels, and
    // writes the CUIT with its dashes.
    EXPECT_EQ(sampleClient().toString(), QStringLiteral("Client(id=7, name=Estudio Pérez, cuit=20-12345678-6, "
                                                        "tipo=recurring, status=active, parentId=2, consent=opted_in)"));
    // Shows the defaults in text form: id 0, active, consent not_asked, and null for each optional
    // that is printed.
    const Client bare(ClientFields{.businessName = QStringLiteral("X"), .tipo = ClientTipo::oneTime});
    EXPECT_EQ(bare.toString(), QStringLiteral("Client(id=0, name=X, cuit=null, tipo=one_time, status=active, "
                                              "parentId=null, consent=not_asked)"));
}

TEST(ServiceAssignmentValue, IsActiveOnEdges)
{
    const ServiceAssignment closed(ServiceAssignmentFields{
        .startDate = day("2025-03-10"), .endDate = day("2025-04-01")});
    // Without an end date the assignment has no upper limit, so 2099-12-31 is still active below.
    const ServiceAssignment open(ServiceAssignmentFields{.startDate = day("2025-03-10")});

    struct Case {
        // Points at the two assignments above, which live in the same scope and so outlast the
        // table.
        const ServiceAssignment* assignment;
        const char* day;
        bool active;
    };
    const Case cases[] = {
        {&closed, "2025-03-09", false}, // day before the start
        {&closed, "2025-03-10", true},  // the start date itself
        {&closed, "2025-03-31", true},  // the day before the end
        {&closed, "2025-04-01", false}, // the end date is exclusive
        {&closed, "2026-01-01", false},
        {&open, "2025-03-09", false},
        {&open, "2025-03-10", true},
        {&open, "2099-12-31", true},
    };
    // Each failure prints its date, which is what tells the rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(c.assignment->isActiveOn(day(c.day)), c.active) << c.day;
}

TEST(ServiceAssignmentValue, EqualityOverEveryField)
{
    // The mode is left at its default, which must not be oneTime for the first inequality below to
    // hold.
    const ServiceAssignmentFields base{.id = 1, .clientId = 2, .serviceId = 3, .startDate = day("2025-01-01"),
                                       .overrideAmount = Money(500), .overrideReason = QStringLiteral("r")};
    EXPECT_EQ(ServiceAssignment(base), ServiceAssignment(base));
    EXPECT_EQ(qHash(ServiceAssignment(base)), qHash(ServiceAssignment(base)));
    ServiceAssignmentFields otherMode = base;
    otherMode.mode = AssignmentMode::oneTime;
    EXPECT_NE(ServiceAssignment(base), ServiceAssignment(otherMode));
    ServiceAssignmentFields noOverride = base;
    // Only the amount is removed and the reason stays, so the difference comes from the amount
    // alone.
    noOverride.overrideAmount = std::nullopt;
    EXPECT_NE(ServiceAssignment(base), ServiceAssignment(noOverride));
}

TEST(CascadePreviewValue, EmptyAndNot)
{
    const CascadePreview empty({}, QStringLiteral("cambio de tipo de cliente"));
    EXPECT_FALSE(empty.isNotEmpty());
    EXPECT_EQ(empty.toString(), QStringLiteral("CascadePreview(motivo=cambio de tipo de cliente, count=0)"));
    // A default assignment will do, because the preview's text gives only the number of
    // assignments and not their contents.
    const CascadePreview one({ServiceAssignment()}, QStringLiteral("cambio de categoría de cliente"));
    EXPECT_TRUE(one.isNotEmpty());
    EXPECT_EQ(one.toString(), QStringLiteral("CascadePreview(motivo=cambio de categoría de cliente, count=1)"));
}

TEST(ClientErrors, TextForms)
{
    // Each pair holds the produced text and the expected one. The CUIT is given as bare digits and
    // comes out with dashes, and a CUIT that is not known prints as null.
    const std::pair<QString, QString> cases[] = {
        {ClientNotFoundException(5).toString(), QStringLiteral("ClientNotFoundException(id=5)")},
        {AssignmentNotFoundException(9).toString(), QStringLiteral("AssignmentNotFoundException(id=9)")},
        {CuitAlreadyExistsException(Cuit::parse(QStringLiteral("20123456786")), 4, QStringLiteral("A")).toString(),
         QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)")},
        {CuitAlreadyExistsException(std::nullopt, std::nullopt, std::nullopt).toString(),
         QStringLiteral("CuitAlreadyExistsException(cuit=null)")},
        {InvalidBusinessNameException().toString(),
         QStringLiteral("InvalidBusinessNameException(business name is required)")},
        {InvalidOverrideAmountException().toString(),
         QStringLiteral("InvalidOverrideAmountException(override must be positive)")},
        {ClientServiceTipoMismatchException(1, QStringLiteral("one_time"), 2, QStringLiteral("recurring")).toString(),
         QStringLiteral("ClientServiceTipoMismatchException(client=1 tipo=one_time / service=2 tipo=recurring)")},
        {ClientGroupSelfLinkException().message(), QStringLiteral("No se puede vincular una cuenta consigo misma.")},
        {ClientGroupParentIsAlreadyChildException().message(),
         QStringLiteral("La cuenta elegida como principal ya es una cuenta secundaria. Una cuenta secundaria no "
                        "puede tener cuentas vinculadas.")},
        {ClientGroupChildHasChildrenException().message(),
         QStringLiteral("Esta cuenta ya es una cuenta principal con secundarias vinculadas. Desvinculá las "
                        "secundarias antes de marcarla como secundaria de otra.")},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
    // what() must give the same text as toString(). EXPECT_STREQ compares the characters;
    // EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(ClientNotFoundException(5).what(), "ClientNotFoundException(id=5)");
}

} // namespace
