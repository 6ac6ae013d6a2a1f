#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <elf.h>

#include <cstring>

namespace tallyra {
namespace {

// The DT_NEEDED entries of a 64-bit ELF file: the libraries the dynamic linker maps before main.
QStringList neededLibrariesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QByteArray image = file.readAll();
    const auto at = [&image](quint64 offset, quint64 size) -> const char* {
        return offset + size <= quint64(image.size()) ? image.constData() + offset : nullptr;
    };
    Elf64_Ehdr header;
    const char* headerBytes = at(0, sizeof header);
    if (!headerBytes || std::memcmp(headerBytes, ELFMAG, SELFMAG) != 0 || headerBytes[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path.toStdString() << " is not a 64-bit ELF file";
        return {};
    }
    std::memcpy(&header, headerBytes, sizeof header);
    const auto section = [&](int index) {
        Elf64_Shdr found{};
        if (const char* bytes = at(header.e_shoff + quint64(index) * sizeof found, sizeof found))
            std::memcpy(&found, bytes, sizeof found);
        return found;
    };
    QStringList needed;
    for (int index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr dynamic = section(index);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr strings = section(int(dynamic.sh_link));
        for (quint64 offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            const char* bytes = at(dynamic.sh_offset + offset, sizeof entry);
            if (!bytes)
                break;
            std::memcpy(&entry, bytes, sizeof entry);
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                if (const char* name = at(strings.sh_offset + entry.d_un.d_val, 1))
                    needed << QString::fromLatin1(name, qstrnlen(name, strings.sh_size - entry.d_un.d_val));
        }
    }
    return needed;
}

// Each link costs the start its mapping and relocation, though the first screen uses none of
// them: the vault, the agency's keys and the exports open them when first used, and the parts
// module (HTTP, the PDF preview, the keyring) brings Qt's.
TEST(LinkedLibrariesTest, TheProgramLinksNoneOfTheLibrariesItOpensOnFirstUse)
{
    const QStringList needed = neededLibrariesOf(QStringLiteral(TALLYRA_PROGRAM));
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << needed.join(u' ').toStdString();
    for (const char* soname : {TALLYRA_TEST_CRYPTO_SONAME, TALLYRA_TEST_ARGON2_SONAME, TALLYRA_TEST_XLSXWRITER_SONAME,
                               "libQt6Network.so.6", "libQt6Pdf.so.6", "libQt6PdfWidgets.so.6", "libqt6keychain.so.1"})
        EXPECT_FALSE(needed.contains(QLatin1String(soname))) << soname;
}

} // namespace
} // namespace tallyra
