// libFuzzer target for the agency credential readers: the DER reader, the certificate reader and
// the private-key reader must refuse any input with their own errors, never crash or overread.
#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "arca/infrastructure/cert_parser.h"
#include "arca/infrastructure/key_parser.h"
#include "shared/domain/format_exception.h"

#include <cstddef>
#include <cstdint>

using namespace tallyra;

// Refusals are the expected outcome for most inputs; counting them keeps them visible in a debugger.
static std::size_t refusals = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const der::Object object = der::parse(bytes);
        for (const der::Object& element : object.elements()) {
            if (element.isOid())
                (void)element.oid();
            if (element.isTime())
                (void)der::decodeX509Time(element);
        }
    } catch (const FormatException&) {
        ++refusals;
    }
    for (const char* label : {"CERTIFICATE", "RSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"}) {
        const QString pem = der::pemArmor(bytes, QString::fromLatin1(label));
        try {
            if (label[0] == 'C')
                (void)CertParser::parse(pem);
            else
                (void)KeyParser::parse(pem, QStringLiteral("clave"));
        } catch (const CertificateError&) {
            ++refusals;
        }
    }
    return 0;
}
