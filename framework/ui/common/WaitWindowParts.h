#pragma once

// The pieces the three wait windows are built from: a message row and a Cancel row.

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Gives the window its column layout with the message field on top.
QVBoxLayout* AddWaitMessageField(QDialog& window, QLabel*& messageField);
// Adds the Cancel button, right-aligned, as the window's Cancel.
QPushButton* AddWaitCancelRow(QDialog& window, QVBoxLayout& layout);
// What pressing a wait window's Cancel does: the flag is set, the button disabled.
void PressWaitCancel(bool& canceled, QPushButton* button);
