// The face every dialog names, carried inside the program.
//
// InstallEmbeddedFonts runs once at start-up, after the QGuiApplication exists
// and before any window is made; RemoveEmbeddedFonts runs at shutdown after the
// interface fonts are gone. Both on the user-interface thread only.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

// String 201: the face name and the name of the file it is written to.
inline constexpr int kEmbeddedFontStringId = 201;
inline constexpr char kEmbeddedFontString[] = "나눔고딕코딩|f_ngc.tmp";

// Piece 0 of string 201: the face to make the interface fonts from.
std::string EmbeddedFaceName();

// The TrueType file compiled into the program.
QByteArray EmbeddedFontBytes();

// Unless the system already offers the face (names compared without regard to
// case), writes the font file into `dataFolder` (with or without a trailing
// slash) and adds it as a font of this process only. The path is listed even
// when the file could not be written; nothing is reported.
void InstallEmbeddedFonts(const std::string& dataFolder);

// Withdraws every font that was added, deletes each listed file that is still
// our own regular file, and empties the list.
void RemoveEmbeddedFonts();

// The font file paths listed by InstallEmbeddedFonts, until RemoveEmbeddedFonts.
const std::vector<std::string>& InstalledFontFiles();
