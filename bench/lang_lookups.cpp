// SPDX-License-Identifier: MIT
// A thousand language-text lookups, the number one ApplyLanguage of the forty
// entry panels asks for, each reading the file again and all inside one
// LangTextPass. Prints figures; never fails on speed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lang_keys.h"
#include "lang_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLookups = 1000;
constexpr int kRuns = 5;

// The total length of the texts found, so that nothing is optimised away.
size_t LookUpAll(const std::vector<std::string>& keys) {
  size_t total = 0;
  for (int i = 0; i < kLookups; ++i)
    total += GetLangText(keys[static_cast<size_t>(i) % keys.size()]).size();
  return total;
}

// The fastest of kRuns, in milliseconds.
double BestMilliseconds(const std::vector<std::string>& keys, bool inAPass, size_t* total) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const Clock::time_point start = Clock::now();
    if (inAPass) {
      LangTextPass pass;
      *total = LookUpAll(keys);
    } else {
      *total = LookUpAll(keys);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  languageFile = SCHEDUTIL_LANGUAGE_DIR "/Korean.ini";
  std::vector<std::string> keys;
  for (const LangKey& key : AllLangKeys()) keys.emplace_back(key.name);

  size_t eachTime = 0, inAPass = 0;
  const double eachMs = BestMilliseconds(keys, false, &eachTime);
  const double passMs = BestMilliseconds(keys, true, &inAPass);
  std::printf("%d lookups in %s (%zu keys), best of %d runs\n", kLookups, languageFile.c_str(),
              keys.size(), kRuns);
  std::printf("file read at every lookup  %8.3f ms\n", eachMs);
  std::printf("one LangTextPass           %8.3f ms\n", passMs);
  std::printf("speed-up                   %8.1fx\n", eachMs / passMs);
  if (eachTime != inAPass) {
    std::fprintf(stderr, "the two ways found different texts (%zu and %zu bytes)\n", eachTime,
                 inAPass);
    return 1;
  }
  return 0;
}
