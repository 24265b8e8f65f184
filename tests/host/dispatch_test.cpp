// The application's real command table fed hostile and malformed messages, as
// any script in the page could send them: each gets its rejection, exactly one
// answer, and nothing runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "temp_tree.h"

namespace sorvel::app {
namespace {

using channel::Answer;
using channel::ArgType;
using channel::Json;

// GoogleTest builds a new fixture for each test, so roots and files left by one test cannot affect
// another. Members are destroyed in reverse order: the table goes first, then the workers, while
// the data files, link and state they were registered with still exist. Keep that order when
// adding a member.
class DispatchTest : public ::testing::Test {
 protected:
  // Registers the commands on the fixture's own objects, so a test can look at state and config
  // afterwards to see whether a command ran.
  void SetUp() override { registerCommands(table, state, link, data, workers); }

  // Dispatches one message and returns its answer. The count is read as soon as dispatchMessage
  // returns, so the callback must have run by then; it also writes to locals of this call by
  // reference and must not be kept for later.
  Answer send(const std::string& message) {
    std::optional<Answer> answer;
    int answers = 0;
    table.dispatchMessage(message, [&](Answer a) {
      ++answers;
      answer = std::move(a);
    });
    // The message is cut to 200 bytes because some tests send megabytes, which would drown the
    // failure output.
    EXPECT_EQ(answers, 1) << message.substr(0, 200);
    return answer.value_or(Answer::error("no answer"));
  }

  testing::TempTree config;
  AppState state;
  HostLink link;  // no window: nothing reaches a display, the clipboard or a program
  // Resolves to a path inside the temporary tree, so config must be declared before data. The path
  // does not exist at the start, and the last test relies on that.
  DataFiles data{[this]() -> Result<std::string> { return config.text("sorvel"); }};
  CommandWorkers workers;
  channel::CommandTable table;
};

// Wraps inner in depth pairs of open and close: nested(2, "[", "]", "1") gives [[1]]. It builds
// the text in loops, not by recursion, so a depth of 200000 costs no stack.
std::string nested(size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// A stat_file call whose extra argument nests `depth` levels below the call
// object and its args object.
std::string deepCall(size_t depth, bool objects) {
  // With depth 1 the extra value is {"a":1} or [1], which puts the whole call three levels deep:
  // the call, its args and this one.
  std::string value = objects ? nested(depth, R"({"a":)", "}", "1") : nested(depth, "[", "]", "1");
  return R"({"cmd":"stat_file","args":{"path":"/nowhere","extra":)" + value + "}}";
}

TEST_F(DispatchTest, MalformedMessagesAreRejected) {
  const std::string notObject = "Invalid command call: not a JSON object";
  const std::string tooDeep = "Invalid command call: arguments nested too deeply";
  const std::string noName = "Invalid command call: missing command name";
  // The call and its args are two levels; the rest is the extra argument's.
  const size_t limit = channel::kMaxCallDepth - 2;
  // The error is compared with the whole payload, so a change of wording in the command table has
  // to be made here too.
  struct Case {
    std::string message;
    std::string error;
  } cases[] = {
      {"", notObject},
      {"   ", notObject},
      {"not json", notObject},
      {"{", notObject},
      {R"({"cmd":"stat_file","args":{"path":"/x"}} trailing)", notObject},
      {"null", notObject},
      {"1e309", notObject},
      {"-0", notObject},
      {"12345678901234567890123456789", notObject},
      {R"("stat_file")", notObject},
      {R"([{"cmd":"stat_file","args":{"path":"/x"}}])", notObject},
      {"[]", notObject},
      {"{}", noName},
      {R"({"cmd":7,"args":{}})", noName},
      {R"({"cmd":null})", noName},
      {R"({"cmd":["stat_file"]})", noName},
      {R"({"cmd":"stat_file","args":null})", "Invalid arguments for command 'stat_file': expected an object"},
      {R"({"cmd":"stat_file","args":["/x"]})", "Invalid arguments for command 'stat_file': expected an object"},
      {R"({"cmd":"stat_file","args":"/x"})", "Invalid arguments for command 'stat_file': expected an object"},
      {R"({"cmd":"stat_file","args":3})", "Invalid arguments for command 'stat_file': expected an object"},
      {R"({"cmd":"stat_file"})", "Missing argument 'path' for command 'stat_file'"},
      // Lone surrogates, escaped and as raw bytes, are not text.
      {R"({"cmd":"stat_file","args":{"path":"\ud800"}})", notObject},
      {R"({"cmd":"stat_file","args":{"path":"\udc00x"}})", notObject},
      {"{\"cmd\":\"stat_file\",\"args\":{\"path\":\"\xed\xa0\x80\"}}", notObject},
      {"{\"cmd\":\"stat_file\",\"args\":{\"path\":\"\xff\"}}", notObject},
      // Nesting beyond the bound is refused before any value is built, for
      // objects and arrays alike, however deep.
      {deepCall(limit + 1, true), tooDeep},
      {deepCall(limit + 1, false), tooDeep},
      {deepCall(100000, true), tooDeep},
      {deepCall(100000, false), tooDeep},
      {nested(100000, R"({"a":)", "}", "1"), tooDeep},
      {R"({"cmd":"stat_file","args":)" + nested(200000, "[", "]", "") + "}", tooDeep},
      // Unbalanced: only opened, never closed.
      {std::string(1000000, '['), tooDeep},
      {std::string(1000000, '{'), tooDeep},
  };
  for (const auto& c : cases) {
    Answer answer = send(c.message);
    EXPECT_FALSE(answer.ok) << c.message.substr(0, 120);
    EXPECT_EQ(answer.payload, c.error) << c.message.substr(0, 120);
  }
}

// The counterpart of the rejections above: limit + 1 extra levels are refused there, and one level
// fewer, which makes the call exactly kMaxCallDepth deep, must still run. It also shows that an
// argument the command does not declare is ignored.
TEST_F(DispatchTest, NestingUpToTheBoundIsAccepted) {
  for (bool objects : {true, false}) {
    Answer answer = send(deepCall(channel::kMaxCallDepth - 2, objects));
    EXPECT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(answer.payload, false);  // stat_file ran and found nothing
  }
  // Brackets inside strings are text, not nesting.
  std::string brackets(100000, '[');
  // The path holds 100000 opening brackets and no closing one, so a depth count that did not track
  // strings would refuse this call.
  Answer answer = send(R"({"cmd":"stat_file","args":{"path":")" + brackets + R"("}})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.payload, false);
  // The path decodes to a quote, three brackets and a backslash. Taking the escaped quote for the
  // end of the string, or the closing quote for an escaped one, would make the scan lose track of
  // where strings begin and count the wrong brackets.
  Answer escaped = send(R"({"cmd":"stat_file","args":{"path":"\"[[[\\","extra":[[1]]}})");
  EXPECT_TRUE(escaped.ok) << escaped.payload;
}

// Sends inputs far beyond normal size through different commands. Each must come back as an
// ordinary answer, be it a result or an error, with no crash or exception.
TEST_F(DispatchTest, HugeValuesAreAnsweredNotFatal) {
  std::string huge(10 * 1024 * 1024, 'a');
  Answer stat = send(R"({"cmd":"stat_file","args":{"path":")" + huge + R"("}})");
  EXPECT_TRUE(stat.ok);
  // A path of 10485760 bytes names no file, so stat_file reports it as not found and not as an
  // error.
  EXPECT_EQ(stat.payload, false);

  Answer copy = send(R"({"cmd":"copy_text","args":{"text":")" + huge + R"("}})");
  // The text itself is accepted; the command fails later, at the window that the fixture's link
  // does not have.
  EXPECT_EQ(copy.payload, "Failed to copy: Main window not found");

  Answer unknown = send(R"({"cmd":")" + huge + R"("})");
  EXPECT_FALSE(unknown.ok);
  // The unknown name alone is 10 MB, so a payload below 200 bytes shows that the error does not
  // repeat it in full.
  EXPECT_LT(unknown.payload.get<std::string>().size(), 200u);

  // A 10 MB session is over its limit: refused before the disk is touched.
  Answer save = send(R"({"cmd":"save_session","args":{"data":")" + huge + R"("}})");
  EXPECT_EQ(save.payload, "session.json data is too large");

  Json many = Json::array();
  for (int i = 0; i < 100000; ++i) many.push_back("/nowhere/" + std::to_string(i) + ".md");
  Answer classify = send(Json{{"cmd", "classify_paths"}, {"args", {{"paths", many}}}}.dump());
  ASSERT_TRUE(classify.ok);
  // One result per path, although none of the 100000 files exists: missing paths are classified
  // too, not dropped.
  EXPECT_EQ(classify.payload.size(), 100000u);
  Answer watch = send(Json{{"cmd", "watch_files"}, {"args", {{"paths", many}}}}.dump());
  // Paths that do not exist are no reason to refuse the watch.
  EXPECT_TRUE(watch.ok) << watch.payload;
}

// Every argument of every command, given every wrong JSON type, is refused
// by name before the command runs (the other arguments being valid).
TEST_F(DispatchTest, WrongTypesForEveryArgumentOfEveryCommand) {
  // One command with its declared arguments. The table below is written by hand, so a new command
  // or argument is tested once it has a row here. A command with an empty list is checked for
  // being registered and nothing more.
  struct Command {
    const char* name;
    std::vector<std::pair<const char*, ArgType>> args;
  };
  const std::vector<Command> commands = {
      {"add_root", {{"path", ArgType::String}}},
      {"remove_root", {{"path", ArgType::String}}},
      {"list_dir", {{"path", ArgType::String}, {"hideEmpty", ArgType::Bool}}},
      {"find_files", {{"query", ArgType::String}}},
      {"read_markdown_file", {{"path", ArgType::String}}},
      {"stat_file", {{"path", ArgType::String}}},
      {"classify_paths", {{"paths", ArgType::StringArray}}},
      {"watch_files", {{"paths", ArgType::StringArray}}},
      {"open_in_editor", {{"path", ArgType::String}}},
      {"reveal_in_finder", {{"path", ArgType::String}}},
      {"copy_path", {{"path", ArgType::String}}},
      {"copy_text", {{"text", ArgType::String}}},
      {"print_webview", {}},
      {"hide_main_window", {}},
      {"take_pending_open_paths", {}},
      {"load_settings", {}},
      {"save_settings", {{"data", ArgType::String}}},
      {"load_session", {}},
      {"save_session", {{"data", ArgType::String}}},
      {"set_menu_locale", {{"locale", ArgType::String}}},
  };
  // Gives a value of the right type for the arguments that are not under test; String is handled
  // by the default branch.
  auto valid = [](ArgType type) -> Json {
    switch (type) {
      case ArgType::Bool: return true;
      case ArgType::StringArray: return Json::array({"/nowhere/a.md"});
      default: return "/nowhere/a.md";
    }
  };
  // Nine values, of which one fits each type, leaving eight refusals per argument. The last two
  // arrays hold elements that are not strings; in ["a", null] the first element is fine, so a
  // check of the first alone would let it through.
  const std::vector<Json> values = {nullptr,         true,           0,   -1.5, "text", Json::array(),
                                    Json::object(), Json::array({1}), Json::array({"a", nullptr})};
  for (const auto& command : commands) {
    ASSERT_TRUE(table.has(command.name)) << command.name;
    for (const auto& [arg, type] : command.args) {
      Json args = Json::object();
      // Start from a complete valid call, so that the argument under test is the one thing wrong.
      // For list_dir, hideEmpty stays true while path takes the wrong values.
      for (const auto& [other, otherType] : command.args) args[other] = valid(otherType);
      for (const auto& wrong : values) {
        // Works out independently of the table whether the value is acceptable. An empty array
        // counts as a string array, because all_of holds for no elements.
        bool fits = (type == ArgType::Bool && wrong.is_boolean()) || (type == ArgType::String && wrong.is_string()) ||
                    (type == ArgType::StringArray && wrong.is_array() &&
                     std::all_of(wrong.begin(), wrong.end(), [](const Json& v) { return v.is_string(); }));
        if (fits) continue;
        args[arg] = wrong;
        Answer answer = send(Json{{"cmd", command.name}, {"args", args}}.dump());
        EXPECT_FALSE(answer.ok) << command.name << " " << arg << "=" << wrong;
        // rfind with position 0 finds a match at the start or none, so this tests the prefix. The
        // type named after "expected " is left open.
        EXPECT_EQ(answer.payload.get<std::string>().rfind(std::string("Invalid argument '") + arg +
                                                               "' for command '" + command.name + "': expected ",
                                                           0),
                  0u)
            << answer.payload;
      }
      // The same call without the argument must be reported as missing, which is a different error
      // from a wrong type.
      args.erase(arg);
      Answer missing = send(Json{{"cmd", command.name}, {"args", args}}.dump());
      EXPECT_EQ(missing.payload,
                std::string("Missing argument '") + arg + "' for command '" + command.name + "'");
    }
  }
  // Nothing that was refused reached the commands.
  EXPECT_TRUE(state.roots.copy().empty());
  // Saving creates the data folder on demand, so its presence would mean that a refused
  // save_settings or save_session had still written.
  EXPECT_FALSE(std::filesystem::exists(config.path("sorvel")));
}

}  // namespace
}  // namespace sorvel::app
