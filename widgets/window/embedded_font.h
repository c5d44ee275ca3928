// SPDX-License-Identifier: MIT
// The face every dialog names, carried inside the program.
//
// InstallEmbeddedFonts runs once at start-up, after the QGuiApplication exists
// and before any window is made; RemoveEmbeddedFonts runs at shutdown after the
// interface fonts are gone. Both on the user-interface thread only.
//
// The face is handed to Qt from memory: no font file is ever written, so
// any number of instances, of one user or of several, share nothing on disk.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

// String 201: the face name and the name of the file the face was once
// written to (now unused: the face is loaded from memory).
inline constexpr int kEmbeddedFontStringId = 201;
inline constexpr char kEmbeddedFontString[] = "나눔고딕코딩|f_ngc.tmp";

// Piece 0 of string 201: the face to make the interface fonts from.
std::string EmbeddedFaceName();

// The TrueType file compiled into the program.
QByteArray EmbeddedFontBytes();

// Unless the system (or an earlier call) already offers the face, names
// compared without regard to case, adds it from the program's own bytes as a
// font of this process only. Nothing is reported.
void InstallEmbeddedFonts();

// Withdraws every face that InstallEmbeddedFonts added.
void RemoveEmbeddedFonts();

// Qt's ids of the faces added and not yet withdrawn (tests).
const std::vector<int>& AddedEmbeddedFonts();
