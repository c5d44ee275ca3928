// SPDX-License-Identifier: MIT
// The language folder (beside the program, or in the installed data folder:
// language_place.h) and the choice of a language file: what the language
// list shows and what a selection does, without the list.
//
// Name safety: a language name comes from outside (the settings store, a file
// name) and becomes part of a path, so it must keep that path inside the
// language folder. A name is used only when it is valid UTF-8, not empty,
// holds no '/' and no NUL, and does not start with '.' (which also rules out
// "." and ".."). A file whose name fails is not listed; a remembered name
// that fails matches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

bool IsSafeLanguageName(const std::string& name);

// LocateLanguageFiles(programFolder).root + "/language/utility/"
std::string LanguageFolder(const std::string& programFolder);
// LanguageFolder + name + ".ini"
std::string LanguageFilePath(const std::string& programFolder, const std::string& name);

// The names of the folder's "*.ini" files, each up to its last '.', in the
// order the directory lists them.
// Directories and unsafe names are left out; a missing folder lists nothing.
std::vector<std::string> ListLanguageNames(const std::string& folder);

// The first listed name equal to `remembered` ignoring case, as listed.
std::optional<std::string> FindRememberedLanguage(const std::vector<std::string>& listed,
                                                  const std::string& remembered);

struct LanguageScan {
  std::vector<std::string> names;       // for the list, in listing order
  std::optional<std::string> selected;  // the remembered one, when listed
};
// Lists the folder and finds the remembered language (ReadLanguageSetting).
LanguageScan ScanLanguageFolder(const std::string& programFolder);

// What selecting a language does besides the list: `languageFile` becomes
// the language's file (its existence is not checked) and the name is
// remembered. An unsafe name empties `languageFile` and remembers nothing.
void SelectLanguageFile(const std::string& programFolder, const std::string& name);
