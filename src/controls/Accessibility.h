#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace mendrel {

// What screen readers are told of the designed windows, through Qt's accessibility bridge
// (AT-SPI on Linux). Picture buttons and clickable captions describe themselves; every other
// widget that a reader should see as more than a plain area is given its role here.

// The role of `widget` (a window, a separator line, a picture), set before a reader first
// asks about it.
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

// A left click in the middle of `widget`, delivered as mouse events once the caller has
// returned. A reader's action goes this way, so that it does exactly what a click does
// (swallowed too while the window is busy) and the reader is never kept waiting by what the
// click starts, such as a question.
void postMouseClick(QWidget& widget);

// Makes `label` the window's status line for readers: a status bar whose text they are told
// of whenever it changes (announceStatus), as a live region is, not only renamed.
void describeAsStatusLine(QWidget& label);

// Tells readers that the status line's text has become its current text, from `before`.
void announceStatus(QWidget& statusLine, const QString& before);

// Installs the descriptions above; the controls call it before they are first described.
void describeControlsToReaders();

} // namespace mendrel
