#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tallyra {

// Every glyph the interface draws: one Material Symbol each (outlined, weight 400; "Filled" is the
// filled form), bundled from the list in design_system/resources/material_symbols.txt.
enum class Glyph {
    accountBalance,
    accountBalanceWallet,
    accountTree,
    add,
    addCircle,
    addComment,
    analytics,
    arrowBack,
    arrowForward,
    backup,
    badge,
    balance,
    block,
    bolt,
    brightnessAuto,
    bugReport,
    cable,
    calendarMonth,
    calendarToday,
    cancel,
    category,
    chat,
    check,
    checkCircle,
    checkCircleFilled,
    checklist,
    chevronLeft,
    chevronRight,
    close,
    cloudDone,
    cloudOff,
    code,
    compareArrows,
    contentCopy,
    creditCard,
    darkMode,
    deleteOutline,
    deleteForever,
    description,
    doNotDisturbOn,
    doneAll,
    download,
    draft,
    dragIndicator,
    edit,
    editNote,
    error,
    event,
    eventRepeat,
    filterAltOff,
    folder,
    gridView,
    group,
    headsetMic,
    help,
    history,
    home,
    hourglassEmpty,
    inbox,
    info,
    installDesktop,
    key,
    keyboardArrowDown,
    keyboardArrowUp,
    keyboardReturn,
    lightMode,
    lightbulb,
    link,
    linkOff,
    lock,
    lockOpen,
    lockReset,
    logout,
    mail,
    moreVert,
    openInNew,
    palette,
    password,
    pauseCircle,
    payments,
    pending,
    person,
    personAdd,
    personOff,
    personSearch,
    pictureAsPdf,
    playArrowFilled,
    playCircle,
    priceChange,
    receiptLong,
    refresh,
    repeat,
    schedule,
    science,
    search,
    searchOff,
    sell,
    send,
    settings,
    settingsFilled,
    shield,
    sms,
    subdirectoryArrowRight,
    sync,
    tableChart,
    today,
    touchApp,
    trendingDown,
    trendingUp,
    tune,
    update,
    uploadFile,
    verified,
    visibility,
    visibilityOff,
    warning,
    warningFilled,
    wavingHand,
    work,
};

// The symbol's file name ("check_circle-fill").
QString glyphFileName(Glyph glyph);

// The glyph in `color` at `size` logical pixels, drawn for `devicePixelRatio` (the widget's
// devicePixelRatioF()) and marked with it, so it stays sharp on dense screens. Cached.
QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio);
// The glyph in `color` at whatever size and pixel ratio it is painted; the disabled and selected
// forms are the style's, as for any other icon.
QIcon glyphIcon(Glyph glyph, const QColor& color);

// Any icon used as a mask and filled with one colour (a caller's icon in a component's colour).
QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio);

// Every symbol in the bundled resource, sorted.
QStringList bundledGlyphFiles();

} // namespace tallyra
