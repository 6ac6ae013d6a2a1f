/*
 * Carries cached terms values to the screens that display them. A screen hands showTermsState its
 * cache and three callbacks; one callback runs per call, picked by the cache's state, and an empty
 * cache also starts a load in the background. Nothing here watches the cache, so the caller must
 * call again once the state changes. The remaining functions build the shared widgets and the date
 * text.
 */
#include "onboarding/presentation/terms_screen_parts.h"

#include "design_system/components/glyph_label.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/fire_and_forget.h"

#include <QLabel>
#include <QTextBrowser>

namespace tallyra {

namespace {

// The context is copied into the coroutine, but the cache is only pointed to and must outlive the
// load.
template <typename T>
QCoro::Task<void> loadInto(CachedFuture<T>* cache, QString context)
{
    auto read = cache->get();
    // The screen shows the held failure; the log keeps its cause.
    auto running = runScreenRead(std::move(context), std::move(read), LogLevel::fine);
    co_await std::move(running);
}

} // namespace

void startTermsLoad(CachedFuture<CurrentTerms>& cache, const QString& context)
{
    fireAndForget(loadInto(&cache, context));
}

void startTermsLoad(CachedFuture<std::optional<TermsAcceptance>>& cache, const QString& context)
{
    fireAndForget(loadInto(&cache, context));
}

void showTermsState(CachedFuture<CurrentTerms>& cache, const QString& context, const TermsStateViews& views)
{
    switch (cache.state()) {
    case CachedFutureBase::State::empty:
        views.loading();
        startTermsLoad(cache, context);
        break;
    case CachedFutureBase::State::loading:
        views.loading();
        break;
    case CachedFutureBase::State::error:
        views.failed(cache.error());
        break;
    case CachedFutureBase::State::data:
        views.loaded(*cache.peek());
        break;
    }
}

QString formatTermsDate(const QDateTime& dateTime)
{
    static const char* const months[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                         "jul", "ago", "sept", "oct", "nov", "dic"};
    if (!dateTime.isValid())
        return {};
    // Converted before the date is taken, since the day can differ: 01:00 UTC on 5 March is "4 mar
    // 2026" at UTC-3.
    const QDate day = dateTime.toLocalTime().date();
    return QStringLiteral("%1 %2 %3").arg(day.day()).arg(QLatin1String(months[day.month() - 1])).arg(day.year());
}

QLabel* glyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent)
{
    auto* label = new GlyphLabel(glyph, size, color, parent);
    label->setFixedSize(size, size);
    return label;
}

QTextBrowser* makeTermsTextView(QWidget* parent)
{
    auto* view = new QTextBrowser(parent);
    view->setObjectName(QStringLiteral("termsText"));
    view->setReadOnly(true);
    // Links in the terms open nowhere inside the application.
    view->setOpenLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

} // namespace tallyra
