/*
 * Checks that an error state shows its message and a themed error icon, and that it has a retry
 * button only when it is given a retry action.
 */
#include "design_test_support.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace tallyra {
namespace {

TEST(ErrorState, RetryIsOfferedOnlyWithARetryAction)
{
    test::applyTheme(Brightness::light);
    int retries = 0;
    ErrorState withRetry(QStringLiteral("No se pudieron cargar los clientes."), [&] { ++retries; });
    QSignalSpy requested(&withRetry, &ErrorState::retryRequested);
    EXPECT_EQ(withRetry.findChild<QLabel*>(QStringLiteral("errorStateMessage"))->text(),
              QStringLiteral("No se pudieron cargar los clientes."));
    auto* retry = withRetry.findChild<QPushButton*>(QStringLiteral("errorStateRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));
    // One click must both run the action and emit retryRequested, once each, so a caller that uses
    // the two together would handle the same click twice.
    retry->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(requested.count(), 1);
    const QImage icon = withRetry.findChild<QLabel*>(QStringLiteral("errorStateIcon"))->pixmap().toImage();
    EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32),
              glyphPixmap(Glyph::error, 48, Theme::current().scheme().error, withRetry.devicePixelRatioF())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));

    // Without an action the button is not created at all, so a search for any push button has to
    // come back empty.
    ErrorState withoutRetry(QStringLiteral("Falló la carga."));
    EXPECT_TRUE(withoutRetry.findChildren<QPushButton*>().isEmpty());
}

} // namespace
} // namespace tallyra
