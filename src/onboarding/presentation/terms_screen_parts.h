#pragma once

#include "onboarding/domain/terms.h"
#include "shared/application/cached_future.h"

#include <QString>

#include <exception>
#include <functional>

#include <memory>
#include <optional>

class QColor;
class QLabel;
class QTextBrowser;
class QWidget;

namespace tallyra {

class Clock;
enum class Glyph;
class TermsService;

// What the terms screens read: the cached current terms of one product, the cached local
// acceptance, the service that stores an acceptance and the clock that stamps it.
struct TermsScreenSources {
    CachedFuture<CurrentTerms>* currentTerms = nullptr;
    CachedFuture<std::optional<TermsAcceptance>>* localAcceptance = nullptr;
    std::shared_ptr<TermsService> service;
    std::shared_ptr<const Clock> clock;
};

// Starts loading a cached value that nobody holds yet; its failure stays in the cache, where the
// screen shows it, and is logged here.
void startTermsLoad(CachedFuture<CurrentTerms>& cache, const QString& context);
void startTermsLoad(CachedFuture<std::optional<TermsAcceptance>>& cache, const QString& context);

// Shows what the cache holds: a spinner while loading (the load started when nothing is held),
// the failure, or the loaded terms.
struct TermsStateViews {
    std::function<void()> loading;
    std::function<void(const std::exception_ptr&)> failed;
    std::function<void(const CurrentTerms&)> loaded;
};
void showTermsState(CachedFuture<CurrentTerms>& cache, const QString& context, const TermsStateViews& views);

// "d MMM y" in local time with the Argentine abbreviated month names ("5 mar 2026").
QString formatTermsDate(const QDateTime& dateTime);

// A label that shows one glyph at its size, sharp at the ratio of whatever screen it is on.
QLabel* glyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent = nullptr);

// A read-only scrolling view of Markdown text.
QTextBrowser* makeTermsTextView(QWidget* parent);

} // namespace tallyra
