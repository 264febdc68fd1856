// Text and registry helpers used by every layer above the broker.
#pragma once

#include "broker/settings.h"

#include <QString>
#include <QStringList>

#include <string>

// Pieces first..last (numbered from 1; last 0 means first) of text split at
// delimiter, joined again by it; a piece past the end is empty.
QString Piece(const QString &text, const QString &delimiter, int first = 1, int last = 0);

// Each character found in source (first occurrence) becomes the character at
// the same place in target, or is dropped when target is shorter. The
// alphabets must be ASCII (std::invalid_argument otherwise); the text may
// hold anything.
QString Translate(const QString &text, const QString &source, const QString &target);

// Empty when the key or the value is missing.
QString ReadRegData(TRegRoot root, const QString &key, const QString &name);
// Creates the key when needed; a scope that cannot be written is left alone.
void WriteRegData(TRegRoot root, const QString &key, const QString &name, const QString &value);
void DeleteRegData(TRegRoot root, const QString &key, const QString &name);
// The value; when it is empty the default is written and returned.
QString ReadRegDataDefault(TRegRoot root, const QString &key, const QString &name,
                           const QString &defaultValue);
// Clears names and fills it with the key's value names (empty when missing).
void GetRegValueNames(TRegRoot root, const QString &key, QStringList &names);

// The text made safe for a terminal, in UTF-8: CR LF becomes LF; other
// control characters (C0 but LF and tab, DEL, C1) become \xNN, so that a
// server's text cannot move the cursor, clear the screen or hide a line.
std::string ForTerminal(const QString &text);
