// Parsing of the filter variable and admission of records by target, level and pattern.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/filter.h"

namespace ostrel::logging {

// gtest finds PrintTo by argument-dependent lookup, so it stands in the directive's own namespace,
// not in the unnamed one below. Quotes keep a trailing blank visible: prefix "foo " at Debug
// prints 'foo '=4.
void PrintTo(const FilterDirective& directive, std::ostream* out) {
  *out << (directive.prefix ? "'" + *directive.prefix + "'" : std::string("(none)")) << "="
       << static_cast<int>(directive.level);
}

namespace {

constexpr auto kNone = std::nullopt;
// The tables below copy these strings during their own initialisation. That works because objects
// of one file are initialised in the order they are defined, so keep these above the tables.
const std::string kLib(kTargetLib);
const std::string kHelpers(kTargetHelpers);

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits or underscores. A row without pattern or warnings can end after its directives.
struct ParseCase {
  const char* name;
  std::optional<std::string_view> spec;
  // Compared element by element, so a row lists them in the filter's order: no prefix first, then
  // by growing prefix length, ties in the order written.
  std::vector<FilterDirective> directives;
  bool has_pattern = false;
  // Full text with the final line break, because install_logger writes each warning to standard
  // error without adding anything.
  std::vector<std::string> warnings = {};
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// What remains when no entry is usable: errors of every target. "x=verbose" ends here, but "4"
// does not, since it counts as a prefix.
const FilterDirective kDefault{kNone, LogLevel::Error};

// A lone word is a level if it names one, else a prefix at Trace; after '=' comes a level name or
// nothing but blanks. In "foo=debug,error,foo=warn,info" later entries replace earlier ones with
// the same prefix, leaving no prefix at Info and foo at Warn. A bad entry costs only itself, a
// second '/' the whole spec. The literal before foo is split because its f would otherwise be read
// as another hex digit of the escape.
const ParseCase kParseCases[] = {
    {"Unset", std::nullopt, {kDefault}},
    {"Empty", "", {kDefault}},
    {"OnlyEmptyEntries", " , ,,", {kDefault}},
    {"LevelAlone", "debug", {{kNone, LogLevel::Debug}}},
    {"LevelUpperCase", "DEBUG", {{kNone, LogLevel::Debug}}},
    {"LevelMixedCase", "Debug", {{kNone, LogLevel::Debug}}},
    {"Off", "off", {{kNone, LogLevel::Off}}},
    {"WordAlone", "ostrel_resampler_native_velisto", {{kLib, LogLevel::Trace}}},
    {"NumberIsAWord", "4", {{"4", LogLevel::Trace}}},
    {"WordEqualsNothing", "foo=", {{"foo", LogLevel::Trace}}},
    {"WordEqualsWhiteSpace", "foo=  ", {{"foo", LogLevel::Trace}}},
    {"WordEqualsLevel", "foo=warn", {{"foo", LogLevel::Warn}}},
    {"LevelAfterEqualsTrimmedAndCaseFree", "foo= Info\t", {{"foo", LogLevel::Info}}},
    {"WordKeptAsItStands", "foo =debug", {{"foo ", LogLevel::Debug}}},
    {"WordEqualsOff", "foo=off", {{"foo", LogLevel::Off}}},
    {"EntriesTrimmed", "  debug , \xE3\x80\x80" "foo\xC2\xA0", {{kNone, LogLevel::Debug}, {"foo", LogLevel::Trace}}},
    {"WordEqualsUnknown",
     "x=verbose",
     {kDefault},
     false,
     {"warning: invalid logging spec 'verbose', ignoring it\n"}},
    {"NumberAfterEqualsIsNoLevel", "x=4", {kDefault}, false, {"warning: invalid logging spec '4', ignoring it\n"}},
    {"TwoEquals", " a=b=c ,debug", {{kNone, LogLevel::Debug}}, false,
     {"warning: invalid logging spec 'a=b=c', ignoring it\n"}},
    {"TooManySlashes", "a/b/c", {kDefault}, false,
     {"warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)\n"}},
    {"TooManySlashesDropsValidParts", "debug//x", {kDefault}, false,
     {"warning: invalid logging spec 'debug//x', ignoring it (too many '/'s)\n"}},
    {"LaterReplacesEarlierForSamePrefix", "foo=debug,error,foo=warn,info",
     {{kNone, LogLevel::Info}, {"foo", LogLevel::Warn}}},
    {"SortedByPrefixLengthStable", "longest=debug,ab=info,cd=warn,error,b=trace",
     {{kNone, LogLevel::Error}, {"b", LogLevel::Trace}, {"ab", LogLevel::Info}, {"cd", LogLevel::Warn},
      {"longest", LogLevel::Debug}}},
    {"Pattern", "debug/took", {{kNone, LogLevel::Debug}}, true},
    {"PatternOnly", "/took", {kDefault}, true},
    {"WarningsKeepTheValidRest", "x=verbose,y=a=b,ostrel=debug",
     {{"ostrel", LogLevel::Debug}},
     false,
     {"warning: invalid logging spec 'verbose', ignoring it\n",
      "warning: invalid logging spec 'y=a=b', ignoring it\n"}},
};

class FilterParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FilterParse, GivesDirectivesPatternAndWarnings) {
  const ParseCase& c = GetParam();
  FilterSetup setup = make_log_filter(c.spec);
  EXPECT_EQ(setup.filter.directives, c.directives);
  EXPECT_EQ(setup.filter.message_pattern.has_value(), c.has_pattern);
  EXPECT_EQ(setup.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterParse, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The unclosed group spoils only the pattern: the part before '/' still takes effect at Debug.
TEST(FilterSpec, InvalidPatternWarnsAndIsDropped) {
  FilterSetup setup = make_log_filter("debug/took(");
  EXPECT_EQ(setup.filter.directives, (std::vector<FilterDirective>{{kNone, LogLevel::Debug}}));
  EXPECT_FALSE(setup.filter.message_pattern.has_value());
  // ASSERT, because the next checks index warnings[0] and would read past an empty vector.
  ASSERT_EQ(setup.warnings.size(), 1u);
  EXPECT_TRUE(setup.warnings[0].starts_with("warning: invalid regex filter - ")) << setup.warnings[0];
  EXPECT_TRUE(setup.warnings[0].ends_with("\n"));
  // Strictly longer than the fixed text, so some reason must stand between the dash and the line
  // break; its wording is left open.
  EXPECT_GT(setup.warnings[0].size(), std::string_view("warning: invalid regex filter - \n").size());
}

// Patterns come from the environment: those the matcher could not take safely (too deep for
// the stack, numbers that overflow, back-references that need backtracking) are dropped with
// the warning, and the directives stay.
TEST(FilterSpec, PatternsTheMatcherCannotTakeSafelyAreRefused) {
  // The length row is one byte over the limit and the check after the loop takes exactly 1024
  // bytes, so together they pin the boundary.
  const std::pair<const char*, std::string> refused[] = {
      {"nested 30000 deep", std::string(30000, '(') + "a" + std::string(30000, ')')},
      {"longer than 1024 bytes", std::string(1025, 'a')},
      {"quantifier number over 9 digits", "a{1,12345678901}"},
      {"back-reference number over 9 digits", "(a)\\12345678901"},
      {"back-reference", "(a)\\1"},
  };
  for (const auto& [name, pattern] : refused) {
    FilterSetup setup = make_log_filter("debug/" + pattern);
    EXPECT_FALSE(setup.filter.message_pattern.has_value()) << name;
    EXPECT_EQ(setup.filter.directives, (std::vector<FilterDirective>{{kNone, LogLevel::Debug}})) << name;
    ASSERT_EQ(setup.warnings.size(), 1u) << name;
    EXPECT_TRUE(setup.warnings[0].starts_with("warning: invalid regex filter - ")) << name;
  }
  EXPECT_TRUE(make_log_filter("debug/" + std::string(1024, 'a')).filter.message_pattern.has_value());
}

// install_logger publishes this value as max_log_level. Were it too low, call sites would skip
// records that admits would let through. For "a=info,off" the levels are 3 and 0, so the result is
// Info.
TEST(FilterSpec, MaxLevelIsTheHighestOfAnyDirective) {
  const std::pair<std::string_view, LogLevel> cases[] = {
      {"", LogLevel::Error},      {"off", LogLevel::Off},           {"debug", LogLevel::Debug},
      {"4", LogLevel::Trace},     {"a=info,off", LogLevel::Info},   {"x=verbose", LogLevel::Error},
      {"a=off", LogLevel::Off},   {"a/b/c", LogLevel::Error},
  };
  for (auto [spec, level] : cases) EXPECT_EQ(make_log_filter(spec).filter.max_level(), level) << spec;
}

// Blanks are not trimmed here: "debug " is refused, so the trimming that lets "foo= Info\t"
// through in kParseCases is not this function's work. Digits are refused too, although 4 is the
// numeric value of Debug.
TEST(ParseLevelName, NamesOnlyInAnyAsciiCase) {
  EXPECT_EQ(parse_level_name("TrAcE"), LogLevel::Trace);
  EXPECT_EQ(parse_level_name("OFF"), LogLevel::Off);
  for (auto text : {"", "4", "1", "warning", "debu", "debug ", "verbose"}) {
    EXPECT_EQ(parse_level_name(text), std::nullopt) << text;
  }
}

struct AdmitCase {
  const char* name;
  std::optional<std::string_view> spec;
  LogLevel level;
  std::string target;
  std::string message;
  bool admitted;
};

void PrintTo(const AdmitCase& c, std::ostream* out) { *out << c.name; }

// The longest prefix that fits the target decides alone: with ostrel=trace and helpers=off, an
// Error for helpers is dropped although ostrel would admit it. The record's level must be at most
// the directive's: at Debug (4), Trace (5) fails. Off is 0 and would pass that comparison, so it
// needs refusing on its own. The pattern only narrows the result and is searched for anywhere in
// the message, so "took" fits mid-line and "^took" does not. The (a*)*b row could take exponential
// time in a backtracking matcher.
const AdmitCase kAdmitCases[] = {
    {"DefaultWritesErrorOfBothTargets", std::nullopt, LogLevel::Error, kHelpers, "Cannot send data to file : x", true},
    {"DefaultWritesErrorOfLib", std::nullopt, LogLevel::Error, kLib, "m", true},
    {"DefaultDropsDebug", std::nullopt, LogLevel::Debug, kLib, "m", false},
    {"DebugCoversLib", "debug", LogLevel::Debug, kLib, "m", true},
    {"DebugCoversHelpers", "debug", LogLevel::Debug, kHelpers, "m", true},
    {"DebugDropsTrace", "debug", LogLevel::Trace, kLib, "m", false},
    {"LibPrefixCoversHelpers", "ostrel_resampler_native_velisto=debug", LogLevel::Debug, kHelpers, "m", true},
    {"HelpersOnlyWritesHelpers", "ostrel_resampler_native_velisto::helpers=debug", LogLevel::Debug, kHelpers, "m",
     true},
    {"HelpersOnlyDropsLibEvenAtError", "ostrel_resampler_native_velisto::helpers=debug", LogLevel::Error, kLib, "m",
     false},
    {"LongestPrefixDecides", "ostrel=trace,ostrel_resampler_native_velisto::helpers=off", LogLevel::Error, kHelpers,
     "m", false},
    {"ShorterPrefixStillDecidesOthers", "ostrel=trace,ostrel_resampler_native_velisto::helpers=off",
     LogLevel::Trace, kLib, "m", true},
    {"NoPrefixIsTheFallback", "info,ostrel_resampler_native_velisto=error", LogLevel::Info, "other", "m", true},
    {"PrefixIsByteComparison", "ostrel_resampler_native_velisto::helpers=debug", LogLevel::Debug,
     "ostrel_resampler_native_velisto::help", "m", false},
    {"NumberWordCoversNoModuleTarget", "4", LogLevel::Error, kLib, "m", false},
    {"NumberWordCoversItsTargets", "4", LogLevel::Trace, "4th", "m", true},
    {"OffWritesNothing", "off", LogLevel::Error, kHelpers, "Cannot send data to file : x", false},
    {"PatternAdmitsItTook", "debug/took", LogLevel::Debug, kLib, "It took 1.5ms to convert 8 buffer elements", true},
    {"PatternAdmitsResamplingTook", "debug/took", LogLevel::Debug, kLib, "Resampling buffer took: 3.2\u00b5s", true},
    {"PatternDropsOthers", "debug/took", LogLevel::Debug, kLib, "Before f32_buffer_to_vecs length is 8", false},
    {"PatternDoesNotLiftTheLevel", "debug/took", LogLevel::Trace, kLib, "It took 1ms", false},
    {"PatternIsARegex", "debug/^It took [0-9.]+ms", LogLevel::Debug, kLib, "It took 1.5ms to convert", true},
    {"PatternAnchorsApply", "debug/^took", LogLevel::Debug, kLib, "It took 1.5ms", false},
    {"PatternEndAnchorApplies", "debug/took$", LogLevel::Debug, kLib, "It took 1.5ms", false},
    {"PatternFindsTextAfterALineBreak", "debug/took", LogLevel::Debug, kLib, "first\nIt took 1ms", true},
    {"PatternAlternativesStayTogether", "debug/^a|b$", LogLevel::Debug, kLib, "xbx", false},
    {"NestedQuantifiersEndQuickly", "debug/(a*)*b", LogLevel::Debug, kLib, std::string(64, 'a'), false},
    {"EmptyTargetOnlyByNoPrefix", "ostrel=debug", LogLevel::Error, "", "m", false},
    {"EmptyTargetByNoPrefix", "warn", LogLevel::Warn, "", "m", true},
    {"OffIsNoRecordLevel", "trace", LogLevel::Off, kLib, "m", false},
};

class FilterAdmits : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(FilterAdmits, ByLongestPrefixLevelAndPattern) {
  const AdmitCase& c = GetParam();
  FilterSetup setup = make_log_filter(c.spec);
  // The filter is parsed from the row's spec, so a parsing mistake shows up here as well; when
  // both suites fail, look at the FilterParse rows first.
  EXPECT_EQ(setup.filter.admits(c.level, c.target, c.message), c.admitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterAdmits, ::testing::ValuesIn(kAdmitCases),
                         [](const ::testing::TestParamInfo<AdmitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::logging
