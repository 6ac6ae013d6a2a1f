#pragma once
// The precompiled header of the presentation libraries and programs (built once, reused by all):
// the lean one plus the Qt Gui and Widgets classes most screens use.
#include "pch_core.h"

#include <QColor>
#include <QPainter>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
