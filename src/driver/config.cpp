// SPDX-License-Identifier: MIT
#include "driver/config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/environment.h"
#include "driver/runfiles.h"
#include "input/checktime.h"
#include "mutil/text.h"
#include "output/atomicfile.h"
#include "output/diagnostics.h"
#include "spectrum/windows.h"

namespace vespra {

namespace {

constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// The files of the current directory that every run may write.
constexpr std::pair<const char*, const char*> kRunFiles[] = {
    {kLogName, "log file"}, {kAveragedFile, "averaged series file"}, {kLockName, "lock file"}};

// ---------------------------------------------------------------- values

bool digitchar(char c) { return c >= '0' && c <= '9'; }

// Optional sign and digits, within the 32-bit range.
std::optional<std::int32_t> parse_integer(std::string_view s) {
  std::size_t p = 0;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; p < s.size(); ++p) {
    if (!digitchar(s[p])) return std::nullopt;
    v = v * 10 + (s[p] - '0');
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Optional sign, digits with an optional decimal point (at least one digit),
// optional exponent E or e with optional sign and digits; also NaN and
// Inf / Infinity. The decimal value is rounded once, to the nearest float; a
// value beyond the float range is rejected, one below it goes to zero or a
// subnormal.
std::optional<float> parse_real(std::string_view s) {
  std::size_t p = 0;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  const std::string rest = lower(s.substr(p));
  const float sign = negative ? -1.0f : 1.0f;
  if (rest == "nan") return std::numeric_limits<float>::quiet_NaN();
  if (rest == "inf" || rest == "infinity") return sign * std::numeric_limits<float>::infinity();

  std::size_t q = 0, digits = 0;
  while (q < rest.size() && digitchar(rest[q])) ++q, ++digits;
  if (q < rest.size() && rest[q] == '.') {
    ++q;
    while (q < rest.size() && digitchar(rest[q])) ++q, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (q < rest.size() && rest[q] == 'e') {
    ++q;
    if (q < rest.size() && (rest[q] == '+' || rest[q] == '-')) ++q;
    std::size_t edigits = 0;
    while (q < rest.size() && digitchar(rest[q])) ++q, ++edigits;
    if (edigits == 0) return std::nullopt;
  }
  if (q != rest.size()) return std::nullopt;

  const std::optional<float> f = decimal_to_float(rest);
  if (!f) return std::nullopt;
  return sign * *f;
}

// .true. / .false. / T / F and the short forms .t. / .f., any case.
std::optional<bool> parse_logical(std::string_view s) {
  std::string v = lower(s);
  if (!v.empty() && v.front() == '.') v.erase(v.begin());
  if (!v.empty() && v.back() == '.') v.pop_back();
  if (v == "t" || v == "true") return true;
  if (v == "f" || v == "false") return false;
  return std::nullopt;
}

// ---------------------------------------------------------------- keys

enum class KeyType { text, integer, real, logical };

struct Key {
  const char* name;
  KeyType type;
  const char* typeword;
  bool required;  // its value before reading cannot run an analysis
};

// The settings' own table (mutil/settings.h) with the type of each value.
constexpr KeyType kKeyTypes[] = {KeyType::text,    KeyType::text, KeyType::integer,
                                 KeyType::real,    KeyType::real, KeyType::integer,
                                 KeyType::integer, KeyType::logical, KeyType::real,
                                 KeyType::real,    KeyType::text};
constexpr std::size_t kNumKeys = std::size(kSettingFacts);
static_assert(std::size(kKeyTypes) == kNumKeys);

constexpr const char* type_word(KeyType t) {
  switch (t) {
    case KeyType::text: return "a text";
    case KeyType::integer: return "an integer";
    case KeyType::real: return "a real";
    case KeyType::logical: return "a logical";
  }
  return "";
}

constexpr std::array<Key, kNumKeys> key_table() {
  std::array<Key, kNumKeys> keys{};
  for (std::size_t i = 0; i < kNumKeys; ++i)
    keys[i] = {kSettingFacts[i].key, kKeyTypes[i], type_word(kKeyTypes[i]), kSettingFacts[i].required};
  return keys;
}
constexpr std::array<Key, kNumKeys> kKeys = key_table();

const Key* find_key(std::string_view word) {
  const std::string w = lower(word);
  for (const Key& k : kKeys)
    if (w == k.name) return &k;
  return nullptr;
}

std::string quoted(const std::string& s) {
  std::string r;
  r.reserve(s.size() + 2);
  r.push_back('"');
  r.append(s);
  r.push_back('"');
  return r;
}

// ---------------------------------------------------------------- scanning

enum class Tok { word, quoted, equals, slash, endgroup, eof };

struct Token {
  Tok kind = Tok::eof;
  std::string text;    // the word, or the value of a quoted text
  std::size_t line = 0;  // 0-based line index
  std::size_t col = 0;   // 0-based start column
};

bool blankchar(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool separatorchar(char c) { return blankchar(c) || c == ','; }
bool endsword(char c) { return separatorchar(c) || c == '=' || c == '/' || c == '!'; }

class Reader {
 public:
  // Reads the whole file once, in one pass, so that a pipe serves as well as
  // a file; a file longer than kMaxConfigBytes is refused unread.
  Reader(std::istream& in, const std::string& filename) : filename_(filename) {
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      text.append(chunk, static_cast<std::size_t>(in.gcount()));
      if (text.size() > kMaxConfigBytes)
        stoplog({"Error in config file \"" + filename_ + "\": longer than 1 MiB (" + std::to_string(kMaxConfigBytes) +
                 " bytes)"});
    }
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string l = text.substr(start, end - start);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (lines_.empty() && l.starts_with("\xEF\xBB\xBF")) l.erase(0, 3);  // UTF-8 byte-order mark
      lines_.push_back(std::move(l));
      start = end + 1;
    }
  }

  ConfigFile read() {
    find_group();
    ConfigFile file;
    Config& cfg = file.cfg;
    for (;;) {
      const Token tok = next();
      switch (tok.kind) {
        case Tok::slash:
        case Tok::endgroup:
          for (std::size_t k = 0; k < kNumKeys; ++k)
            if (kKeys[k].required && !assigned_[k]) file.missing.emplace_back(kKeys[k].name);
          return file;
        case Tok::eof:
          reject(lastline(), "end of file before the group ends (\"/\" or \"&end\" missing)");
        case Tok::equals:
          reject(tok.line, "missing key before \"=\"");
        case Tok::quoted:
          reject(tok.line, "expected a key, found " + raw_text(tok));
        case Tok::word:
          assignment(cfg, tok);
          break;
      }
    }
  }

 private:
  struct Pos {
    std::size_t line = 0, col = 0;
  };

  std::string filename_;
  std::vector<std::string> lines_;
  Pos pos_;
  bool assigned_[kNumKeys] = {};

  [[noreturn]] void reject(std::size_t line, const std::string& what) const {
    stoplog({"Error in config file \"" + filename_ + "\", line " + std::to_string(line + 1) + ": " + what});
  }

  std::size_t lastline() const { return lines_.empty() ? 0 : lines_.size() - 1; }

  // The group starts on the first record whose first non-blank text is
  // "&cfg" (any case) followed by a blank, a tab or the end of the record.
  void find_group() {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string& l = lines_[i];
      std::size_t c = 0;
      while (c < l.size() && blankchar(l[c])) ++c;
      if (l.size() - c < 4 || l[c] != '&' || lower(l.substr(c + 1, 3)) != "cfg") continue;
      if (c + 4 < l.size() && !blankchar(l[c + 4])) continue;
      pos_ = {i, c + 4};
      return;
    }
    reject(lastline(), "group \"&cfg\" not found");
  }

  // The next token; blanks, tabs, commas, line ends and "!" comments (to the
  // end of the line) separate tokens.
  Token next() {
    for (;;) {
      if (pos_.line >= lines_.size()) return Token{Tok::eof, "", lastline(), 0};
      const std::string& l = lines_[pos_.line];
      while (pos_.col < l.size() && separatorchar(l[pos_.col])) ++pos_.col;
      if (pos_.col >= l.size() || l[pos_.col] == '!') {
        pos_ = {pos_.line + 1, 0};
        continue;
      }
      Token tok;
      tok.line = pos_.line;
      tok.col = pos_.col;
      const char c = l[pos_.col];
      if (c == '=' || c == '/') {
        tok.kind = c == '=' ? Tok::equals : Tok::slash;
        ++pos_.col;
        return tok;
      }
      if (c == '\'' || c == '"') {
        tok.kind = Tok::quoted;
        std::size_t p = pos_.col + 1;
        for (;;) {
          if (p >= l.size()) reject(tok.line, "quoted text \"" + l.substr(tok.col) + "\" is not closed on its line");
          if (l[p] == c) {
            if (p + 1 < l.size() && l[p + 1] == c) {  // a doubled quote stands for one
              tok.text.push_back(c);
              p += 2;
              continue;
            }
            break;
          }
          tok.text.push_back(l[p++]);
        }
        pos_.col = p + 1;
        return tok;
      }
      std::size_t p = pos_.col;
      while (p < l.size() && !endsword(l[p])) ++p;
      tok.text = l.substr(pos_.col, p - pos_.col);
      pos_.col = p;
      tok.kind = lower(tok.text) == "&end" ? Tok::endgroup : Tok::word;
      return tok;
    }
  }

  Token peek() {
    const Pos saved = pos_;
    Token tok = next();
    pos_ = saved;
    return tok;
  }

  // Whether the token after the next one is "=": the next word then starts
  // an assignment.
  bool starts_assignment() {
    const Pos saved = pos_;
    const Token first = next();
    const bool yes = first.kind == Tok::word && next().kind == Tok::equals;
    pos_ = saved;
    return yes;
  }

  // The token as written in the file, up to the next blank, tab, comma or
  // line end, for diagnostics.
  std::string raw_text(const Token& tok) const {
    const std::string& l = lines_[tok.line];
    std::size_t p = tok.col;
    if (tok.kind == Tok::quoted) {
      // Skip the quoted part so that blanks inside it are kept.
      const char q = l[p++];
      while (p < l.size()) {
        if (l[p] == q && !(p + 1 < l.size() && l[p + 1] == q)) break;
        p += l[p] == q ? 2 : 1;
      }
      ++p;
    }
    while (p < l.size() && !separatorchar(l[p])) ++p;
    return l.substr(tok.col, p - tok.col);
  }

  static bool value_like(const std::string& w) {
    if (w.empty()) return false;
    const char c = w.front();
    return digitchar(c) || c == '+' || c == '-' || c == '.' || parse_logical(w) || parse_real(w);
  }

  void assignment(Config& cfg, const Token& keytok) {
    const Key* key = find_key(keytok.text);
    if (key == nullptr) reject(keytok.line, "unknown key \"" + keytok.text + "\"");
    const Token eq = next();
    if (eq.kind != Tok::equals) {
      std::string found = "end of file";
      if (eq.kind != Tok::eof) found = quoted(raw_text(eq));
      reject(keytok.line, "missing \"=\" after key \"" + keytok.text + "\" (found " + found + ")");
    }

    const bool nextkey = starts_assignment();
    const Token val = next();
    if (val.kind == Tok::eof) reject(lastline(), "end of file before the group ends (\"/\" or \"&end\" missing)");
    if (nextkey || val.kind == Tok::slash || val.kind == Tok::endgroup || val.kind == Tok::equals)
      reject(val.line, "missing value for key \"" + keytok.text + "\"");
    setvalue(cfg, *key, keytok.text, val);

    // One value per key: anything value-like before the next assignment or
    // the end of the group is one value too many.
    if (starts_assignment()) return;
    const Token after = peek();
    if (after.kind == Tok::quoted || (after.kind == Tok::word && !find_key(after.text) && value_like(after.text)))
      reject(after.line, "more values than key \"" + keytok.text + "\" takes: \"" + raw_text(after) + "\"");
  }

  // "ofac = 4,0": the comma would end the number and leave "0" as a value
  // too many; the user is told what was meant instead.
  void decimal_comma(const std::string& keyname, const Token& val, bool real) const {
    if (val.kind != Tok::word || val.text.empty() || !digitchar(val.text.back())) return;
    const std::string& l = lines_[val.line];
    const std::size_t end = val.col + val.text.size();
    if (end + 1 >= l.size() || l[end] != ',' || !digitchar(l[end + 1])) return;
    std::size_t q = end + 1;
    while (q < l.size() && !endsword(l[q])) ++q;
    const std::string rest = l.substr(end + 1, q - end - 1);
    if (real)
      reject(val.line, keyname + " = " + val.text + "," + rest + " has a decimal comma: write " + val.text + "." +
                           rest + " with a decimal point");
    reject(val.line, keyname + " = " + val.text + "," + rest + " holds a comma: write a whole number without it (" +
                         val.text + rest + ")");
  }

  void setvalue(Config& cfg, const Key& key, const std::string& keyname, const Token& val) {
    assigned_[static_cast<std::size_t>(&key - kKeys.data())] = true;
    const std::string raw = raw_text(val);
    if (key.type == KeyType::text) {
      if (val.kind != Tok::quoted)
        reject(val.line, "text value \"" + raw + "\" for key \"" + keyname + "\" is not quoted");
      const std::string_view name(key.name);
      (name == "fnin" ? cfg.fnin : name == "fnout" ? cfg.fnout : cfg.fnages) = trim_trailing_blanks(val.text);
      return;
    }
    if (val.kind == Tok::quoted)
      reject(val.line, "quoted text " + raw + " given for key \"" + keyname + "\", which takes " + key.typeword);
    const std::string_view name(key.name);
    if (key.type == KeyType::integer || key.type == KeyType::real)
      decimal_comma(keyname, val, key.type == KeyType::real);
    const auto unreadable = [&](const char* what) {
      reject(val.line, std::string("unreadable ") + what + " \"" + raw + "\" for key \"" + keyname + "\"");
    };
    switch (key.type) {
      case KeyType::integer: {
        const auto v = parse_integer(val.text);
        if (!v) unreadable("integer");
        (name == "nsim" ? cfg.nsim : name == "n50" ? cfg.n50 : cfg.iwin) = *v;
        break;
      }
      case KeyType::real: {
        const auto v = parse_real(val.text);
        if (!v) unreadable("real");
        (name == "ofac" ? cfg.ofac : name == "hifac" ? cfg.hifac : name == "tol" ? cfg.tol : cfg.rhopre) = *v;
        break;
      }
      case KeyType::logical: {
        const auto v = parse_logical(val.text);
        if (!v) unreadable("logical");
        cfg.mctest = *v;
        break;
      }
      case KeyType::text:
        break;
    }
  }
};

// ---------------------------------------------------------------- checks

// One problem of a configuration: its free-format line without the leading blank.
std::string problem_text(const Items& items) { return freeline(items).substr(1); }

std::string configuration_error(const std::vector<std::string>& problems) {
  std::string line = "Error in configuration: ";
  for (std::size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : "") + problems[i];
  return line;
}

bool has_control(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  return same_identity(identify(a, true), identify(b, true));
}

bool names_run_file(const std::string& name, const char* runfile) {
  return same_identity(identify(name, true), identify(runfile, false));
}

std::vector<std::string> settings_problems(const Settings& cfg, const std::vector<std::string>& missing) {
  std::vector<std::string> problems;
  const auto given = [&missing](const char* key) {
    return std::find(missing.begin(), missing.end(), key) == missing.end();
  };
  const auto bad = [&problems](const Items& items) { problems.push_back(problem_text(items)); };
  const auto atleast = [](std::int32_t v) { return "(must be at least " + std::to_string(v) + ")"; };
  if (given("nsim") && cfg.nsim < kMinNsim) bad({"nsim =", cfg.nsim, atleast(kMinNsim)});
  if (given("ofac") && (!(cfg.ofac > 0.0f) || !std::isfinite(cfg.ofac)))
    bad({"ofac =", cfg.ofac, "(must be positive and finite)"});
  if (!(cfg.hifac > 0.0f) || !std::isfinite(cfg.hifac)) bad({"hifac =", cfg.hifac, "(must be positive and finite)"});
  if (given("n50") && cfg.n50 < kMinN50) bad({"n50 =", cfg.n50, atleast(kMinN50)});
  if (window_facts(cfg.iwin) == nullptr) {
    std::string numbers;
    for (std::size_t i = 0; i < std::size(kWindows); ++i)
      numbers += (i == 0 ? "" : i + 1 == std::size(kWindows) ? " or " : ", ") + std::to_string(kWindows[i].iwin);
    bad({"iwin =", cfg.iwin, "(must be " + numbers + ")"});
  }
  if (!(cfg.rhopre < kRhopreBelow))
    bad({"rhopre =", cfg.rhopre, "(must be negative, to estimate tau, or at least 0 and below 1)"});
  // Below 1e-15 double precision no longer carries the accuracy; from 0.1 on
  // the spectrum would be no estimate worth the name.
  if (!(cfg.tol == kDefaultTol || (cfg.tol >= kMinTol && cfg.tol < kTolBelow)))
    bad({"tol =", cfg.tol, "(must be 0, the exact path, or at least 1e-15 and below 0.1)"});
  return problems;
}

void check_settings(const Settings& settings) {
  std::vector<std::string> problems = settings_problems(settings);
  if (settings.seed < 1 || settings.seed > kMaxSeed)
    problems.push_back(problem_text({"seed =", settings.seed, "(must be from 1 to " + std::to_string(kMaxSeed) + ")"}));
  if (problems.empty()) return;
  const std::string line = configuration_error(problems);
  throw InvalidSettings(line, {freeline({line})}, std::move(problems));
}

ConfigFile read_config(std::istream& in, const std::string& filename) { return Reader(in, filename).read(); }

void check_config(const Config& cfg, const std::vector<std::string>& missing) {
  // An input named as one of the run's own files ends the run at once: the
  // log of such a run must not be put in place.
  for (const auto& [file, what] : kRunFiles) {
    if (names_run_file(cfg.fnin, file))
      stop_on_run_file({"Error in configuration: fnin = " + quoted(cfg.fnin) + " (names the " + what + " " +
                        quoted(file) + ", which the run writes)"},
                       std::string_view(file) == kLogName);
  }

  // Every other problem at once, so that one edit of the file can mend them all.
  std::vector<std::string> problems;
  const auto given = [&missing](const char* key) {
    return std::find(missing.begin(), missing.end(), key) == missing.end();
  };
  const auto bad = [&problems](const Items& items) { problems.push_back(problem_text(items)); };
  if (!missing.empty()) {
    std::string keys;
    for (const std::string& k : missing) keys += (keys.empty() ? "" : ", ") + k;
    problems.push_back((missing.size() == 1 ? "missing key: " : "missing keys: ") + keys);
  }
  for (std::string& p : settings_problems(cfg, missing)) problems.push_back(std::move(p));
  if (given("fnin") && cfg.fnin.empty()) bad({"fnin = \"\" (the input file name is missing)"});
  if (given("fnout") && cfg.fnout.empty()) bad({"fnout = \"\" (the result file name is missing)"});
  // A NUL would cut the name short for the system; no control character
  // belongs in a file name of a run.
  for (const auto& [key, value] :
       {std::pair{"fnin", &cfg.fnin}, std::pair{"fnout", &cfg.fnout}, std::pair{"fnages", &cfg.fnages}})
    if (has_control(*value)) bad({std::string(key) + " = " + quoted(printable(*value)) + " (holds a control character)"});
  if (!cfg.fnout.empty()) {
    if (!cfg.fnin.empty() && same_file(cfg.fnout, cfg.fnin))
      bad({"fnout = " + quoted(cfg.fnout) + " (names the input file " + quoted(cfg.fnin) + ")"});
    if (!cfg.fnages.empty() && same_file(cfg.fnout, cfg.fnages))
      bad({"fnout = " + quoted(cfg.fnout) + " (names the age-model file " + quoted(cfg.fnages) + ")"});
    // The log, the averaged series file and the lock: a result there would
    // be removed with a clean run's log, replaced by a kept one, or break
    // the exclusion of a later run.
    for (const auto& [file, what] : kRunFiles)
      if (names_run_file(cfg.fnout, file))
        bad({"fnout = " + quoted(cfg.fnout) + " (names the " + what + " " + quoted(file) + ")"});
  }
  if (problems.empty()) return;
  const std::string line = configuration_error(problems);
  stoplog({line});
}

}  // namespace vespra
