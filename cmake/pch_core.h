#pragma once
// The lean precompiled header of the libraries without widgets (built once, reused by all): the
// standard library, Qt Core and QCoro, the headers nearly every file pulls in.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>
