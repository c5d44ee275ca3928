// SPDX-License-Identifier: MIT
#include "command_line_check.h"

#include <cctype>

#include "command_line.h"
#include "script_target.h"

namespace {

// `key` is matched against the arguments and keeps its '='; `name` is the word the messages use.
struct FormKey {
  ScriptedForm form;
  const char* key;
  const char* name;
  const char* value;  // what an empty value lacks
};
// Keys are in lower case because StartsWithNoCase lowers only the argument's letters, not the
// key's.
constexpr FormKey kFormKeys[] = {
    {ScriptedForm::kSend, "send=", "send", "an entry number (send=M)"},
    {ScriptedForm::kExport, "export=", "export", "a file name (export=FILE)"},
    {ScriptedForm::kImport, "import=", "import", "a file name (import=FILE)"},
    {ScriptedForm::kUpload, "upload=", "upload", "a firmware file (upload=FILE)"},
};
constexpr const char* kTargetKeys[] = {"port=", "ip="};

// "name=..." with a name of letters, digits, '-' and '_': how a key looks.
// A toolkit option ("-style=fusion") or a path does not.
bool LooksLikeKey(const std::string& argument) {
  const size_t equals = argument.find('=');
  // "=x" has no name before the sign, so it is not a key.
  if (equals == std::string::npos || equals == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(argument[0]))) return false;
  for (size_t i = 1; i < equals; ++i) {
    const unsigned char c = static_cast<unsigned char>(argument[i]);
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // The size test comes first, so a text shorter than the prefix fails without being read past its
  // end.
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  return true;
}

bool IsKnownKey(const std::string& argument) {
  for (const char* key : kTargetKeys)
    if (StartsWithNoCase(argument, key)) return true;
  for (const FormKey& form : kFormKeys)
    if (StartsWithNoCase(argument, form.key)) return true;
  return false;
}

bool IsDebugSwitch(const std::string& argument) {
  // The length of 6 makes the match whole: "/DEBUG" passes, "/debugger" does not.
  return argument.size() == 6 && StartsWithNoCase(argument, "/debug");
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

}  // namespace

// Works in stages and returns at the first that finds fault: stray arguments, then more than one
// form, then what the one form lacks. An unknown key therefore hides a pair of forms given
// together.
CommandLineCheck CheckCommandLine(bool windowPossible) {
  CommandLineCheck check;
  std::vector<const FormKey*> forms;
  // A key counts as given even with an empty value, so "export=" selects its form and is later
  // told what it lacks.
  for (const FormKey& form : kFormKeys)
    if (CmdLineKeyGiven(form.key)) forms.push_back(&form);
  const bool windowStarts = forms.empty() && windowPossible;

  for (const std::string& argument : CmdLineArguments()) {
    if (LooksLikeKey(argument)) {
      if (!IsKnownKey(argument))
        check.problems.push_back(
            QuotedArgument(argument) +
            ": unknown key; the keys are port=, ip=, send=, export=, import= and upload=");
    } else if (!windowStarts && !IsDebugSwitch(argument)) {
      check.problems.push_back(QuotedArgument(argument) +
                               ": not an argument schedutil takes (KEY=VALUE or /debug)");
    }
  }
  if (!check.problems.empty()) {
    check.verdict = CommandLineCheck::Verdict::kUnknownOrIncomplete;
    return check;
  }
  if (forms.size() > 1) {
    std::vector<std::string> keys;
    for (const FormKey* form : forms) keys.emplace_back(form->key);
    check.verdict = CommandLineCheck::Verdict::kGivenTogether;
    check.problems.push_back(Joined(keys, " and ") + " cannot be given together; nothing was done");
    return check;
  }
  // The window keeps the default verdict, and a target given without a form is not checked here.
  if (forms.empty()) return check;

  const FormKey& form = *forms.front();
  check.form = form.form;
  std::vector<std::string> lacking;
  // Room for one character and the terminator: only whether the value is empty matters.
  char first[2];
  if (GetCmdLineArg(form.key, first, sizeof first) == 0) lacking.emplace_back(form.value);
  const ScriptTarget target = ScriptTargetFromCommandLine();
  // Both value and target are looked at before returning: "send=" alone gives "send needs an entry
  // number (send=M) and port=N or ip=ADDRESS".
  if (target.kind == ScriptTarget::Kind::kInvalid) check.problems.push_back(target.problem);
  if (target.kind == ScriptTarget::Kind::kAbsent) lacking.emplace_back("port=N or ip=ADDRESS");
  if (!lacking.empty())
    check.problems.push_back(std::string(form.name) + " needs " + Joined(lacking, " and "));
  if (!check.problems.empty()) check.verdict = CommandLineCheck::Verdict::kUnknownOrIncomplete;
  return check;
}
