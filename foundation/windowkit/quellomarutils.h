#pragma once

// Placing caption labels, laying a column of labelled controls out, and opening files, folders
// and addresses through the desktop.

#include "quellomarctrls.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// Top-left corner of a caption label of the given size beside a control with the given bounds.
QPoint BoundLabelPosition(const QRect &Control, const QSize &Label, int Spacing, TLabelPosition Position,
                          int CaptionWidth);
void PositionBoundLabel(QWidget *Control, QWidget *Label, int Spacing, TLabelPosition Position, int CaptionWidth);

// Keeps a companion widget (a caption label, a "..." button) with its control: it gets the
// control's parent, shows, hides and enables with it, and is placed again by place() whenever
// the control moves or changes its size. Called from the control's event handler.
void FollowControl(QWidget *Control, QWidget *Companion, QEvent::Type Type, const std::function<void()> &Place);

// The visible child controls of a parent in tab order, without caption labels, information
// labels and bound buttons.
QList<QWidget *> CollectControlsByTabOrder(QWidget *Parent);
// The visible child controls of a parent, without caption labels and bound buttons.
QList<QWidget *> CollectVisibleControls(QWidget *Parent);
int CountVisibleControls(QWidget *Parent);
// The widest caption of the labelled controls in the list, in each control's font.
int MaxCaptionWidth(const QList<QWidget *> &Controls);
// Lays the parent's controls out as rows of caption and editor, and sizes the parent to them.
void ArrangeLabeledControls(QWidget *Parent, int Width, int MinCaptionWidth, int RowHeight);

// Lets the folder chooser answer without showing itself, so that callers can be tested.
using TBrowseForFolderHook = std::function<bool(const QString &Caption, const QString &Root, QString &Folder)>;
TBrowseForFolderHook SetBrowseForFolderHook(TBrowseForFolderHook Hook);

// The desktop's folder chooser opening at folder; true and the chosen folder when confirmed.
bool BrowseForFolder(const QString &Caption, const QString &Root, QString &Folder);
// Opens a file or an address with the desktop's default action. Returns a value above 32 on
// success, as callers have always tested.
int ExecuteFile(const QString &File, const QString &Parameters = QString(), const QString &Folder = QString(),
                int ShowCommand = 1);
