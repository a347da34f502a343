// The message catalogue: every text the program shows, and the example task
// file, in English ("en") and Chinese ("zh"). The language is chosen once at
// start-up and passed to whoever needs a text.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zarvane::runner {

inline constexpr std::string_view kProgramName = "zarvane";
// The project's version, which the build passes in from CMakeLists.txt.
inline constexpr std::string_view kVersion = ZARVANE_VERSION;

// One catalogue entry. Both languages hold the same keys: the status line's
// "banner", "scan", "proc", "success", "fail", "config" and "notutf8" (a task
// line that is not used; arguments: the task file's name, then the line's
// number), "engine-failed" (an engine's check at start-up; argument: the
// engine), "readback" (what begins the failure of an output that did not read
// back as written), "not-renamed" (an output written whose source could not be
// renamed; arguments: the output, the reason), "other-password" (an encrypted
// source that neither the task's password nor the modify-only one opens), the
// log's "log-..." texts, the command line's "usage", its
// misuses and the single instance's texts, --check's "check-..." texts and the
// Windows service's "service-..." texts.
struct Message {
  std::string_view lang;
  std::string_view key;
  std::string_view text;
};

// The whole catalogue, both languages.
extern const std::span<const Message> msgs;

// "zh" when the value of LANG contains "zh" (case-sensitive), else "en".
std::string_view chooseLanguage(std::string_view langVariable);

// The text of `key` in `lang`; an unknown language falls back to English and an
// unknown key gives the key itself, so a lookup never fails.
std::string_view lookup(std::string_view lang, std::string_view key);

// Replaces each "%s" or "%v" of `format`, in order, with the next argument,
// inserted verbatim (a "%" inside an argument is not a directive). A directive
// without an argument left becomes empty; any other "%" stays as it is.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// The start-up line, ending with "\n".
std::string bannerLine(std::string_view lang);

}  // namespace zarvane::runner
